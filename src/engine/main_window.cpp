#include "engine/main_window.h"

#include "engine/board.h"

#include "recording/mac_system_recorder.h"
#include "recording/mix_capture.h"
#include "recording/mix_controls.h"
#include "ui/accessibility.h"
#include "ui/keyboard.h"

#include <QCloseEvent>
#include <QMenuBar>

namespace sonoquill {

using M = Timer::Mode;

main::main(Platform& p, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint), TimerRedLeft(p.scheduler, "TimerRedLeft", 5, M::Off),
      TimerRedDown(p.scheduler, "TimerRedDown", 5, M::Off), TimerRedUp(p.scheduler, "TimerRedUp", 5, M::Off),
      TimerRedRight(p.scheduler, "TimerRedRight", 5, M::Off), TimerAuto(p.scheduler, "TimerAuto", 550, M::Off),
      UpdateTimer(p.scheduler, "UpdateTimer", 100, M::Repeating), TimerDate(p.scheduler, "TimerDate", 1000, M::Off),
      TimerZeit(p.scheduler, "TimerZeit", 1000, M::Off), TimerRecord(p.scheduler, "TimerRecord", 1000, M::Off),
      TimerHorizont(p.scheduler, "TimerHorizont", 10, M::Off),
      TimerAmplitude(p.scheduler, "TimerAmplitude", 100, M::Off),
      TimerWaveForm(p.scheduler, "TimerWaveForm", 200, M::Off), platform_(p),
      resources_(std::make_unique<Resources>(p.paths.resources, p.audio,
                                             p.showsNothing ? Resources::NoPixels : Resources::WithPixels)) {
    // The timers that only change what the screen shows may fire up to one
    // cursor tick (and a millisecond to spare) late, so that while the cursor
    // moves they share its wake-ups. The walk and the frame tick, which decide
    // what sounds and when, keep their deadlines (the cursor's ticks: cursor.cpp).
    constexpr int kDisplaySlackMs = 6;
    for (Timer* t : {&TimerDate, &TimerZeit, &TimerRecord, &TimerHorizont, &TimerAmplitude, &TimerWaveForm})
        t->setSlack(kDisplaySlackMs);

    // The window itself: title, size, background, backdrop and menu bar.
    setWindowTitle("automat");
    surface_ = new Surface(this);
    surface_->setObjectName("surface");
    surface_->setBackgroundColor(QColor("#122539"));
    surface_->setBackdrop(resources_->leiterplatte3());
    setCentralWidget(surface_);
    buildMenuBar();
    setHeight(board::kFullHeight);

    // The controls in stacking order, then their handlers.
    buildControls();
    wireHandlers();

    // The controls' own open handlers: the running-time label and the six bank fills.
    timeString_Open();
    SoundPopupAtmo_Open();
    SoundPopupRhytm_Open();
    SoundPopupVoice_Open();
    SoundPopupCounter_Open();
    SoundPopupNumbers_Open();
    SoundPopupMusic_Open();

    timeDate->installEventFilter(this);

    // Beside the described window: keyboard operation and what a screen reader finds.
    setUpKeyboard(*this);
    setUpAccessibility(*this);
}

bool main::eventFilter(QObject* watched, QEvent* e) {
    if (watched == timeDate && e->type() == QEvent::Paint) timeDatePainted_ = timeDate->text();
    return QMainWindow::eventFilter(watched, e);
}

main::~main() {
    // Timers go before the controls their handlers touch.
    for (Timer* t : timers()) t->setHandler(nullptr);
    if (mixUi_) mixUi_->clock.setHandler(nullptr);
    // A save of the last minutes reports back to this window: let it finish first.
    if (platform_.mixCapture) platform_.mixCapture->waitForSave();
}

std::vector<Timer*> main::timers() const {
    auto* self = const_cast<main*>(this);
    return {&self->TimerRedLeft, &self->TimerRedDown,  &self->TimerRedUp,     &self->TimerRedRight,
            &self->TimerAuto,    &self->UpdateTimer,   &self->TimerDate,      &self->TimerZeit,
            &self->TimerRecord,  &self->TimerHorizont, &self->TimerAmplitude, &self->TimerWaveForm};
}

Timer* main::timer(const QString& name) const {
    for (Timer* t : timers())
        if (t->name() == name) return t;
    return nullptr;
}

int main::Height() const { return surface_->height(); }

void main::setHeight(int h) {
    surface_->setFixedSize(board::kWindowWidth, h);
    if (heightHook_ && heightHook_()) return;
    // Where the menu bar sits in the window (not at the top of the screen) it
    // takes its height above the surface, shown yet or not: the window opens
    // before it is first shown.
    const QMenuBar* bar = menuBar();
    const bool inWindow = bar && !bar->isNativeMenuBar() && !bar->isHidden();
    setFixedSize(board::kWindowWidth, h + (inWindow ? bar->sizeHint().height() : 0));
}

void main::setBackdrop(const Picture* p) { surface_->setBackdrop(p); }
const Picture* main::backdrop() const { return surface_->backdrop(); }

void main::open() {
    if (opened_) return;
    opened_ = true;
    Event_Open();
    // The keyboard starts where a new user starts: on Start.
    pbStart->setFocus(Qt::OtherFocusReason);
}

void main::closeEvent(QCloseEvent* e) {
    if (Event_CancelClose(false))
        e->ignore();
    else
        e->accept();
}

} // namespace sonoquill

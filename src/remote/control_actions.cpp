/*
 * Performs remote commands the way a person would, on the main window's own widgets. Controls map
 * to sliders, and presses map to the start and quit buttons and to menu items. Each action is
 * refused, returning false, when its widget is disabled, hidden or missing. state() reads the
 * sliders, bank titles, red marker position and mix capture back into a RemoteState.
 */
#include "remote/control_actions.h"

#include "engine/board.h"
#include "engine/main_window.h"
#include "recording/mix_capture.h"

#include <QAction>
#include <cmath>

namespace sonoquill::remote {

namespace {

// A null widget counts as unreachable, and so does one that is disabled or not visible relative to
// the window, so hidden controls ignore remote commands.
bool reachable(main& w, QWidget* c) { return c && c->isEnabled() && c->isVisibleTo(&w); }

} // namespace

QSlider* ControlActions::slider(Control c) const {
    switch (c) {
    case Control::Atmo: return w_.SliderAtmo;
    case Control::Rhytm: return w_.SliderRhytm;
    case Control::Voice: return w_.SliderVoice;
    case Control::Counter: return w_.SliderCounter;
    case Control::Numbers: return w_.SliderNumbers;
    case Control::Music: return w_.SliderMusic;
    case Control::Sounds: return w_.SliderSound;
    case Control::Tempo: return w_.SliderTempo;
    case Control::Master: return w_.SliderVolume;
    }
    return nullptr;
}

bool ControlActions::usable(Control c) const { return reachable(w_, slider(c)); }

bool ControlActions::setValue(Control c, int value) {
    QSlider* s = slider(c);
    if (!reachable(w_, s)) return false;
    // As a drag does: the slider clamps to its range and reports a change.
    s->setValue(std::clamp(value, s->minimum(), s->maximum()));
    return true;
}

int ControlActions::value(Control c) const {
    QSlider* s = slider(c);
    return s ? s->value() : 0;
}

bool ControlActions::press(Action a) {
    MixCapture* mix = w_.platform().mixCapture;
    switch (a) {
    case Action::Start:
    case Action::Stop:
        // Start is refused while the composer runs and Stop while it does not, so both are no-ops
        // in the requested state instead of toggling the shared button.
        if (w_.composerRunning() == (a == Action::Start) || !reachable(w_, w_.pbStart)) return false;
        w_.pbStart->click();
        return true;
    // Toggles without looking at the current state.
    case Action::StartStop:
        if (!reachable(w_, w_.pbStart)) return false;
        w_.pbStart->click();
        return true;
    case Action::CaptureToggle: {
        QAction* item = w_.MixCaptureItem();
        if (!item || !item->isEnabled() || !mix) return false;
        item->trigger();
        return true;
    }
    case Action::Quit:
        if (!reachable(w_, w_.pbBeenden)) return false;
        w_.pbBeenden->click();
        return true;
    case Action::CaptureStart:
    case Action::CaptureStop: {
        QAction* item = w_.MixCaptureItem();
        // Like Start/Stop: CaptureStart is refused while capture runs, CaptureStop while it does
        // not.
        if (!item || !item->isEnabled() || !mix || mix->running() == (a == Action::CaptureStart)) return false;
        item->trigger();
        return true;
    }
    case Action::Keep: {
        QAction* item = w_.SaveLastMinutesItem();
        if (!item || !item->isEnabled()) return false;
        item->trigger();
        return true;
    }
    // These actions are not presses on a control, so this path refuses them.
    case Action::Subscribe:
    case Action::Unsubscribe:
    case Action::State:
    case Action::Log:
    case Action::MappingsChanged: return false;
    }
    return false;
}

RemoteState ControlActions::state() const {
    RemoteState s;
    s.running = w_.composerRunning();
    s.tempo = w_.SliderTempo->value();
    s.master = w_.SliderVolume->value();
    // The first kBanks Control values are read through slider(), so the enum order decides which
    // slider fills which volume slot.
    for (int b = 0; b < kBanks; ++b) s.volume[size_t(b)] = slider(Control(b))->value();
    const std::array<QLabel*, kBanks - 1> titles = {w_.LabelTitelAtmo,    w_.LabelTitelRhytm,   w_.LabelTitelVoice,
                                                    w_.LabelTitelCounter, w_.LabelTitelNumbers, w_.LabelTitelMusic};
    for (size_t b = 0; b < titles.size(); ++b) s.drawn[b] = titles[b]->text();
    const QPoint at = w_.cRed->pos();
    // Converts the marker's pixel position to a grid cell, rounding to the nearest. For example, x
    // = kGridLeft + 2.6 * kGridStep gives column 3.
    s.column = int(std::lround(double(at.x() - board::kGridLeft) / board::kGridStep));
    s.row = int(std::lround(double(at.y() - board::kGridTop) / board::kGridStep));
    const MixCapture* mix = w_.platform().mixCapture;
    s.capturing = mix && mix->running();
    return s;
}

} // namespace sonoquill::remote

// Connects the controls' and timers' events to the window's handlers.
#include "banks/bank_table.h"
#include "engine/main_window.h"

#include <QKeySequence>
#include <QShortcut>

namespace sonoquill {

void main::wireHandlers() {
    // Timers.
    TimerRedLeft.setHandler([this](Timer& t) { TimerRedLeft_Action(t); });
    TimerRedDown.setHandler([this](Timer& t) { TimerRedDown_Action(t); });
    TimerRedUp.setHandler([this](Timer& t) { TimerRedUp_Action(t); });
    TimerRedRight.setHandler([this](Timer& t) { TimerRedRight_Action(t); });
    TimerAuto.setHandler([this](Timer& t) { TimerAuto_Action(t); });
    UpdateTimer.setHandler([this](Timer& t) { UpdateTimer_Action(t); });
    TimerDate.setHandler([this](Timer& t) { TimerDate_Action(t); });
    TimerZeit.setHandler([this](Timer& t) { TimerZeit_Action(t); });
    TimerRecord.setHandler([this](Timer& t) { TimerRecord_Action(t); });
    TimerHorizont.setHandler([this](Timer& t) { TimerHorizont_Action(t); });
    TimerAmplitude.setHandler([this](Timer& t) { TimerAmplitude_Action(t); });
    TimerWaveForm.setHandler([this](Timer& t) { TimerWaveForm_Action(t); });

    // Sliders: value changed fires for every change, never for an unchanged assignment.
    auto onChange = [this](QSlider* s, void (main::*h)(QSlider*)) {
        connect(s, &QSlider::valueChanged, this, [this, s, h] { (this->*h)(s); });
    };
    for (int b = 0; b < BankCount; ++b) onChange(this->*bankRow(b).slider, bankRow(b).sliderChanged);
    onChange(SliderSound, &main::SliderSound_ValueChanged);
    onChange(SliderVolume, &main::SliderVolume_ValueChanged);
    onChange(SliderTempo, &main::SliderTempo_ValueChanged);
    onChange(FrequencySlider, &main::FrequencySlider_ValueChanged);
    onChange(AmplitudeSlider, &main::AmplitudeSlider_ValueChanged);
    onChange(HorizontalSlider, &main::HorizontalSlider_ValueChanged);

    // Buttons.
    connect(pbStart, &QPushButton::clicked, this, [this] { pbStart_Action(); });
    connect(pbBeenden, &QPushButton::clicked, this, [this] { pbBeenden_Action(); });
    // Both buttons are cancel buttons; the start button is the one that answers
    // Escape, as a press of it: quitting by a stray Escape would lose the piece.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setObjectName("EscapeShortcut");
    connect(esc, &QShortcut::activated, pbStart, &QPushButton::click);

    // Canvases and boxes.
    cStartStop->setMouseDownHandler([this](int x, int y) { return cStartStop_MouseDown(x, y); });
    cRecordTaste->setMouseDownHandler([this](int x, int y) { return cRecordTaste_MouseDown(x, y); });
    cLogo->setMouseDownHandler([this](int x, int y) { return cLogo_MouseDown(x, y); });
    GroupBoxSpenden->setMouseDownHandler([this](int x, int y) { return GroupBoxSpenden_MouseDown(x, y); });
    GraphCanvas->setPaintHandler([this](QPainter& g) { GraphCanvas_Paint(g); });
    cWaveForm->setPaintHandler([this](QPainter& g) { cWaveForm_Paint(g); });

    // Choosing a popup row has no effect of its own.
    for (QComboBox* p :
         {SoundPopupAtmo, SoundPopupRhytm, SoundPopupVoice, SoundPopupCounter, SoundPopupNumbers, SoundPopupMusic})
        connect(p, &QComboBox::currentIndexChanged, this, [this] { SoundPopup_Change(); });
}

} // namespace sonoquill

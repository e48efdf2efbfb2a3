#pragma once
// The six banks as the window holds them: one row each (its names, and the
// window's members that belong to it), so that fills, draws, the sliders'
// wiring, the volume display and the stopping of sounds are one operation
// over the rows.
#include "engine/main_window.h"
#include "platform/bank_names.h"

namespace sonoquill {

struct BankRow {
    const char* folder;
    const char* header;
    QComboBox* main::*popup;
    Dictionary main::*table;
    SoundPtr main::*current;
    QLabel* main::*title;
    QSlider* main::*slider;
    QLabel* main::*valueLabel;             // the slider's number beside it
    QLabel* main::*caption;                // the slider's caption in the mixer (its accessible name)
    void (main::*sliderChanged)(QSlider*); // the slider's handler
};

inline const BankRow& bankRow(int bank) {
    // A row: the bank's names from its entry in bank_names.h, then its members.
    auto row = [](Bank b, auto... members) { return BankRow{bankName(b).folder, bankName(b).header, members...}; };
    static const BankRow rows[BankCount] = {
        row(Atmo, &main::SoundPopupAtmo, &main::BankAtmo, &main::CurrentSoundAtmo, &main::LabelTitelAtmo,
            &main::SliderAtmo, &main::LabelAtmoValue, &main::LabelA, &main::SliderAtmo_ValueChanged),
        row(Rhytm, &main::SoundPopupRhytm, &main::BankRhytm, &main::CurrentSoundRhytm, &main::LabelTitelRhytm,
            &main::SliderRhytm, &main::LabelRhytmValue, &main::LabelR, &main::SliderRhytm_ValueChanged),
        row(Voice, &main::SoundPopupVoice, &main::BankVoice, &main::CurrentSoundVoice, &main::LabelTitelVoice,
            &main::SliderVoice, &main::LabelVoiceValue, &main::LabelV, &main::SliderVoice_ValueChanged),
        row(Counter, &main::SoundPopupCounter, &main::BankCounter, &main::CurrentSoundCounter, &main::LabelTitelCounter,
            &main::SliderCounter, &main::LabelCounterValue, &main::LabelC, &main::SliderCounter_ValueChanged),
        row(Numbers, &main::SoundPopupNumbers, &main::BankNumbers, &main::CurrentSoundNumbers, &main::LabelTitelNumbers,
            &main::SliderNumbers, &main::LabelNumbersValue, &main::LabelC1, &main::SliderNumbers_ValueChanged),
        row(Music, &main::SoundPopupMusic, &main::BankMusic, &main::CurrentSoundMusic, &main::LabelTitelMusic,
            &main::SliderMusic, &main::LabelMusicValue, &main::LabelC2, &main::SliderMusic_ValueChanged),
    };
    return rows[bank];
}

} // namespace sonoquill

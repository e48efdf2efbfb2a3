#pragma once
// The six banks as data: one row each, so the fills and draws are one
// operation over the rows.
#include "engine/main_window.h"

namespace sonoquill {

enum Bank { Atmo = 0, Rhytm, Voice, Counter, Numbers, Music, BankCount };

struct BankRow {
    const char* folder;
    const char* header;
    QComboBox* main::*popup;
    Dictionary main::*table;
    SoundPtr main::*current;
    QLabel* main::*title;
    QSlider* main::*slider;
};

inline const BankRow& bankRow(int bank) {
    static const BankRow rows[BankCount] = {
        {"BankAtmo", "Atmo", &main::SoundPopupAtmo, &main::BankAtmo, &main::CurrentSoundAtmo, &main::LabelTitelAtmo,
         &main::SliderAtmo},
        {"BankRhytm", "Rhytmus", &main::SoundPopupRhytm, &main::BankRhytm, &main::CurrentSoundRhytm,
         &main::LabelTitelRhytm, &main::SliderRhytm},
        {"BankVoice", "VoiceSamples", &main::SoundPopupVoice, &main::BankVoice, &main::CurrentSoundVoice,
         &main::LabelTitelVoice, &main::SliderVoice},
        {"BankCounter", "Counter international", &main::SoundPopupCounter, &main::BankCounter,
         &main::CurrentSoundCounter, &main::LabelTitelCounter, &main::SliderCounter},
        {"BankNumbers", "0 - 9 english", &main::SoundPopupNumbers, &main::BankNumbers, &main::CurrentSoundNumbers,
         &main::LabelTitelNumbers, &main::SliderNumbers},
        {"BankMusic", "Music", &main::SoundPopupMusic, &main::BankMusic, &main::CurrentSoundMusic,
         &main::LabelTitelMusic, &main::SliderMusic},
    };
    return rows[bank];
}

} // namespace sonoquill

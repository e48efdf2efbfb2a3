// The bank mixer: the sliders are the volumes.
#include "banks/bank_table.h"

namespace sonoquill {

namespace {
void follow(const SoundPtr& current, QSlider* s) {
    if (current) current->setVolume(s->value());
}
} // namespace

void main::SliderAtmo_ValueChanged(QSlider* s) { follow(CurrentSoundAtmo, s); }
void main::SliderRhytm_ValueChanged(QSlider* s) { follow(CurrentSoundRhytm, s); }
void main::SliderVoice_ValueChanged(QSlider* s) { follow(CurrentSoundVoice, s); }
void main::SliderCounter_ValueChanged(QSlider* s) { follow(CurrentSoundCounter, s); }
void main::SliderNumbers_ValueChanged(QSlider* s) { follow(CurrentSoundNumbers, s); }
void main::SliderMusic_ValueChanged(QSlider* s) { follow(CurrentSoundMusic, s); }

void main::SliderSound_ValueChanged(QSlider* s) {
    setTextIfChanged(LabelSoundValue, QString::number(s->value()));
    for (const SoundPtr& b : {resources_->beep01(), resources_->beep03(), resources_->einzelton()})
        if (b) b->setVolume(s->value());
}

void main::volumeAnzeige() {
    setTextIfChanged(LabelAtmoValue, QString::number(SliderAtmo->value()));
    setTextIfChanged(LabelRhytmValue, QString::number(SliderRhytm->value()));
    setTextIfChanged(LabelCounterValue, QString::number(SliderCounter->value()));
    setTextIfChanged(LabelMusicValue, QString::number(SliderMusic->value()));
    setTextIfChanged(LabelVoiceValue, QString::number(SliderVoice->value()));
    setTextIfChanged(LabelNumbersValue, QString::number(SliderNumbers->value()));
    setTextIfChanged(LabelSoundValue, QString::number(SliderSound->value()));
    setTextIfChanged(labelSumme, QString::number(SliderVolume->value()));
}

void main::soundOut() {
    for (const SoundPtr& s : {CurrentSoundAtmo, CurrentSoundVoice, CurrentSoundRhytm, CurrentSoundCounter,
                              CurrentSoundNumbers, CurrentSoundMusic})
        if (s) s->stop();
    for (const SoundPtr& b : {resources_->einzelton(), resources_->beep01(), resources_->beep03()})
        if (b && b->isPlaying()) b->stop();
}

} // namespace sonoquill

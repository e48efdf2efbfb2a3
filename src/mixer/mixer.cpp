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
    LabelSoundValue->setText(QString::number(s->value()));
    for (const SoundPtr& b : {resources_->beep01(), resources_->beep03(), resources_->einzelton()})
        if (b) b->setVolume(s->value());
}

void main::volumeAnzeige() {
    LabelAtmoValue->setText(QString::number(SliderAtmo->value()));
    LabelRhytmValue->setText(QString::number(SliderRhytm->value()));
    LabelCounterValue->setText(QString::number(SliderCounter->value()));
    LabelMusicValue->setText(QString::number(SliderMusic->value()));
    LabelVoiceValue->setText(QString::number(SliderVoice->value()));
    LabelNumbersValue->setText(QString::number(SliderNumbers->value()));
    LabelSoundValue->setText(QString::number(SliderSound->value()));
    labelSumme->setText(QString::number(SliderVolume->value()));
}

void main::soundOut() {
    for (const SoundPtr& s : {CurrentSoundAtmo, CurrentSoundVoice, CurrentSoundRhytm, CurrentSoundCounter,
                              CurrentSoundNumbers, CurrentSoundMusic})
        if (s) s->stop();
    for (const SoundPtr& b : {resources_->einzelton(), resources_->beep01(), resources_->beep03()})
        if (b && b->isPlaying()) b->stop();
}

} // namespace sonoquill

// The bank mixer: the sliders are the volumes.
#include "banks/bank_table.h"

#include <iterator>

namespace sonoquill {

namespace {
// A bank's slider is the volume of the sample it plays now.
void follow(main& w, Bank bank, QSlider* s) {
    if (const SoundPtr& current = w.*bankRow(bank).current) current->setVolume(s->value());
}
} // namespace

void main::SliderAtmo_ValueChanged(QSlider* s) { follow(*this, Atmo, s); }
void main::SliderRhytm_ValueChanged(QSlider* s) { follow(*this, Rhytm, s); }
void main::SliderVoice_ValueChanged(QSlider* s) { follow(*this, Voice, s); }
void main::SliderCounter_ValueChanged(QSlider* s) { follow(*this, Counter, s); }
void main::SliderNumbers_ValueChanged(QSlider* s) { follow(*this, Numbers, s); }
void main::SliderMusic_ValueChanged(QSlider* s) { follow(*this, Music, s); }

void main::SliderSound_ValueChanged(QSlider* s) {
    setTextIfChanged(LabelSoundValue, QString::number(s->value()));
    for (const SoundPtr& b : {resources_->beep01(), resources_->beep03(), resources_->einzelton()})
        if (b) b->setVolume(s->value());
}

void main::volumeAnzeige() {
    for (int b = 0; b < BankCount; ++b)
        setTextIfChanged(this->*bankRow(b).valueLabel, QString::number((this->*bankRow(b).slider)->value()));
    setTextIfChanged(LabelSoundValue, QString::number(SliderSound->value()));
    setTextIfChanged(labelSumme, QString::number(SliderVolume->value()));
}

void main::soundOut() {
    // The banks stop in the composer's own order, which is not the table's;
    // every bank must have its place in it.
    static constexpr Bank kStopOrder[] = {Atmo, Voice, Rhytm, Counter, Numbers, Music};
    static_assert(std::size(kStopOrder) == BankCount, "every bank stops at Stop");
    for (Bank b : kStopOrder)
        if (const SoundPtr& s = this->*bankRow(b).current) s->stop();
    for (const SoundPtr& b : {resources_->einzelton(), resources_->beep01(), resources_->beep03()})
        if (b && b->isPlaying()) b->stop();
}

} // namespace sonoquill

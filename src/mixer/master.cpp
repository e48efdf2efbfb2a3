// Master volume shifts all seven mixer sliders; tempo sets the walk and frame periods.
#include "banks/bank_table.h"
#include "engine/main_window.h"

namespace sonoquill {

void main::SliderVolume_ValueChanged(QSlider* s) {
    const int64_t v = s->value();
    labelSumme->setText(QString::number(v));
    nextPos = v;
    // Each assignment that changes a mixer slider runs that slider's handler
    // before the next one is assigned; the sliders clamp at 0 and 100.
    const int64_t d = lastPos < v ? v - lastPos : -(lastPos - v);
    LabelX->setText(QString::number(d < 0 ? -d : d));
    auto shift = [d](QSlider* m) { m->setValue(int(std::clamp<int64_t>(m->value() + d, INT32_MIN, INT32_MAX))); };
    for (int b = 0; b < BankCount; ++b) shift(this->*bankRow(b).slider);
    shift(SliderSound);
    lastPos = nextPos;
    AmplitudeSlider->setMaximum(int(v));
}

void main::SliderTempo_ValueChanged(QSlider* s) {
    const int64_t v = s->value();
    TimerAuto.setPeriod(int(v * 10));
    UpdateTimer.setPeriod(int(v * 10));
    LabelTempoValue->setText(QString::number(v));
    nextTempo = v;
    // The frequency slider moves against the tempo.
    if (lastTempo < v) {
        const int64_t d = v - lastTempo;
        LabelY->setText(QString::number(d));
        FrequencySlider->setValue(int(FrequencySlider->value() - d));
    } else {
        const int64_t d = lastTempo - v;
        LabelY->setText(QString::number(d));
        FrequencySlider->setValue(int(FrequencySlider->value() + d));
    }
    LabelFrequenzValue->setText(QString::number(FrequencySlider->value()));
    lastTempo = nextTempo;
}

} // namespace sonoquill

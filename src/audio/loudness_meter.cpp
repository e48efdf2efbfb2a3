#include "audio/loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonoquill {

namespace {
double toDb(double v) { return v > 0 ? 20.0 * std::log10(v) : -160.0; }
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
} // namespace

struct LoudnessMeter::State {
    ebur128_state* st = nullptr;
    ~State() {
        if (st) ebur128_destroy(&st);
    }
};

LoudnessMeter::LoudnessMeter(int sampleRate, int channels, Kind kind)
    : rate_(sampleRate), channels_(channels), kind_(kind) {
    // Histogram mode: memory stays the same however long the programme (a list
    // of every block would grow by about 1.4 MB an hour of stereo, per meter); the
    // integrated loudness moves by about 0.01 LU.
    const int mode = kind == Kind::Programme ? EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK |
                                                   EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM
                                             : EBUR128_MODE_M | EBUR128_MODE_S;
    if (sampleRate <= 0 || channels <= 0) return;
    state_ = std::make_unique<State>();
    state_->st = ebur128_init(unsigned(channels), (unsigned long)sampleRate, mode);
    if (!state_->st) state_.reset();
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::valid() const { return state_ != nullptr; }

void LoudnessMeter::add(const float* interleaved, int64_t frames) {
    if (!state_ || frames <= 0) return;
    // A non-finite sample would run through the meter's filters and turn every
    // later block into NaN, which its gate then drops as if it were silence.
    bool finite = true;
    const int64_t n = frames * channels_;
    for (int64_t i = 0; i < n; ++i) finite &= std::fabs(interleaved[i]) <= std::numeric_limits<float>::max();
    if (!finite) failed_ = true;
    if (ebur128_add_frames_float(state_->st, interleaved, size_t(frames)) != EBUR128_SUCCESS) failed_ = true;
    frames_ += frames;
}

LoudnessFigures LoudnessMeter::figures() const {
    LoudnessFigures f;
    f.frames = frames_;
    if (!state_ || failed_ || kind_ != Kind::Programme) {
        f.state = LoudnessFigures::State::Invalid;
        return f;
    }
    double truePeak = 0, samplePeak = 0;
    bool ok = true;
    for (int c = 0; c < channels_; ++c) {
        double t = 0, s = 0;
        ok = ok && ebur128_true_peak(state_->st, unsigned(c), &t) == EBUR128_SUCCESS;
        ok = ok && ebur128_sample_peak(state_->st, unsigned(c), &s) == EBUR128_SUCCESS;
        // A NaN must not hide behind std::max.
        if (!std::isfinite(t) || !std::isfinite(s)) ok = false;
        truePeak = std::max(truePeak, t);
        samplePeak = std::max(samplePeak, s);
    }
    f.truePeakDb = toDb(truePeak);
    f.samplePeakDb = toDb(samplePeak);
    // One gating block is 400 ms; anything shorter has no integrated loudness.
    if (frames_ * 10 < int64_t(rate_) * 4) {
        f.state = ok ? LoudnessFigures::State::TooShort : LoudnessFigures::State::Invalid;
        return f;
    }
    double integrated = kNan, range = kNan;
    ok = ok && ebur128_loudness_global(state_->st, &integrated) == EBUR128_SUCCESS;
    ok = ok && ebur128_loudness_range(state_->st, &range) == EBUR128_SUCCESS;
    if (!ok || std::isnan(integrated) || std::isnan(range) || integrated == HUGE_VAL) {
        f.state = LoudnessFigures::State::Invalid;
        return f;
    }
    // libebur128 answers -inf when every block lies below the absolute gate.
    if (integrated == -HUGE_VAL) {
        f.state = LoudnessFigures::State::Silent;
        return f;
    }
    if (!std::isfinite(range)) range = 0;
    f.integratedLufs = integrated;
    f.rangeLu = range;
    f.state = LoudnessFigures::State::Measured;
    return f;
}

double LoudnessMeter::shortTermLufs() const {
    double v = kNan;
    if (!state_ || ebur128_loudness_shortterm(state_->st, &v) != EBUR128_SUCCESS) return kNan;
    return v;
}

double LoudnessMeter::momentaryLufs() const {
    double v = kNan;
    if (!state_ || ebur128_loudness_momentary(state_->st, &v) != EBUR128_SUCCESS) return kNan;
    return v;
}

QString loudnessText(const LoudnessFigures& f) {
    auto num = [](double v) {
        if (std::fabs(v) < 0.05) v = 0; // no "-0.0"
        return QString::number(v, 'f', 1);
    };
    const QString peak = "true peak " + num(f.truePeakDb) + " dBTP";
    if (f.state == LoudnessFigures::State::Measured)
        return num(f.integratedLufs) + " LUFS, range " + num(f.rangeLu) + " LU, " + peak;
    if (f.state == LoudnessFigures::State::Invalid) return loudnessStateText(f.state);
    if (f.truePeakDb <= -160) return "digital silence";
    return QString(loudnessStateText(f.state)) + ", " + peak;
}

const char* loudnessStateText(LoudnessFigures::State s) {
    switch (s) {
    case LoudnessFigures::State::Measured: return "measured";
    case LoudnessFigures::State::TooShort: return "shorter than one 400 ms gating block: no integrated loudness";
    case LoudnessFigures::State::Silent: return "silent (nothing above the -70 LUFS gate)";
    case LoudnessFigures::State::Invalid: return "not measurable (the meter gave no finite figure)";
    }
    return "";
}

} // namespace sonoquill

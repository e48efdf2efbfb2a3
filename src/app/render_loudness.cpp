/*
 * Plans one normalising gain from a loudness measurement, and applies a gain and meters loudness
 * while a render runs. `RenderLoudness` holds one stereo meter for the mix and one per stem group,
 * created only when measuring is on. `mix()` scales the block in place and then meters it.
 * `stem()` scales into a scratch buffer and meters that, so every figure is taken after the gain.
 */
#include "app/render_loudness.h"

#include <cmath>

namespace sonoquill {

LoudnessPlan planLoudness(const LoudnessFigures& measured, double targetLufs, double ceilingDbtp) {
    LoudnessPlan p;
    p.targetLufs = targetLufs;
    p.ceilingDbtp = ceilingDbtp;
    p.before = measured;
    // Without a usable measurement the plan keeps its defaults: no gain is set.
    if (!measured.measured() || !std::isfinite(measured.integratedLufs) || !std::isfinite(measured.truePeakDb))
        return p;
    // Example: measured -20 LUFS, target -14 gives +6 dB; a true peak of -4 dBTP would reach +2,
    // above a -1 ceiling, so the gain drops to -1 - (-4) = 3 dB, the outcome becomes Ceiling, and
    // the reached loudness is -17 LUFS.
    double gainDb = targetLufs - measured.integratedLufs;
    p.outcome = LoudnessPlan::Outcome::Reached;
    // One gain moves the true peak by exactly as much as the loudness.
    if (measured.truePeakDb + gainDb > ceilingDbtp) {
        gainDb = ceilingDbtp - measured.truePeakDb;
        p.outcome = LoudnessPlan::Outcome::Ceiling;
    }
    const double linear = std::pow(10.0, gainDb / 20.0);
    // Extreme gains overflow `pow` to infinity or underflow it to zero; both are reported as
    // NoSignal with no gain.
    if (!std::isfinite(gainDb) || !std::isfinite(linear) || linear <= 0) {
        p.outcome = LoudnessPlan::Outcome::NoSignal;
        return p;
    }
    p.gainDb = gainDb;
    p.reachedLufs = measured.integratedLufs + gainDb;
    p.gain = float(linear);
    return p;
}

RenderLoudness::RenderLoudness(int sampleRate, float gain, bool measure, int stems) : gain_(gain) {
    if (!measure) return;
    mix_ = std::make_unique<LoudnessMeter>(sampleRate, 2);
    for (int g = 0; g < stems; ++g) stems_.push_back(std::make_unique<LoudnessMeter>(sampleRate, 2));
}

RenderLoudness::~RenderLoudness() = default;

void RenderLoudness::mix(float* stereo, int frames) {
    if (gain_ != 1.0f)
        for (int i = 0; i < frames * 2; ++i) stereo[i] *= gain_;
    if (mix_) mix_->add(stereo, frames);
}

// When the gain is not 1, the returned pointer is into `scaled_`, which the next call overwrites.
// A group with no meter is still scaled but is not measured.
const float* RenderLoudness::stem(int group, const float* stereo, int frames) {
    const float* out = stereo;
    if (gain_ != 1.0f) {
        scaled_.resize(size_t(frames) * 2);
        for (int i = 0; i < frames * 2; ++i) scaled_[size_t(i)] = stereo[i] * gain_;
        out = scaled_.data();
    }
    if (group >= 0 && size_t(group) < stems_.size()) stems_[size_t(group)]->add(out, frames);
    return out;
}

// With measuring off there is no meter, and the figures say Invalid.
LoudnessFigures RenderLoudness::mixFigures() const {
    if (mix_) return mix_->figures();
    LoudnessFigures f;
    f.state = LoudnessFigures::State::Invalid;
    return f;
}

// Empty when measuring is off or no stems were asked for.
std::vector<LoudnessFigures> RenderLoudness::stemFigures() const {
    std::vector<LoudnessFigures> out;
    for (const auto& m : stems_) out.push_back(m->figures());
    return out;
}

} // namespace sonoquill

#pragma once
// The loudness side of an offline render: one constant gain applied in
// floating point to the mix and to every stem alike (before the file's
// quantisation), and an EBU R128 meter on each of them after that gain.
#include "audio/loudness_meter.h"

#include <memory>
#include <vector>

namespace sonoquill {

// What a normalisation decided: the gain and why it is what it is.
struct LoudnessPlan {
    enum class Outcome {
        Reached,  // the gain brings the piece to the target
        Ceiling,  // the gain stops where the true peak meets the ceiling
        NoSignal, // silent, too short or not measurable: no gain at all
    };
    Outcome outcome = Outcome::NoSignal;
    double targetLufs = 0, ceilingDbtp = -1;
    LoudnessFigures before; // the mix as rendered without a gain
    double gainDb = 0;
    double reachedLufs = 0; // the loudness the gain leads to (Reached, Ceiling)
    float gain = 1.0f;      // linear, what the second pass multiplies by
    // Lossy files: the encoder moved the true peak above the ceiling, so the
    // gain was lowered by this much (dB) in one more pass.
    double encoderCorrectionDb = 0;
};

// The one linear gain that brings `measured` to `targetLufs` without lifting
// its true peak above `ceilingDbtp`. Never a gain from a non-finite figure.
LoudnessPlan planLoudness(const LoudnessFigures& measured, double targetLufs, double ceilingDbtp);

class RenderLoudness {
public:
    // `measure`: false skips the meters (the gain still applies).
    RenderLoudness(int sampleRate, float gain, bool measure, int stems);
    ~RenderLoudness();
    // Scales the mix block in place and measures it.
    void mix(float* stereo, int frames);
    // The stem block scaled (in a buffer of this object, valid until the next
    // call) and measured; `stereo` itself when the gain is 1.
    const float* stem(int group, const float* stereo, int frames);

    LoudnessFigures mixFigures() const;
    std::vector<LoudnessFigures> stemFigures() const;

private:
    float gain_;
    std::unique_ptr<LoudnessMeter> mix_;
    std::vector<std::unique_ptr<LoudnessMeter>> stems_;
    std::vector<float> scaled_;
};

} // namespace sonoquill

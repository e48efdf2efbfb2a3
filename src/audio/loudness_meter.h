#pragma once
// EBU R128 loudness of an interleaved float signal through libebur128:
// integrated loudness, loudness range, true peak and sample peak of a whole
// programme, or only the short-term loudness of a running signal. Not
// thread-safe: a meter belongs to the one thread that feeds it (never the
// audio callback; the work is far from bounded enough for that).
#include <QString>

#include <cstdint>
#include <memory>

namespace sonoquill {

struct LoudnessFigures {
    enum class State {
        Measured, // all figures finite
        TooShort, // less than one 400 ms gating block
        Silent,   // no block above the absolute gate (-70 LUFS)
        Invalid,  // the meter could not run, a sample or a figure was non-finite
    };
    State state = State::TooShort;
    double integratedLufs = 0; // meaningful when Measured
    double rangeLu = 0;
    double truePeakDb = -160;   // dBTP, the louder channel; -160 for digital silence
    double samplePeakDb = -160; // dBFS
    int64_t frames = 0;
    bool measured() const { return state == State::Measured; }
};

class LoudnessMeter {
public:
    enum class Kind {
        Programme, // everything LoudnessFigures holds (true peak oversamples: the costly part)
        ShortTerm, // only momentary and short-term loudness, cheap enough to run alongside a stream
    };
    LoudnessMeter(int sampleRate, int channels, Kind kind = Kind::Programme);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    bool valid() const;
    void add(const float* interleaved, int64_t frames);
    int64_t frames() const { return frames_; }
    int sampleRate() const { return rate_; }

    LoudnessFigures figures() const;
    // The last 3 s (short-term) or 400 ms (momentary) in LUFS: -inf for
    // silence, NaN when the meter could not run. A stream can log these.
    double shortTermLufs() const;
    double momentaryLufs() const;

private:
    struct State; // libebur128's, which has no name to declare ahead
    std::unique_ptr<State> state_;
    int rate_ = 0, channels_ = 0;
    Kind kind_;
    int64_t frames_ = 0;
    bool failed_ = false; // libebur128 refused a block
};

// Why a state has no integrated loudness (one short English phrase, for logs and summaries).
const char* loudnessStateText(LoudnessFigures::State s);
// "-14.0 LUFS, range 5.2 LU, true peak -1.3 dBTP", or why there is no
// integrated loudness (with the true peak where there is one).
QString loudnessText(const LoudnessFigures& f);

} // namespace sonoquill

#pragma once
// Where a decode puts its frames: the decoded data of a whole file (or of its
// head), or the ring of a sample that streams from disk.
//
// Threads (legend: docs/architecture.md): every method belongs to the one thread that runs the decode.
#include <cstdint>

namespace sonoquill {

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Takes interleaved stereo frames at the output rate; returns how many it kept.
    virtual int64_t append(const float* stereo, int64_t frames) = 0;
    // Frames decoded so far, including any the sink chose not to keep.
    virtual int64_t framesWritten() const = 0;
    // The decode may stop: nobody wants more (abandoned), or the sink is full.
    virtual bool wantsNoMore() const = 0;
    // The decode has ended; `replacedSamples` non-finite samples were silenced on the way.
    virtual void endOfStream(int64_t replacedSamples) = 0;
};

} // namespace sonoquill

#pragma once
// The audio that waits to be encoded and sent, bounded: when the network or
// the server is slower than real time the oldest audio goes first, and is
// counted, so the stream stays live and memory stays flat.
//
// Threads: one owner thread (the stream's worker).
#include <cstdint>
#include <vector>

namespace sonoquill {

class StreamBacklog {
public:
    // capacityFrames of interleaved stereo float.
    explicit StreamBacklog(int64_t capacityFrames);

    // Appends; drops the oldest frames beyond the capacity.
    void append(const float* interleavedStereo, int64_t frames);
    // Up to maxFrames of the oldest frames, removed from the backlog.
    int64_t take(float* out, int64_t maxFrames);
    // Forgets everything (not counted as dropped).
    void clear();

    int64_t frames() const { return size_; }
    int64_t capacity() const { return capacity_; }
    int64_t droppedFrames() const { return dropped_; }

private:
    std::vector<float> data_; // a ring of capacity_ stereo frames
    int64_t capacity_;
    int64_t start_ = 0; // frame index of the oldest frame
    int64_t size_ = 0;
    int64_t dropped_ = 0;
};

} // namespace sonoquill

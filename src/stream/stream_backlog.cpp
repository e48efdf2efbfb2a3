/*
 * A fixed ring of interleaved stereo frames. When full, append() moves the oldest frames out by
 * advancing start_ and counts them in dropped_. take() copies frames out from start_ onward. Both
 * split their copies where the ring wraps.
 */
#include "stream/stream_backlog.h"

#include <algorithm>

namespace sonoquill {

// The capacity is at least one frame, so the modulo operations never divide by zero.
StreamBacklog::StreamBacklog(int64_t capacityFrames) : capacity_(std::max<int64_t>(1, capacityFrames)) {
    data_.resize(size_t(capacity_) * 2);
}

void StreamBacklog::append(const float* in, int64_t frames) {
    if (frames <= 0) return;
    // For example, with capacity 4 and 6 frames in, the first 2 frames (4 floats) are skipped and
    // counted as dropped.
    if (frames > capacity_) { // only the newest part can stay
        dropped_ += frames - capacity_;
        in += (frames - capacity_) * 2;
        frames = capacity_;
    }
    // For example, with capacity 4, size 3 and start 2, appending 3 frames gives over = 2. Then
    // start becomes 0 and size becomes 1, and writing begins at frame 1.
    const int64_t over = size_ + frames - capacity_;
    if (over > 0) {
        dropped_ += over;
        start_ = (start_ + over) % capacity_;
        size_ -= over;
    }
    int64_t at = (start_ + size_) % capacity_;
    int64_t left = frames;
    while (left > 0) {
        const int64_t n = std::min(left, capacity_ - at);
        std::copy_n(in, n * 2, data_.begin() + at * 2);
        in += n * 2;
        left -= n;
        at = (at + n) % capacity_;
    }
    size_ += frames;
}

int64_t StreamBacklog::take(float* out, int64_t maxFrames) {
    // Asking for more frames than are held returns only what is there, and 0 when the ring is
    // empty.
    const int64_t frames = std::min(maxFrames, size_);
    int64_t left = frames;
    while (left > 0) {
        const int64_t n = std::min(left, capacity_ - start_);
        std::copy_n(data_.begin() + start_ * 2, n * 2, out);
        out += n * 2;
        left -= n;
        start_ = (start_ + n) % capacity_;
    }
    size_ -= frames;
    return frames;
}

void StreamBacklog::clear() {
    start_ = 0;
    size_ = 0;
}

} // namespace sonoquill

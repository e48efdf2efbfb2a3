#include "audio/sample_data.h"

#include <algorithm>
#include <cstring>

namespace sonoquill {

SampleData::SampleData() = default;

SampleData::~SampleData() {
    for (Block* level : table_) {
        if (!level) continue;
        for (int i = 0; i < kTableSize; ++i) delete[] level[i];
        delete[] level;
    }
}

int64_t SampleData::append(const float* stereo, int64_t frames) {
    int64_t copied = 0;
    while (copied < frames && written_ < kMaxFrames) {
        const int64_t block = written_ >> kBlockShift;
        const int64_t offset = written_ & (kBlockFrames - 1);
        Block*& level = table_[block >> kTableShift];
        if (!level) level = new Block[kTableSize]();
        Block& data = level[block & (kTableSize - 1)];
        if (!data) data = new float[kBlockFrames * 2];
        const int64_t n = std::min(frames - copied, kBlockFrames - offset);
        std::memcpy(data + offset * 2, stereo + copied * 2, size_t(n) * 2 * sizeof(float));
        copied += n;
        written_ += n;
    }
    // Publish only after the samples are in place.
    ready_.store(written_, std::memory_order_release);
    return copied;
}

void SampleData::finish() noexcept { finished_.store(true, std::memory_order_release); }

void SampleData::copyFrames(int64_t first, int64_t count, float* stereoOut) const noexcept {
    while (count > 0) {
        int64_t run = 0;
        const float* src = frameAt(first, run);
        run = std::min(run, count);
        std::memcpy(stereoOut, src, size_t(run) * 2 * sizeof(float));
        stereoOut += run * 2;
        first += run;
        count -= run;
    }
}

} // namespace sonoquill

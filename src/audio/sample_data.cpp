/*
 * Stores decoded frames. append() copies them into fixed blocks reached through the two-level
 * table, creating levels and blocks on first use, and then publishes the new count. makeWindow()
 * builds a ring-backed window over a stream head, and copyFrames() reads ready frames block by
 * block through frameAt().
 */
#include "audio/sample_data.h"

#include <algorithm>
#include <cstring>

namespace sonoquill {

SampleData::SampleData() = default;

SampleData::~SampleData() {
    for (Block* level : table_) {
        if (!level) continue;
        // delete[] on a block pointer that was never filled (null) does nothing.
        for (int i = 0; i < kTableSize; ++i) delete[] level[i];
        delete[] level;
    }
}

int64_t SampleData::append(const float* stereo, int64_t frames) {
    int64_t copied = 0;
    // A stream head has capacity_ kHeadFrames, so appending stops there and returns fewer frames
    // than given.
    const int64_t limit = std::min(capacity_, kMaxFrames);
    while (copied < frames && written_ < limit) {
        // Example: written_ = 20000 gives block 1, offset 3616, held at table_[0][1].
        const int64_t block = written_ >> kBlockShift;
        const int64_t offset = written_ & (kBlockFrames - 1);
        Block*& level = table_[block >> kTableShift];
        if (!level) level = new Block[kTableSize]();
        Block& data = level[block & (kTableSize - 1)];
        if (!data) data = new float[kBlockFrames * 2];
        // Copies up to the end of the block, the input or the limit, whichever comes first.
        const int64_t n = std::min({frames - copied, kBlockFrames - offset, limit - written_});
        std::memcpy(data + offset * 2, stereo + copied * 2, size_t(n) * 2 * sizeof(float));
        copied += n;
        written_ += n;
    }
    // Publish only after the samples are in place.
    ready_.store(written_, std::memory_order_release);
    return copied;
}

StreamRing::StreamRing(int blockCount)
    : blocks(blockCount), storage(new float[size_t(blockCount) * SampleData::kBlockFrames * 2]),
      tags(new std::atomic<int64_t>[size_t(blockCount)]) {
    for (int i = 0; i < blocks; ++i) tags[size_t(i)].store(-1, std::memory_order_relaxed);
}

std::shared_ptr<SampleData> SampleData::makeWindow(std::shared_ptr<const SampleData> head, int ringBlocks) {
    auto window = std::make_shared<SampleData>();
    // A ring always gets at least two blocks.
    window->ring_ = std::make_unique<StreamRing>(std::max(2, ringBlocks));
    window->head_ = std::move(head);
    window->capacity_ = 0; // a window is filled through its ring, never appended to
    return window;
}

void SampleData::finish() noexcept { finished_.store(true, std::memory_order_release); }

void SampleData::copyFrames(int64_t first, int64_t count, float* stereoOut) const noexcept {
    while (count > 0) {
        int64_t run = 0;
        const float* src = frameAt(first, run);
        // frameAt reports the rest of the block; clamping to count stops the last copy exactly at
        // first + count.
        run = std::min(run, count);
        std::memcpy(stereoOut, src, size_t(run) * 2 * sizeof(float));
        stereoOut += run * 2;
        first += run;
        count -= run;
    }
}

} // namespace sonoquill

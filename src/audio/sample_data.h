#pragma once
// Decoded audio of one file, stereo float at the output rate. The decoder
// thread appends blocks while the audio thread already plays the beginning:
// storage never moves once written (fixed blocks reached through a two-level
// table allocated up front), and `framesReady` is published with release
// order after the frames it covers are written.
#include <atomic>
#include <cstdint>
#include <memory>

namespace sonoquill {

class SampleData {
public:
    static constexpr int kBlockShift = 14; // 16384 frames per block
    static constexpr int64_t kBlockFrames = int64_t(1) << kBlockShift;
    static constexpr int kTableShift = 8; // 256 x 256 blocks
    static constexpr int kTableSize = 1 << kTableShift;
    static constexpr int64_t kMaxFrames = kBlockFrames * kTableSize * kTableSize;

    // Any thread; the last owner (the UI thread, once no voice reads it) destroys it.
    SampleData();
    ~SampleData();
    SampleData(const SampleData&) = delete;
    SampleData& operator=(const SampleData&) = delete;

    // Decode worker (the one writer; allocates): appends interleaved stereo
    // frames; returns how many fitted (all, unless the file exceeds
    // kMaxFrames, about six hours at 48 kHz).
    int64_t append(const float* stereo, int64_t frames);
    // Decode worker: no more frames will come.
    void finish() noexcept;

    // Any thread, the audio thread included: frames published so far.
    int64_t framesReady() const noexcept { return ready_.load(std::memory_order_acquire); }
    // Any thread, the audio thread included: true once finish() was called.
    bool finished() const noexcept { return finished_.load(std::memory_order_acquire); }
    // Any thread, the audio thread included: pointer to frame `frame`
    // (< framesReady()) and how many frames follow it contiguously in the same block.
    const float* frameAt(int64_t frame, int64_t& contiguous) const noexcept {
        const int64_t block = frame >> kBlockShift;
        const int64_t offset = frame & (kBlockFrames - 1);
        contiguous = kBlockFrames - offset;
        const float* base = table_[block >> kTableShift][block & (kTableSize - 1)];
        return base + offset * 2;
    }
    // Any thread: copies frames [first, first+count) (all must be ready) — for tests and tools.
    void copyFrames(int64_t first, int64_t count, float* stereoOut) const noexcept;

    // Decode worker: samples it found not finite (NaN, ±Inf) and replaced
    // with silence. Any thread: the count, final once finished() is true.
    void setReplacedSamples(int64_t n) noexcept { replaced_.store(n, std::memory_order_relaxed); }
    int64_t replacedSamples() const noexcept { return replaced_.load(std::memory_order_relaxed); }

    // UI thread: lets a decoder stop early once nobody wants the sound any more.
    void abandon() noexcept { abandoned_.store(true, std::memory_order_relaxed); }
    // Decode worker (any thread): whether abandon() was called.
    bool abandoned() const noexcept { return abandoned_.load(std::memory_order_relaxed); }

private:
    using Block = float*;
    // table_[i] points to kTableSize block pointers (allocated on demand by the writer).
    Block* table_[kTableSize] = {};
    int64_t written_ = 0; // writer's own count
    std::atomic<int64_t> ready_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> abandoned_{false};
    std::atomic<int64_t> replaced_{0};
};

using SampleDataPtr = std::shared_ptr<SampleData>;

} // namespace sonoquill

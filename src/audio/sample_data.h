#pragma once
// Decoded audio of one file, stereo float at the output rate. The decoder
// thread appends blocks while the audio thread already plays the beginning:
// storage never moves once written (fixed blocks reached through a two-level
// table allocated up front), and `framesReady` is published with release
// order after the frames it covers are written.
//
// A file too long for the decoded-sample budget is not decoded whole: one
// SampleData keeps its head (the first kHeadFrames, decoded once), and every
// play of it gets a window of its own: a SampleData that reads the head from
// there and the rest from a small ring of blocks a reader thread fills ahead
// of the voice (see sample_stream.h). The voice mixer reads both kinds
// through readable().
#include "audio/frame_sink.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace sonoquill {

struct StreamRing;

class SampleData : public FrameSink {
public:
    static constexpr int kBlockShift = 14; // 16384 frames per block
    static constexpr int64_t kBlockFrames = int64_t(1) << kBlockShift;
    static constexpr int kTableShift = 8; // 256 x 256 blocks
    static constexpr int kTableSize = 1 << kTableShift;
    static constexpr int64_t kMaxFrames = kBlockFrames * kTableSize * kTableSize;
    // What a streamed file keeps decoded: its first eight blocks (about three
    // seconds), from which every play starts at once and every loop restarts.
    static constexpr int kHeadBlocks = 8;
    static constexpr int64_t kHeadFrames = kHeadBlocks * kBlockFrames;

    // Any thread; the last owner (the UI thread, once no voice reads it) destroys it.
    SampleData();
    ~SampleData() override;
    SampleData(const SampleData&) = delete;
    SampleData& operator=(const SampleData&) = delete;

    // Decode worker (the one writer; allocates): appends interleaved stereo
    // frames; returns how many fitted (all, unless the file exceeds
    // kMaxFrames, about six hours at 48 kHz).
    int64_t append(const float* stereo, int64_t frames) override;
    // Decode worker: no more frames will come.
    void finish() noexcept;
    // FrameSink, for the decode worker.
    int64_t framesWritten() const override { return written_; }
    bool wantsNoMore() const override { return abandoned() || written_ >= capacity_; }
    void endOfStream(int64_t replacedSamples) override {
        setReplacedSamples(replacedSamples);
        finish();
    }

    // UI thread, before the decode starts: keep only the head of the file,
    // whose own rate is `sourceRate`; the rest will stream (isStreamHead() turns true).
    void keepHeadOnly(int sourceRate) noexcept {
        capacity_ = kHeadFrames;
        sourceRate_ = sourceRate;
    }
    // Any thread: this holds only the head of a file that streams, and the file's own rate.
    bool isStreamHead() const noexcept { return sourceRate_ > 0; }
    int sourceRate() const noexcept { return sourceRate_; }

    // UI thread: a window onto the whole of a streamed file for one voice:
    // the head from `head`, the rest from a ring of `ringBlocks` blocks that
    // a reader fills (see StreamRing). The window keeps the head alive.
    static std::shared_ptr<SampleData> makeWindow(std::shared_ptr<const SampleData> head, int ringBlocks);
    // Reader thread: the window's ring (null for plain data).
    StreamRing* ring() const noexcept { return ring_.get(); }

    // Audio thread (any thread): how many frames from `frame` on can be read
    // now, contiguous at `at`. `pass` counts how often the voice has looped
    // (windows only). 0 with `atEnd` false: not there yet (the decoder or the
    // reader is behind; wait); 0 with `atEnd` true: the sound ends before `frame`.
    int64_t readable(int64_t frame, uint32_t pass, const float*& at, bool& atEnd) const noexcept;
    // Audio thread: where the one voice reading a window is (after each
    // buffer), so the reader knows which blocks it may fill again. Does
    // nothing for plain data.
    void notePlayhead(uint32_t pass, int64_t frame) const noexcept;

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
    int64_t capacity_ = kMaxFrames;
    int sourceRate_ = 0; // stream heads only
    // Windows only.
    std::unique_ptr<StreamRing> ring_;
    std::shared_ptr<const SampleData> head_;
};

// The ring of a window: blocks of the file past its head, each slot tagged
// with the block it holds and the loop pass it belongs to. The reader fills a
// slot only once the voice has passed what it held (its tag is below the
// voice's playhead tag), and publishes the tag with release order after the
// frames; the voice reads a slot only while its tag is the one it wants.
struct StreamRing {
    static int64_t tagOf(uint32_t pass, int64_t block) noexcept { return (int64_t(pass) << 32) | block; }

    explicit StreamRing(int blockCount);
    int blocks;
    std::unique_ptr<float[]> storage;             // blocks * kBlockFrames stereo frames, allocated once
    std::unique_ptr<std::atomic<int64_t>[]> tags; // -1: empty
    // The file's length in frames once the reader has reached its end (-1 before).
    std::atomic<int64_t> end{-1};
    // The voice's position as a tag (pass, block), written by the audio thread.
    std::atomic<int64_t> playhead{0};

    int slotOf(int64_t block) const noexcept { return int((block - SampleData::kHeadBlocks) % blocks); }
    float* slot(int index) const noexcept { return storage.get() + int64_t(index) * SampleData::kBlockFrames * 2; }
};

inline int64_t SampleData::readable(int64_t frame, uint32_t pass, const float*& at, bool& atEnd) const noexcept {
    if (ring_ && frame >= kHeadFrames) {
        const StreamRing& r = *ring_;
        const int64_t block = frame >> kBlockShift;
        const int slot = r.slotOf(block);
        const bool there = r.tags[size_t(slot)].load(std::memory_order_acquire) == StreamRing::tagOf(pass, block);
        const int64_t end = r.end.load(std::memory_order_acquire);
        if (end >= 0 && frame >= end) {
            atEnd = true;
            return 0;
        }
        atEnd = false;
        if (!there) return 0;
        const int64_t offset = frame & (kBlockFrames - 1);
        at = r.slot(slot) + offset * 2;
        const int64_t n = kBlockFrames - offset;
        return end >= 0 ? std::min(n, end - frame) : n;
    }
    const SampleData& d = head_ ? *head_ : *this;
    // Read `finished` before `framesReady`: once finished is seen, the frame
    // count read after it is final.
    const bool done = d.finished();
    const int64_t ready = d.framesReady();
    if (frame >= ready) {
        atEnd = done;
        return 0;
    }
    atEnd = false;
    int64_t contiguous = 0;
    at = d.frameAt(frame, contiguous);
    return std::min(contiguous, ready - frame);
}

inline void SampleData::notePlayhead(uint32_t pass, int64_t frame) const noexcept {
    // Release: every read of a slot the voice has passed happens before the
    // reader, seeing this, writes into it again.
    if (ring_) ring_->playhead.store(StreamRing::tagOf(pass, frame >> kBlockShift), std::memory_order_release);
}

using SampleDataPtr = std::shared_ptr<SampleData>;

} // namespace sonoquill

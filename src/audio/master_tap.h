#pragma once
// A tap on the player's master output, after the master bus and its clamp:
// exactly the frames the device gets. It keeps the last minutes in memory
// (the history) and hands every block to the attached sinks: one per slot
// (slot 0 the capture, slot 1 the live stream).
//
// Threads (legend: docs/architecture.md): feed() runs on the audio thread and never locks, allocates, logs
// or touches a file. attach()/detach() belong to the UI thread; the history
// may be read from any thread (a worker writes it to a file).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace sonoquill {

// Receives each block of the master output on the audio thread.
class MixSink {
public:
    virtual ~MixSink() = default;
    virtual void takeMix(const float* interleavedStereo, int frames) noexcept = 0;
};

class MasterTap {
public:
    // keepFrames: how much history to keep (0: none). Memory is reserved here,
    // before any real-time use; the pages are touched as the history fills.
    MasterTap(int sampleRate, int64_t keepFrames);
    ~MasterTap();
    MasterTap(const MasterTap&) = delete;
    MasterTap& operator=(const MasterTap&) = delete;

    // --- audio thread ---
    void feed(const float* interleavedStereo, int frames) noexcept;

    // --- UI thread ---
    // One sink per slot. detach() returns only once the audio thread is no
    // longer inside a sink, so the caller may finish it right after.
    static constexpr int kSlots = 2;
    void attach(MixSink* sink, int slot = 0) noexcept;
    void detach(int slot = 0) noexcept;
    // Called by attach(): a device player whose stream is closed for lack of
    // sound reopens it, so a capture gets every frame from its start on.
    void setAttachHook(std::function<void()> hook) { attachHook_ = std::move(hook); }

    // --- any thread ---
    int sampleRate() const { return rate_; }
    int64_t keepFrames() const { return keep_; }
    // Bytes reserved for the history.
    std::size_t historyBytes() const { return std::size_t(capacity_) * sizeof(uint32_t); }
    // Frames fed since the start.
    int64_t framesSeen() const { return written_.load(std::memory_order_acquire); }
    // A sink is attached: the stream must keep running even while it is silent.
    bool hasSink() const noexcept {
        for (const auto& s : sinks_)
            if (s.load(std::memory_order_acquire)) return true;
        return false;
    }
    // True once a block that was not pure silence went by.
    bool heardSomething() const { return heard_.load(std::memory_order_acquire); }
    // The history frames [first, first + frames) as interleaved 16-bit stereo.
    // False when any of them is not (or no longer) held: never fed yet, or
    // overwritten while being read.
    bool readHistory(int64_t first, int frames, int16_t* out) const;
    // The oldest frame still held that a reader may ask for, given `seen`.
    int64_t oldestKept(int64_t seen) const { return seen > keep_ ? seen - keep_ : 0; }

    // Master output sample to 16 bits: clamped, rounded to nearest.
    static int16_t toPcm16(float v) noexcept;

private:
    int rate_;
    int64_t keep_;                                // frames a save may cover
    int64_t capacity_;                            // keep_ plus a margin, so a reader is not overtaken
    std::unique_ptr<uint32_t[]> history_;         // one stereo frame (L low, R high) per slot
    int64_t writePos_ = 0;                        // audio thread only: slot of the next frame
    alignas(64) std::atomic<int64_t> claimed_{0}; // frames the writer may be writing up to
    alignas(64) std::atomic<int64_t> written_{0}; // frames complete in the history
    std::atomic<bool> heard_{false};
    alignas(64) std::atomic<MixSink*> sinks_[kSlots] = {};
    std::atomic<int> inSink_{0};
    std::function<void()> attachHook_; // UI thread only
};

} // namespace sonoquill

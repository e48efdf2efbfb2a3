#include "audio/master_tap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace sonoquill {

static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);

namespace {
// A reader needs a few moments to copy the history out; this much extra room
// keeps the frames it reads from being overwritten meanwhile.
constexpr int kReaderMarginSeconds = 15;
} // namespace

MasterTap::MasterTap(int sampleRate, int64_t keepFrames) : rate_(sampleRate), keep_(std::max<int64_t>(0, keepFrames)) {
    capacity_ = keep_ > 0 ? keep_ + int64_t(rate_) * kReaderMarginSeconds : 0;
    // Not value-initialised: the pages stay untouched until the history reaches them.
    if (capacity_ > 0) history_.reset(new uint32_t[size_t(capacity_)]);
}

MasterTap::~MasterTap() = default;

int16_t MasterTap::toPcm16(float v) noexcept {
    const float c = std::clamp(v, -1.0f, 1.0f);
    return int16_t(std::lrint(double(c) * 32767.0));
}

void MasterTap::feed(const float* in, int frames) noexcept {
    if (frames <= 0) return;
    if (capacity_ > 0) {
        const int64_t w = written_.load(std::memory_order_relaxed);
        // Announce the frames about to be overwritten before touching them;
        // a reader checks this after copying (a sequence lock for a ring).
        claimed_.store(w + frames, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        uint32_t any = 0;
        int64_t pos = writePos_;
        for (int i = 0; i < frames; ++i) {
            const uint32_t l = uint16_t(toPcm16(in[2 * i]));
            const uint32_t r = uint16_t(toPcm16(in[2 * i + 1]));
            const uint32_t frame = l | (r << 16);
            any |= frame;
            std::atomic_ref<uint32_t>(history_[size_t(pos)]).store(frame, std::memory_order_relaxed);
            if (++pos == capacity_) pos = 0;
        }
        writePos_ = pos;
        written_.store(w + frames, std::memory_order_release);
        if (any && !heard_.load(std::memory_order_relaxed)) heard_.store(true, std::memory_order_release);
    } else {
        written_.store(written_.load(std::memory_order_relaxed) + frames, std::memory_order_release);
        if (!heard_.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 2 * frames; ++i)
                if (in[i] != 0.0f) {
                    heard_.store(true, std::memory_order_release);
                    break;
                }
        }
    }

    // Dekker-style hand-shake with detach(): either detach sees us inside, or
    // we see the sink already gone.
    inSink_.fetch_add(1, std::memory_order_seq_cst);
    for (auto& slot : sinks_)
        if (MixSink* s = slot.load(std::memory_order_seq_cst)) s->takeMix(in, frames);
    inSink_.fetch_sub(1, std::memory_order_release);
}

void MasterTap::attach(MixSink* sink, int slot) noexcept {
    sinks_[slot].store(sink, std::memory_order_seq_cst);
    if (sink && attachHook_) attachHook_();
}

void MasterTap::detach(int slot) noexcept {
    sinks_[slot].store(nullptr, std::memory_order_seq_cst);
    while (inSink_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

bool MasterTap::readHistory(int64_t first, int frames, int16_t* out) const {
    if (frames <= 0) return true;
    if (capacity_ == 0 || first < 0) return false;
    const int64_t seen = written_.load(std::memory_order_acquire);
    if (first + frames > seen || first < seen - capacity_) return false;
    int64_t pos = first % capacity_;
    for (int i = 0; i < frames; ++i) {
        const uint32_t frame = std::atomic_ref<uint32_t>(history_[size_t(pos)]).load(std::memory_order_relaxed);
        out[2 * i] = int16_t(uint16_t(frame & 0xffff));
        out[2 * i + 1] = int16_t(uint16_t(frame >> 16));
        if (++pos == capacity_) pos = 0;
    }
    // Did the writer start overwriting any of them while we copied?
    std::atomic_thread_fence(std::memory_order_acquire);
    const int64_t claimed = claimed_.load(std::memory_order_relaxed);
    return first >= claimed - capacity_;
}

} // namespace sonoquill

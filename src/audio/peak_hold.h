#pragma once
// The loudest value a real-time thread has seen per channel since a meter
// last looked. The real-time side raises it (lock-free, noexcept); the meter
// takes it, which also resets it to zero.
//
// Threads (legend: docs/architecture.md): raise() from the one real-time thread that produces the audio;
// take() and reset() from the thread that shows the meter (any thread is safe).
#include <atomic>

namespace sonoquill {

template <typename T, int Channels = 2> class PeakHold {
    static_assert(std::atomic<T>::is_always_lock_free, "the real-time side may only touch lock-free atomics");

public:
    // Real-time thread: keeps `value` for `channel` if it is the largest yet.
    void raise(int channel, T value) noexcept {
        std::atomic<T>& peak = peaks_[channel];
        T seen = peak.load(std::memory_order_relaxed);
        while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {}
    }
    // Meter thread: the peak of `channel` since the last take, then zero.
    T take(int channel) noexcept { return peaks_[channel].exchange(T{}, std::memory_order_relaxed); }
    void reset() noexcept {
        for (auto& p : peaks_) p.store(T{}, std::memory_order_relaxed);
    }

private:
    std::atomic<T> peaks_[Channels]; // value-initialised (zero) since C++20
};

} // namespace sonoquill

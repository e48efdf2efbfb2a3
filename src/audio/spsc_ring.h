#pragma once
// A fixed-capacity single-producer/single-consumer ring. Neither side ever
// locks or allocates, which is what the audio callback needs: the UI thread
// pushes commands, the audio thread pops them (and the other way round for
// reports). Capacity is a power of two chosen at construction, before any
// real-time use.
#include <atomic>
#include <cstddef>
#include <memory>

namespace sonoquill {

template <typename T> class SpscRing {
public:
    explicit SpscRing(std::size_t minCapacity) {
        std::size_t cap = 2;
        while (cap < minCapacity) cap <<= 1;
        mask_ = cap - 1;
        slots_ = std::make_unique<T[]>(cap);
    }

    std::size_t capacity() const { return mask_ + 1; }
    // Any thread: nothing waiting at the moment of the call (a snapshot).
    bool empty() const { return head_.load(std::memory_order_seq_cst) == tail_.load(std::memory_order_seq_cst); }

    // Producer side. Returns false (and leaves the ring untouched) when full.
    bool push(const T& item) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (head - tail > mask_) return false;
        slots_[head & mask_] = item;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer side. Returns false when empty.
    bool pop(T& item) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        if (tail == head) return false;
        item = slots_[tail & mask_];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    std::size_t mask_ = 0;
    std::unique_ptr<T[]> slots_;
    // Separate cache lines so producer and consumer do not fight over one.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

} // namespace sonoquill

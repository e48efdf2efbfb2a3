#pragma once
// A fixed-capacity single-producer/single-consumer ring. Neither side ever
// locks or allocates, which is what the real-time threads need: the UI thread
// pushes commands and the audio thread pops them (and the other way round for
// reports); the capture thread pushes blocks of samples and the capture
// writer's thread drains them.
//
// Threads (legend: docs/architecture.md): the constructor runs before any real-time use, on the thread that
// owns the ring. Producer methods are called by exactly one thread at a time,
// consumer methods by exactly one (other) thread; capacity() by any thread.
// Every method after construction is lock-free, allocation-free and noexcept.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>

namespace sonoquill {

template <typename T> class SpscRing {
    static_assert(std::is_nothrow_copy_assignable_v<T>, "ring slots are copied on the real-time path");

public:
    // Capacity is the smallest power of two >= minCapacity (at least 2).
    explicit SpscRing(std::size_t minCapacity) {
        std::size_t cap = 2;
        while (cap < minCapacity) cap <<= 1;
        mask_ = cap - 1;
        slots_ = std::make_unique<T[]>(cap);
    }
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    // Any thread.
    std::size_t capacity() const noexcept { return mask_ + 1; }
    // Any thread: nothing waiting at the moment of the call (a snapshot).
    bool empty() const noexcept {
        return head_.load(std::memory_order_seq_cst) == tail_.load(std::memory_order_seq_cst);
    }

    // --- producer thread ---
    // Returns false (and leaves the ring untouched) when full.
    bool push(const T& item) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (head - tail > mask_) return false;
        slots_[head & mask_] = item;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    // All `count` items or none: false (ring untouched) when they do not fit.
    bool pushAll(const T* items, std::size_t count) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (capacity() - (head - tail) < count) return false;
        const std::size_t at = head & mask_;
        const std::size_t first = std::min(count, capacity() - at);
        std::copy_n(items, first, slots_.get() + at);
        std::copy_n(items + first, count - first, slots_.get());
        head_.store(head + count, std::memory_order_release);
        return true;
    }

    // --- consumer thread ---
    // Returns false when empty.
    bool pop(T& item) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        if (tail == head) return false;
        item = slots_[tail & mask_];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // The oldest unread items that lie in one piece (up to the wrap); read
    // them, then consume() as many as were used.
    std::span<const T> readable() const noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t avail = head_.load(std::memory_order_acquire) - tail;
        const std::size_t at = tail & mask_;
        return {slots_.get() + at, std::min(avail, capacity() - at)};
    }
    // Releases `count` (<= readable().size()) items to the producer.
    void consume(std::size_t count) noexcept {
        tail_.store(tail_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }
    // Forgets whatever is unread.
    void discard() noexcept { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

    // Any thread: a snapshot that may be stale by the time it is used. The
    // tail is read first, so the head read after it is never behind it.
    std::size_t size() const noexcept {
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        return head_.load(std::memory_order_acquire) - tail;
    }

    // The positions are plain atomics that never fall back to a lock.
    static constexpr bool kLockFree = std::atomic<std::size_t>::is_always_lock_free;
    static_assert(kLockFree, "a ring position that could lock would block the audio thread");

private:
    std::size_t mask_ = 0;
    std::unique_ptr<T[]> slots_;
    // Separate cache lines so producer and consumer do not fight over one.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

} // namespace sonoquill

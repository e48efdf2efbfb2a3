#pragma once
// A debug-build check that an object's UI-thread methods are called from the
// thread that created it. The player's bookkeeping (command backlog, sound
// table, isPlaying flags) is deliberately unsynchronised; a call from another
// thread would be a data race that only shows up as a rare glitch, so debug
// builds stop at the first such call with a message naming the method.
// Release builds (NDEBUG) compile the check out entirely.
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace sonoquill {

class OwnerThread {
public:
#ifndef NDEBUG
    // Any thread: binds to the calling thread.
    OwnerThread() noexcept : owner_(std::this_thread::get_id()) {}
    // Any thread: aborts (debug builds) unless called on the owning thread.
    void check(const char* method) const noexcept {
        if (std::this_thread::get_id() == owner_) return;
        std::fprintf(stderr, "%s: UI-thread method called from another thread\n", method);
        std::abort();
    }

private:
    std::thread::id owner_;
#else
    void check(const char*) const noexcept {}
#endif
};

} // namespace sonoquill

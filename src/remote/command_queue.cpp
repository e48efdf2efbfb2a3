/*
 * Buffers remote commands under one mutex: each value control has one pending entry that newer
 * values overwrite, and presses queue up to a limit. The receiving thread wakes the UI thread only
 * on a batch's first entry, and take() hands over everything and resets the queue.
 */
#include "remote/command_queue.h"

namespace sonoquill::remote {

CommandQueue::CommandQueue(int actionCapacity) : actionCapacity_(actionCapacity) {
    entries_.reserve(size_t(capacity()));
    // -1 marks a control with no pending entry; take() restores it.
    slot_.fill(-1);
}

void CommandQueue::setValue(Control c, int value, const QString& from) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        int& slot = slot_[size_t(c)];
        // Overwrites the pending entry in place, so that entry keeps its queue position. No wake
        // is needed because the first entry already asked for one.
        if (slot >= 0) {
            auto& pending = std::get<ValueCommand>(entries_[size_t(slot)]);
            pending.value = value;
            pending.from = from;
            ++coalesced_;
            return;
        }
        slot = int(entries_.size());
        entries_.push_back(ValueCommand{c, value, from});
        // Only the entry that opens a batch wakes; wakePending_ stays set until take().
        first = !wakePending_;
        wakePending_ = true;
    }
    wakeIfFirst(first);
}

bool CommandQueue::push(ActionCommand a) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        // Only presses count against actionCapacity_; values are bounded by kControls slots.
        if (actions_ >= actionCapacity_) {
            ++dropped_;
            return false;
        }
        ++actions_;
        entries_.push_back(std::move(a));
        first = !wakePending_;
        wakePending_ = true;
    }
    wakeIfFirst(first);
    return true;
}

void CommandQueue::wakeIfFirst(bool first) {
    if (!first) return;
    ++wakes_;
    if (wake_) wake_();
}

std::vector<Command> CommandQueue::take() {
    // Reserved outside the lock, and swapped in as the next batch's storage, so later pushes up to
    // capacity() need not allocate while holding the mutex.
    std::vector<Command> out;
    out.reserve(size_t(capacity()));
    std::lock_guard lock(mutex_);
    out.swap(entries_);
    slot_.fill(-1);
    actions_ = 0;
    wakePending_ = false;
    return out;
}

int CommandQueue::pending() const {
    std::lock_guard lock(mutex_);
    return int(entries_.size());
}

} // namespace sonoquill::remote

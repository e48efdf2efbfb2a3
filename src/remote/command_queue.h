#pragma once
// The hand-over from a receiving thread (OSC, MIDI) to the UI thread. It is
// bounded: a value control holds at most one pending entry, which a newer
// value for it overwrites in place (the latest value wins, its place in the
// order is the first one's), and at most actionCapacity presses wait; a press
// beyond that is dropped and counted. The UI thread is woken once per batch,
// however many messages arrive before it takes the batch, so a flood neither
// grows memory nor fills the UI thread's event queue.
#include "remote/remote_command.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <variant>
#include <vector>

namespace sonoquill::remote {

struct ValueCommand {
    Control control = Control::Atmo;
    int value = 0;
    QString from; // the MIDI input that sent it (stable name); empty for OSC
};
using Command = std::variant<ValueCommand, ActionCommand>;

class CommandQueue {
public:
    explicit CommandQueue(int actionCapacity = 64);

    // Called (on the receiving thread) when the queue turns from empty to
    // non-empty; it should post a call of take() to the UI thread.
    void setWake(std::function<void()> wake) { wake_ = std::move(wake); }

    // Receiving thread. `from`: see ValueCommand.
    void setValue(Control c, int value, const QString& from = QString());
    // False when the press was dropped (the queue of presses is full).
    bool push(ActionCommand a);

    // UI thread: everything pending, in order; the queue is empty afterwards.
    std::vector<Command> take();

    // Entries that could wait at most (value controls plus presses).
    int capacity() const { return kControls + actionCapacity_; }
    int pending() const;
    // Values replaced before the UI thread took them; presses dropped.
    int64_t coalesced() const { return coalesced_.load(); }
    int64_t dropped() const { return dropped_.load(); }
    // Wakes asked for (one per batch at most).
    int64_t wakes() const { return wakes_.load(); }

private:
    void wakeIfFirst(bool first);

    const int actionCapacity_;
    mutable std::mutex mutex_;
    std::vector<Command> entries_;
    std::array<int, kControls> slot_{}; // index into entries_, -1 when none
    int actions_ = 0;
    bool wakePending_ = false;
    std::function<void()> wake_;
    std::atomic<int64_t> coalesced_{0}, dropped_{0}, wakes_{0};
};

} // namespace sonoquill::remote

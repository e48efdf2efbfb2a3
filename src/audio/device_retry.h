#pragma once
// When the output device's worker looks for a device again. A machine with
// no sound device at all (a server in a rack) would otherwise be asked every
// 2 s for as long as the program runs: while none has been found the waits
// double from 2 s up to a minute. After a device was lost (a sound server
// restarting, a USB device re-plugged) the tries stay quick for half a
// minute before they back off; a device the system reports as added makes
// them quick again.
//
// Threads: one owner (the device worker). No clock of its own: the caller
// adds the waits to its own.
#include <chrono>

namespace sonoquill {

class DeviceRetry {
public:
    using ms = std::chrono::milliseconds;
    struct Timing {
        ms first{2000};
        ms longest{60000};
        ms quickFor{30000}; // after a loss or an added device
    };
    DeviceRetry() : DeviceRetry(Timing{}) {}
    explicit DeviceRetry(Timing timing);

    // A try found no device: how long to wait before the next one.
    ms failed();
    // A device opened; should it go, the search starts quick.
    void found();
    // The device went away: quick tries for a while, then backing off.
    void lost();
    // The system reports a new device: quick tries again.
    void deviceAdded() { lost(); }

    const Timing& timing() const { return t_; }

private:
    Timing t_;
    ms next_;
    int quickLeft_ = 0; // tries at `first` before the waits grow
};

} // namespace sonoquill

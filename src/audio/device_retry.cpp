/*
 * Turns failed device searches into waits: after a loss, quickFor/first tries wait first, then the
 * waits double up to longest.
 */
#include "audio/device_retry.h"

#include <algorithm>

namespace sonoquill {

DeviceRetry::DeviceRetry(Timing timing) : t_(timing), next_(timing.first) {}

DeviceRetry::ms DeviceRetry::failed() {
    if (quickLeft_ > 0) {
        --quickLeft_;
        return t_.first;
    }
    const ms wait = next_;
    next_ = std::min(next_ * 2, t_.longest);
    return wait;
}

void DeviceRetry::found() {
    next_ = t_.first;
    quickLeft_ = 0;
}

void DeviceRetry::lost() {
    next_ = t_.first;
    // With the defaults, 30000/2000 gives 15 quick tries; the max keeps a zero first from dividing
    // by zero.
    quickLeft_ = int(t_.quickFor / std::max(t_.first, ms(1)));
}

} // namespace sonoquill

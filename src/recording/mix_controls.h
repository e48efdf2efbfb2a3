#pragma once
// What the main window keeps for its mix capture items: the clock that shows
// a running capture and watches it.
#include "platform/timer.h"

namespace sonoquill {

struct MixCaptureUi {
    explicit MixCaptureUi(Scheduler& s) : clock(s, "TimerMitschnitt", 500, Timer::Mode::Off) {}
    Timer clock;
};

} // namespace sonoquill

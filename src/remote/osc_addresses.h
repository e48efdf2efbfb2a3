#pragma once
// The OSC address table: what a received message asks for. Numbers may come
// as f, d, i or h and are rounded and clamped to the control's range; NaN
// and infinities are refused. A press takes no argument; a press whose first
// argument is the number 0 is a button's release and does nothing (touch
// surfaces send 1 on press and 0 on release).
#include "remote/remote_command.h"

#include <lo/lo_lowlevel.h>
#include <string_view>

namespace sonoquill::remote {

struct OscRequest {
    enum class Kind { Value, Press, Release, Unknown, BadArguments } kind = Kind::Unknown;
    Control control = Control::Atmo;
    int value = 0;
    Action action = Action::Start;
};

OscRequest parseOsc(std::string_view path, const char* types, lo_arg** argv, int argc);

} // namespace sonoquill::remote

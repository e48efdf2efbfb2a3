#pragma once
// What each controller shows, and so what it has to be told. A controller
// shows what it was told last, or the value it sent itself: a fader moved by
// the hand is not sent back its own value (a motorised fader would fight the
// hand), but where the slider did not follow (refused, clamped) or moved on,
// and on every other controller mapped to the same control, the slider's
// value is sent. Kept per controller (stable input port name); UI thread.
#include "remote/midi_map.h"
#include "remote/remote_state.h"

#include <QString>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace sonoquill::remote {

class MidiFeedback {
public:
    // `now`: the state the controllers are taken to show at the start.
    explicit MidiFeedback(const RemoteState& now) : last_(now) {}

    // The controller on `port` set `control` to `value` (slider units).
    void shown(const QString& port, Control control, int value);

    // The messages that bring every mapped controller with feedback on to
    // `now`; afterwards each is taken to show `now`. A controller seen for
    // the first time is taken to show the state of the call before.
    std::vector<std::pair<QString, std::vector<uint8_t>>> update(const MidiMap& map, const RemoteState& now);

private:
    RemoteState& of(const QString& port);

    RemoteState last_;
    std::map<QString, RemoteState> shown_;
};

} // namespace sonoquill::remote

#pragma once
// libshout reports every refused source login as one code, "Login failed",
// whether the password was wrong (never worth a retry) or another source
// holds the mount (worth waiting for). Asking the server once more, by hand,
// shows which: Icecast answers 401 for the credentials and 403 with its
// reason ("Mountpoint in use") for a mount. The question ends before any
// audio is sent, so it never takes the mount.
//
// Threads: any; askWhyRefused() blocks for at most `timeoutMs`.
#include "stream/reconnect_policy.h"
#include "stream/stream_target.h"

#include <QByteArray>

#include <string>

namespace sonoquill {

// What the start of the server's answer to a source login says.
StreamFailure classifyRefusal(const QByteArray& answer);

// Asks over plain HTTP (an icecasts:// server is not asked: its refusal
// counts as wrong credentials).
StreamFailure askWhyRefused(const StreamTarget& target, const std::string& password, int timeoutMs);

} // namespace sonoquill

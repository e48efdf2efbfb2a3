#pragma once
// The composer without a window and without a display, in real time: for a
// machine in a rack that streams the piece (--headless --stream URL).
#include "app/remote_cli.h"
#include "audio/sound_player.h"
#include "platform/platform.h"

#include <QCommandLineParser>

#include <optional>

namespace sonoquill {

// Runs until SIGTERM, SIGINT or SIGHUP when --headless was given and gives
// the exit code (0 after a signal, 1 when the server refused the stream for
// good, 2 for bad options or an OSC server that cannot start); nullopt to
// start the window. OSC and MIDI steer it as they steer the window.
std::optional<int> runHeadlessIfRequested(const QCommandLineParser& cli, const Paths& paths,
                                          const PlayerOptions& playerOptions, const RemoteOptions& remote);

} // namespace sonoquill

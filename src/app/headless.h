#pragma once
// The composer without a window and without a display, in real time: for a
// machine in a rack that streams the piece (--headless --stream URL).
#include "audio/sound_player.h"
#include "platform/platform.h"

#include <QCommandLineParser>

#include <optional>

namespace sonoquill {

// Runs until SIGTERM, SIGINT or SIGHUP when --headless was given and gives
// the exit code (0 after a signal, 1 when the server refused the stream for
// good, 2 for bad options); nullopt to start the window.
std::optional<int> runHeadlessIfRequested(const QCommandLineParser& cli, const Paths& paths,
                                          const PlayerOptions& playerOptions);

} // namespace sonoquill

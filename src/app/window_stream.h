#pragma once
// The window's --stream URL: checked with the other options before anything
// starts (the same rules as headless: the password only from
// SONOQUILL_STREAM_PASSWORD or --stream-password-file), and on the air as soon
// as the window is up, through the same controls as File > "Senden starten".
// Ctrl+B ends it as usual.
#include "stream/live_stream.h"

#include <QCommandLineParser>

#include <optional>

namespace sonoquill {

class main;

// The stream the window's command line asks for into `out`; nullopt to go
// on, else the exit code after one line on standard error.
std::optional<int> readWindowStream(const QCommandLineParser& cli, std::optional<LiveStreamOptions>* out);

// Goes on the air from the window's stream controls.
void startWindowStream(main& window, const LiveStreamOptions& options);

} // namespace sonoquill

#pragma once
// The live stream's command-line options: where to send (--stream URL), the
// password (only from SONOQUILL_STREAM_PASSWORD or --stream-password-file,
// never from an argument, which every user could read in the process list),
// and the encoding.
#include "stream/live_stream.h"
#include "stream/stream_settings.h"

#include <QCommandLineParser>
#include <QProcessEnvironment>

#include <optional>

namespace sonoquill {

void addStreamOptions(QCommandLineParser& cli);

// True when the command line asks for --headless (call before the
// QApplication exists: the run needs no display).
bool headlessRequested(int argc, char** argv);

// The stream the options describe, or nothing with one line saying what is
// wrong. `env` is where the password variable is looked up.
std::optional<LiveStreamOptions> streamFromCommandLine(const QCommandLineParser& cli, const QProcessEnvironment& env,
                                                       QString* why);

// The window's --stream: the same rules as headless for the address and the
// password; format, bit rate, quality, name, description and genre not given
// on the command line are taken from what the "Senden…" dialog remembers.
std::optional<LiveStreamOptions> windowStreamFromCommandLine(const QCommandLineParser& cli,
                                                             const QProcessEnvironment& env,
                                                             const StreamSettings& dialog, QString* why);

// The password in a file: its first line. Empty with a reason when the file
// cannot be read or is empty.
std::optional<std::string> readPasswordFile(const QString& path, QString* why);

} // namespace sonoquill

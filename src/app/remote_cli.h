#pragma once
// The command line of outside control: --osc PORT and --osc-listen ADDRESS.
#include <QString>
#include <optional>

class QCommandLineParser;

namespace sonoquill {

class main;
class LogSink;

struct RemoteOptions {
    int oscPort = -1; // -1: no OSC server
    QString oscListen = QStringLiteral("127.0.0.1");
    bool midi = false; // open the MIDI input "Sonoquill" at once
};

void addRemoteOptions(QCommandLineParser& cli);
// The options, or nullopt after one line on stderr for a bad value.
std::optional<RemoteOptions> parseRemoteOptions(const QCommandLineParser& cli);
// Adds "MIDI…" to the File menu and starts what the options ask for on the
// opened window; false after one line on stderr when a server cannot start.
bool startRemote(const RemoteOptions& options, main& w, LogSink& log);

} // namespace sonoquill

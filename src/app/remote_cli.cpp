/*
 * Reads the OSC and MIDI command-line options and starts outside control on the window.
 * addRemoteOptions declares the options, and parseRemoteOptions checks them into a RemoteOptions,
 * writing one stderr line on a bad value. startRemote then adds "MIDI…" and "OSC…" to the File
 * menu and starts the MIDI input and the OSC server as asked. Each MIDI start looks for a
 * MidiRemote child of the window first, so the menu and the command line share one instance.
 */
#include "app/remote_cli.h"

#include "engine/main_window.h"
#include "platform/log.h"
#include "remote/midi_dialog.h"
#include "remote/midi_remote.h"
#include "remote/osc_dialog.h"
#include "remote/osc_remote.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSettings>

#include <QCommandLineParser>
#include <QTextStream>
#include <arpa/inet.h>

namespace sonoquill {

namespace {
bool numericAddress(const QString& text) {
    const std::string s = text.toStdString();
    unsigned char buffer[16];
    return inet_pton(AF_INET, s.c_str(), buffer) == 1 || inet_pton(AF_INET6, s.c_str(), buffer) == 1;
}
} // namespace

void addRemoteOptions(QCommandLineParser& cli) {
    cli.addOption({"osc",
                   "Listen for OSC messages on UDP port PORT (1 to 65535; 0 picks a free port and logs it). Only "
                   "this computer can reach it unless --osc-listen says otherwise.",
                   "PORT"});
    cli.addOption({"osc-listen",
                   "Numeric IP address the OSC server listens on (default 127.0.0.1). Another address lets every "
                   "computer that reaches it start, stop and quit the program.",
                   "ADDRESS"});
    cli.addOption({"midi",
                   "Open the MIDI input \"Sonoquill\" and the inputs picked in \"MIDI…\" at start (ALSA sequencer, "
                   "else JACK)."});
}

// The port is trimmed before parsing: " 9000 " gives 9000, "70000" or "abc" is refused, and 0 is
// accepted. --osc-listen without --osc is refused before its address is checked.
std::optional<RemoteOptions> parseRemoteOptions(const QCommandLineParser& cli) {
    RemoteOptions o;
    if (cli.isSet("osc")) {
        bool ok = false;
        const int port = cli.value("osc").trimmed().toInt(&ok);
        if (!ok || port < 0 || port > 65535) {
            QTextStream(stderr) << "error: --osc must be a UDP port from 0 to 65535, not \"" << cli.value("osc") << "\""
                                << Qt::endl;
            return std::nullopt;
        }
        o.oscPort = port;
    }
    if (cli.isSet("osc-listen")) {
        if (!cli.isSet("osc")) {
            QTextStream(stderr) << "error: --osc-listen needs --osc PORT" << Qt::endl;
            return std::nullopt;
        }
        const QString address = cli.value("osc-listen").trimmed();
        if (!numericAddress(address)) {
            QTextStream(stderr) << "error: --osc-listen must be a numeric IP address, not \"" << address << "\""
                                << Qt::endl;
            return std::nullopt;
        }
        o.oscListen = address;
    }
    o.midi = cli.isSet("midi");
    return o;
}

namespace {

// Each call makes a new QSettings in the user's native store under the same organisation and
// application names, so all callers read and write the same settings.
std::unique_ptr<QSettings> userSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Sonoquill", "Sonoquill");
}

// An existing MidiRemote child of the window is reused, so starting from the command line and then
// from the menu does not open a second input.
remote::MidiRemote* startMidi(main& w, LogSink& log, QString* why) {
    if (auto* running = w.findChild<remote::MidiRemote*>()) return running;
    return remote::MidiRemote::start(w, log, userSettings(), why);
}

void addOscItem(main& w, LogSink& log) {
    QMenu* file = w.FileMenu();
    if (!file) return;
    // The item is appended to the end of File; startRemote adds MIDI first, so "MIDI…" (after a
    // separator) comes before "OSC…".
    QAction* item = file->addAction(QString::fromUtf8("OSC…"));
    item->setObjectName("OscItem");
    item->setMenuRole(QAction::NoRole);
    QObject::connect(item, &QAction::triggered, &w, [&w, &log] {
        // The settings are released from the unique_ptr and reparented to the dialog, so they live
        // as long as the dialog and are deleted with it on close.
        auto* settings = userSettings().release();
        auto* dialog = new remote::OscDialog(w, log, *settings, &w);
        settings->setParent(dialog);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
}

void addMidiItem(main& w, LogSink& log) {
    QMenu* file = w.FileMenu();
    if (!file) return;
    file->addSeparator();
    QAction* item = file->addAction(QString::fromUtf8("MIDI…"));
    item->setObjectName("MidiItem");
    item->setMenuRole(QAction::NoRole);
    // MIDI is started on demand; if it fails, the reason is shown in a message dialog instead of
    // on stderr, and the program keeps running.
    QObject::connect(item, &QAction::triggered, &w, [&w, &log] {
        QString why;
        remote::MidiRemote* midi = startMidi(w, log, &why);
        if (!midi) {
            w.platform().dialogs.message(
                QCoreApplication::translate("Sonoquill", "MIDI ist nicht verfügbar: %1").arg(why));
            return;
        }
        auto* dialog = new remote::MidiDialog(*midi, &w);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
}

} // namespace

// The menu items are added whether or not any option is set. A MIDI failure asked for by --midi
// ends the start with false before OSC is tried.
bool startRemote(const RemoteOptions& options, main& w, LogSink& log) {
    addMidiItem(w, log);
    addOscItem(w, log);
    QString why;
    if (options.midi && !startMidi(w, log, &why)) {
        QTextStream(stderr) << "error: MIDI: " << why << Qt::endl;
        return false;
    }
    // oscPort is negative only when --osc was not given; then the saved settings decide, and a
    // failure only goes to the log instead of ending the program.
    if (options.oscPort < 0) {
        // The window's own setting, when it is on; a port taken is said in the log only.
        if (!remote::applyOscSettings(w, log, *userSettings(), &why)) log.line("OSC: " + why);
        return true;
    }
    if (!remote::OscRemote::start(w, log, options.oscListen, options.oscPort, &why)) {
        QTextStream(stderr) << "error: OSC: " << why << Qt::endl;
        return false;
    }
    return true;
}

} // namespace sonoquill

// Start-up of the program.
#include "app/app.h"
#include "app/file_types.h"
#include "app/library_memory.h"
#include "app/look.h"
#include "app/mpris.h"
#include "app/remote_cli.h"
#include "app/render.h"
#include "app/render_cli.h"
#include "app/signals.h"
#include "app/start_library.h"
#include "audio/sound_player.h"
#include "engine/main_window.h"
#include "platform/frame_pacer.h"
#include "platform/locations.h"
#include "platform/platform.h"
#include "platform/sleep_inhibitor.h"
#include "recording/awake_recorder.h"
#include "recording/mix_capture.h"
#include "recording/sdl_recorder.h"
#include "ui/accessibility.h"
#include "ui/fit_to_screen.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScreen>
#include <QStyleFactory>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <random>

using namespace sonoquill;

namespace {

// --help and --version only print: like a render they must work with no display.
bool onlyPrints(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"-h", "--help", "--help-all", "-?", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread exists and before SDL could install its own.
    keepSdlAwayFromSignals();
    catchTerminationSignals();
    // An offline render needs no display, nor does printing the help.
    if (renderRequested(argc, argv) || checkRequested(argc, argv) || infoRequested(argc, argv) ||
        onlyPrints(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // High-resolution displays need nothing from us: Qt 6 always scales by the
    // screen's device pixel ratio. Qt also wants its application object before
    // a palette can be set, so App (a QApplication) is made first. A scale
    // factor below 1 is not Qt's to apply (it cannot paint below a ratio of
    // 1); the window's screen fit applies it instead.
    const double zoom = ScreenFit::takeDownScaleFromEnvironment();
    installAccessibility();
    // On X11, Qt paints into memory it shares with the server, and before it
    // paints again over a region the server may still be reading, it waits
    // for a round trip to the server. The window's steady repaints are the
    // cursor's few hundred pixels, 40-60 times a second: sending those pixels
    // over the connection costs less than the round trip and the two thread
    // wake-ups each paint would bring. A full-window paint (showing, resizing)
    // is rare. A setting of the variable in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    App app(argc, argv);
    QApplication::setApplicationName("Sonoquill");
    QApplication::setApplicationVersion("2.1.0");
    // Ties the window to its desktop entry (icon and name in docks and task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral(SONOQUILL_APP_ID));
    // Dark-mode support: our own dark palette, the same on light and dark desktops.
    applyLook(app);
    FileTypes1 fileTypes;
    fileTypes.registerTypes();
    app.Constructor();
    app.registerMenuHandlers();

    QCommandLineParser cli;
    cli.setApplicationDescription("Sonoquill turns a library of short samples into a piece that plays by itself.");
    cli.addHelpOption();
    cli.addVersionOption();
    QCommandLineOption library("library",
                               "Folder that holds the sample library \"Sounds\" (or \"Sounds\" itself). Default: the "
                               "folder chosen in the window, else \"Sounds\" beside the program, else the installed "
                               "example library.",
                               "DIR");
    cli.addOption(library);
    cli.addOption({"check-library",
                   "Check every sample of the library in DIR (as --library), print the report and exit: 0 when every "
                   "bank has a playable sample and no file failed, 1 otherwise.",
                   "DIR"});
    QCommandLineOption screenshot("screenshot", "Write a picture of the window to FILE after MS milliseconds and quit.",
                                  "FILE");
    QCommandLineOption after("after", "Milliseconds before --screenshot is taken (default 300).", "MS", "300");
    QCommandLineOption autostart("autostart", "Press Start right after opening.");
    cli.addOption(screenshot);
    cli.addOption(after);
    cli.addOption(autostart);
    QCommandLineOption keepMinutes("keep-minutes",
                                   "Minutes of the output kept in memory for \"Letzte Minuten sichern\", 0 to 60 "
                                   "(0 turns it off; default 10).",
                                   "N", "10");
    cli.addOption(keepMinutes);
    QCommandLineOption unpaced("unpaced",
                               "Paint after every cursor move instead of once per display frame (for measurements).");
    cli.addOption(unpaced);
    QCommandLineOption cacheMb("cache-mb",
                               "Memory for decoded samples in MiB (default 512); samples not sounding are let go "
                               "beyond it and decoded again when drawn.",
                               "N");
    cli.addOption(cacheMb);
    addRenderOptions(cli); // its --tempo also sets the window's tempo slider
    addRemoteOptions(cli);
    cli.process(app);
    const auto remote = parseRemoteOptions(cli);
    if (!remote) return 2;

    if (auto rc = runCheckIfRequested(cli)) return *rc;

    // The same binary runs from its build folder and from any prefix: data
    // beside it, else in ../share/sonoquill.
    const QString appDir = QCoreApplication::applicationDirPath();
    SettingsLibraryMemory memory;
    const StartLibrary start = startLibrary(
        cli.isSet(library) ? std::optional<QString>(cli.value(library)) : std::nullopt, memory.recalled(), appDir);
    if (start.missing && cli.isSet("render")) {
        QTextStream(stderr) << "error: the library folder " << start.named << " does not exist" << Qt::endl;
        return 2;
    }
    const auto& choice = start.choice;
    const QString sounds = QFileInfo(choice.sounds).absoluteFilePath();
    Paths paths{locations::dataDir(appDir) + "/resources", QFileInfo(sounds).absolutePath(), sounds};

    if (auto rc = runRenderIfRequested(cli, paths)) return *rc;

    bool keepOk = false;
    const int keep = cli.value(keepMinutes).trimmed().toInt(&keepOk);
    if (!keepOk || keep < 0 || keep > 60) {
        fprintf(stderr, "error: --keep-minutes must be a whole number from 0 to 60, not \"%s\"\n",
                qPrintable(cli.value(keepMinutes)));
        return 2;
    }

    SystemLog log;
    QtScheduler scheduler;
    SeededRandom random(std::random_device{}());
    SystemClock clock;
    ProcessRunner shell;
    QtDialogs dialogs;
    DesktopUrlOpener urls;
    PlayerOptions playerOptions;
    playerOptions.keepSeconds = keep * 60;
    if (cli.isSet(cacheMb)) {
        const auto mb = parseCacheMb(cli.value(cacheMb));
        if (!mb) {
            QTextStream(stderr) << "error: --cache-mb must be a whole number of MiB from 16 to 1048576" << Qt::endl;
            return 2;
        }
        playerOptions.cacheBytes = *mb << 20;
    }
    auto audio = SoundPlayer::createWithDevice(log, playerOptions);
    // A running recording keeps the computer awake.
    SleepInhibitor awake(log);
    // The recorder the record button uses keeps the computer awake while it
    // records; other captures reach the same lock through the platform.
    auto makeRecorder = [&log, &awake]() -> std::unique_ptr<OsRecorder> {
        return std::make_unique<AwakeRecorder>(SdlRecorder::create(&log), awake);
    };
    MixCapture mixCapture(audio->masterTap(), log, clock);
    Platform platform{scheduler, random, clock, shell, dialogs, urls, log, *audio, paths, makeRecorder, &awake};
    platform.mixCapture = &mixCapture;

    auto* w = new sonoquill::main(platform);
    app.setLibraryMemory(&memory, QFileInfo(locations::exampleLibrary(appDir)).absoluteFilePath());
    app.attach(platform, *w);
    // Media keys and the desktop's player controls; the window owns it.
    new MprisService(*w, QDBusConnection::sessionBus(), log, QStringLiteral(SONOQUILL_APP_ID));
    w->setAttribute(Qt::WA_DeleteOnClose);
    // The main window is the program: when it has closed, an open device or
    // manual window must not keep the program running on its own.
    QObject::connect(w, &QObject::destroyed, &app, [] { QCoreApplication::quit(); });
    w->open();
    if (!startRemote(*remote, *w, log)) {
        delete w;
        return 2;
    }
    if (cli.isSet("tempo")) {
        if (const auto tempo = parseTempo(cli.value("tempo"))) w->SliderTempo->setValue(*tempo);
    }
    if (!cli.isSet(unpaced)) new FramePacer(w); // owned by the window
    // The whole window stays on the screen: scaled down as a whole where the
    // screen is smaller than it, centred in the screen's available area.
    auto* fit = new ScreenFit(*w, zoom);
    fit->centre();
    w->show();
    fit->refit();
    tellMissingLibrary(start, w, dialogs, log);
    // SIGTERM, SIGINT and SIGHUP end the program as Quit does: the close
    // query finishes a running recording, then the event loop ends with 0.
    SignalNotifier* quitOnSignal = quitOnTerminationSignals(w, log);
    if (cli.isSet(autostart)) w->pbStart->click();
    if (cli.isSet(screenshot)) {
        const QString file = cli.value(screenshot);
        QTimer::singleShot(cli.value(after).toInt(), w, [w, file] {
            w->grab().save(file);
            QApplication::exit(0);
        });
    }
    QPointer<sonoquill::main> window(w);
    const int rc = app.exec();
    // Leaving by QApplication::exit (the screenshot timer) keeps the window
    // alive; end it here, while the player, the log and the timers it uses
    // still exist, so a running recording is finished and its sounds let go.
    delete quitOnSignal;
    delete window.data();
    return rc;
}

// Start-up of the program: read the command line, then either run what needs
// no window (a render, a library check, --help) or bring up the desktop world
// and the window, run until Quit, and take everything down in order.
#include "app/app.h"
#include "app/command_line.h"
#include "app/file_types.h"
#include "app/headless.h"
#include "app/language.h"
#include "app/library_memory.h"
#include "app/look.h"
#include "app/mpris.h"
#include "app/remote_cli.h"
#include "app/render.h"
#include "app/render_cli.h"
#include "app/signals.h"
#include "app/start_library.h"
#include "app/stream_cli.h"
#include "app/ui_watch.h"
#include "app/window_stream.h"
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
#include "ui/stream_controls.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <memory>
#include <random>

using namespace sonoquill;

namespace {

QStringList argumentsOf(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return args;
}

int refuse(const QString& why) {
    QTextStream(stderr) << "error: " << why << Qt::endl;
    return 2;
}

// What must be settled before Qt's application object exists; returns the
// window's down-scale, taken from the environment.
double prepareForQt(bool windowless) {
    // A render, a check or the help need no display.
    if (windowless) qputenv("QT_QPA_PLATFORM", "offscreen");
    // High-resolution displays need nothing from us: Qt 6 always scales by the
    // screen's device pixel ratio. A scale factor below 1 is not Qt's to apply
    // (it cannot paint below a ratio of 1); the window's screen fit applies it.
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
    return zoom;
}

// The program's names, look and file types, and the App object's own start.
void introduce(App& app) {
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
}

// The real outside world of the window: Qt's timers, the sound device, the
// desktop's dialogs, browser and sleep lock, the recorders.
struct DesktopWorld {
    DesktopWorld(const PlayerOptions& playerOptions, const Paths& paths)
        : random(std::random_device{}()), audio(SoundPlayer::createWithDevice(log, playerOptions)), awake(log),
          mixCapture(audio->masterTap(), log, clock), platform{scheduler, random, clock, shell,          dialogs, urls,
                                                               log,       *audio, paths, makeRecorder(), &awake} {
        platform.mixCapture = &mixCapture;
    }
    // The recorder the record button uses keeps the computer awake while it
    // records; other captures reach the same lock through the platform.
    std::function<std::unique_ptr<OsRecorder>()> makeRecorder() {
        return [this]() -> std::unique_ptr<OsRecorder> {
            return std::make_unique<AwakeRecorder>(SdlRecorder::create(&log), awake);
        };
    }
    SystemLog log;
    QtScheduler scheduler;
    SeededRandom random;
    SystemClock clock;
    ProcessRunner shell;
    QtDialogs dialogs;
    DesktopUrlOpener urls;
    std::unique_ptr<SoundPlayer> audio;
    SleepInhibitor awake; // a running recording keeps the computer awake
    MixCapture mixCapture;
    Platform platform;
};

PlayerOptions playerOptionsFrom(const QCommandLineParser& cli) {
    PlayerOptions options;
    options.keepSeconds = keepMinutes(cli) * 60;
    if (cli.isSet("cache-mb")) options.cacheBytes = *parseCacheMb(cli.value("cache-mb")) << 20;
    return options;
}

// Makes the window and what hangs on it (menus, media keys, frame pacing),
// and shows it fitted to the screen.
sonoquill::main* showWindow(App& app, DesktopWorld& world, SettingsLibraryMemory& memory, Language& language,
                            const QString& appDir, const QCommandLineParser& cli, double zoom) {
    auto* w = new sonoquill::main(world.platform);
    app.setLibraryMemory(&memory, QFileInfo(locations::exampleLibrary(appDir)).absoluteFilePath());
    app.attach(world.platform, *w);
    language.addMenu(w->HilfeMenu());
    // Media keys and the desktop's player controls; the window owns it.
    new MprisService(*w, QDBusConnection::sessionBus(), world.log, QStringLiteral(SONOQUILL_APP_ID));
    new StreamControls(*w, world.audio->masterTap(), world.log, world.dialogs); // File > "Senden…"
    w->setAttribute(Qt::WA_DeleteOnClose);
    // The main window is the program: when it has closed, an open device or
    // manual window must not keep the program running on its own.
    QObject::connect(w, &QObject::destroyed, &app, [] { QCoreApplication::quit(); });
    w->open();
    if (cli.isSet("tempo")) w->SliderTempo->setValue(*parseTempo(cli.value("tempo")));
    if (!cli.isSet("unpaced")) new FramePacer(w); // owned by the window
    // The whole window stays on the screen: scaled down as a whole where the
    // screen is smaller than it, centred in the screen's available area.
    auto* fit = new ScreenFit(*w, zoom);
    fit->centre();
    w->show();
    fit->refit();
    return w;
}

// --autostart and --screenshot.
void followCommandLine(sonoquill::main* w, const QCommandLineParser& cli) {
    if (cli.isSet("autostart")) w->pbStart->click();
    if (!cli.isSet("screenshot")) return;
    QTimer::singleShot(cli.value("after").toInt(), w, [w, file = cli.value("screenshot")] {
        w->grab().save(file);
        QApplication::exit(0);
    });
}

int runWindow(App& app, const QCommandLineParser& cli, const RemoteOptions& remote, Language& language,
              const StartLibrary& start, const Paths& paths, double zoom) {
    const QString appDir = QCoreApplication::applicationDirPath();
    std::optional<LiveStreamOptions> stream;
    if (auto rc = readWindowStream(cli, &stream)) return *rc;
    SettingsLibraryMemory memory;
    DesktopWorld world(playerOptionsFrom(cli), paths);
    std::unique_ptr<UiWatch> uiWatch(cli.isSet("ui-watch") ? new UiWatch(world.log) : nullptr);
    sonoquill::main* w = showWindow(app, world, memory, language, appDir, cli, zoom);
    // OSC and MIDI, when asked for: a server that cannot start ends the program.
    if (!startRemote(remote, *w, world.log)) {
        delete w;
        return 2;
    }
    if (stream) startWindowStream(*w, *stream); // --stream: on the air at once
    tellMissingLibrary(start, w, world.dialogs, world.log);
    // SIGTERM, SIGINT and SIGHUP end the program as Quit does: the close
    // query finishes a running recording, then the event loop ends with 0.
    std::unique_ptr<SignalNotifier> quitOnSignal(quitOnTerminationSignals(w, world.log));
    followCommandLine(w, cli);
    QPointer<sonoquill::main> window(w);
    const int rc = app.exec();
    // Leaving by QApplication::exit (the screenshot timer) keeps the window
    // alive; end it here, while the player, the log and the timers it uses
    // still exist, so a running recording is finished and its sounds let go.
    quitOnSignal.reset();
    delete window.data();
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread exists and before SDL could install its own.
    keepSdlAwayFromSignals();
    catchTerminationSignals();

    QCommandLineParser cli;
    describeOptions(cli);
    if (const auto why = readCommandLine(cli, argumentsOf(argc, argv))) return refuse(*why);
    const auto remote = parseRemoteOptions(cli); // says what is wrong itself
    if (!remote) return 2;
    const bool windowless = runsWithoutWindow(cli);
    if (!windowless && !displayAvailable()) return refuse(noDisplayError());
    const double zoom = prepareForQt(windowless);

    // Qt wants its application object before a palette can be set, so App
    // (a QApplication) is made first.
    App app(argc, argv);
    introduce(app);
    cli.process(app); // --help and --version print and exit here
    Language language;
    if (auto rc = language.applyFromCommandLine(cli)) return *rc;

    if (auto rc = runCheckIfRequested(cli)) return *rc;
    // The same binary runs from its build folder and from any prefix: data
    // beside it, else in ../share/sonoquill.
    const QString appDir = QCoreApplication::applicationDirPath();
    const StartLibrary start =
        startLibrary(cli.isSet("library") ? std::optional<QString>(cli.value("library")) : std::nullopt,
                     SettingsLibraryMemory().recalled(), appDir);
    if (start.missing && cli.isSet("render")) return refuse("the library folder " + start.named + " does not exist");
    const QString sounds = QFileInfo(start.choice.sounds).absoluteFilePath();
    const Paths paths{locations::dataDir(appDir) + "/resources", QFileInfo(sounds).absolutePath(), sounds};
    if (auto rc = runRenderIfRequested(cli, paths)) return *rc;
    if (auto rc = runHeadlessIfRequested(cli, paths, playerOptionsFrom(cli), *remote)) return *rc;
    return runWindow(app, cli, *remote, language, start, paths, zoom);
}

// Start-up of the program.
#include "app/app.h"
#include "app/file_types.h"
#include "app/look.h"
#include "app/render.h"
#include "app/render_cli.h"
#include "audio/sound_player.h"
#include "engine/main_window.h"
#include "platform/frame_pacer.h"
#include "platform/platform.h"
#include "recording/sdl_recorder.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <random>

using namespace sonoquill;

int main(int argc, char** argv) {
    // An offline render needs no display.
    if (renderRequested(argc, argv)) qputenv("QT_QPA_PLATFORM", "offscreen");
    // High-resolution displays need nothing from us: Qt 6 always scales by the
    // screen's device pixel ratio. Qt also wants its application object before
    // a palette can be set, so App (a QApplication) is made first.
    App app(argc, argv);
    QApplication::setApplicationName("Sonoquill");
    QApplication::setApplicationVersion("2.1.0");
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
                               "Folder that holds the sample library \"Sounds\" (default: beside the program).", "DIR");
    cli.addOption(library);
    QCommandLineOption screenshot("screenshot", "Write a picture of the window to FILE after MS milliseconds and quit.",
                                  "FILE");
    QCommandLineOption after("after", "Milliseconds before --screenshot is taken (default 300).", "MS", "300");
    QCommandLineOption autostart("autostart", "Press Start right after opening.");
    cli.addOption(screenshot);
    cli.addOption(after);
    cli.addOption(autostart);
    QCommandLineOption unpaced("unpaced",
                               "Paint after every cursor move instead of once per display frame (for measurements).");
    cli.addOption(unpaced);
    addRenderOptions(cli); // its --tempo also sets the window's tempo slider
    cli.process(app);

    const QString appDir = QCoreApplication::applicationDirPath();
    Paths paths{appDir + "/resources", cli.isSet(library) ? cli.value(library) : appDir};

    if (auto rc = runRenderIfRequested(cli, paths.resources, paths.libraryBase)) return *rc;

    SystemLog log;
    QtScheduler scheduler;
    SeededRandom random(std::random_device{}());
    SystemClock clock;
    ProcessRunner shell;
    QtDialogs dialogs;
    DesktopUrlOpener urls;
    auto audio = SoundPlayer::createWithDevice(log);
    Platform platform{scheduler, random, clock,  shell, dialogs,
                      urls,      log,    *audio, paths, [&log] { return SdlRecorder::create(&log); }};

    auto* w = new sonoquill::main(platform);
    app.attach(platform, *w);
    w->setAttribute(Qt::WA_DeleteOnClose);
    // The main window is the program: when it has closed, an open device or
    // manual window must not keep the program running on its own.
    QObject::connect(w, &QObject::destroyed, &app, [] { QCoreApplication::quit(); });
    w->open();
    if (cli.isSet("tempo")) {
        if (const auto tempo = parseTempo(cli.value("tempo"))) w->SliderTempo->setValue(*tempo);
    }
    if (!cli.isSet(unpaced)) new FramePacer(w); // owned by the window
    if (QScreen* s = QGuiApplication::primaryScreen())
        w->move(s->availableGeometry().center() - QPoint(w->width() / 2, w->height() / 2));
    w->show();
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
    delete window.data();
    return rc;
}

/*
 * Registers the program's command-line options, parses and checks them, and answers start-up
 * questions: whether a window is needed, whether a display exists and how many minutes of output
 * to keep. describeOptions has to register the options on the parser before readCommandLine
 * parses, because Qt's parser rejects options it does not know. readCommandLine then runs
 * checkValues, which returns the message for the first bad value or nothing. keepMinutes relies on
 * that check having passed.
 */
#include "app/command_line.h"

#include "app/language.h"
#include "app/remote_cli.h"
#include "app/render.h"
#include "app/render_cli.h"
#include "app/stream_cli.h"
#include "app/ui_watch.h"

namespace sonoquill {

namespace {

// Options that only mean something to a render (the seed to a headless run too).
const char* const kRenderOnly[] = {"duration", "seed", "format", "stems"};
// Only --seed escapes the render-only rule, and only next to --headless; every other option in
// kRenderOnly without --render is an error.
bool goesWithoutRender(const QCommandLineParser& cli, const QString& option) {
    return option == "seed" && cli.isSet("headless");
}

std::optional<QString> checkValues(const QCommandLineParser& cli) {
    bool ok = false;
    // The value is trimmed before toInt, so " 5 " reads as 5; "abc", "-1" and "61" all fail, while
    // 0 and 60 pass.
    const int keep = cli.value("keep-minutes").trimmed().toInt(&ok);
    if (!ok || keep < 0 || keep > 60)
        return QString("--keep-minutes must be a whole number from 0 to 60, not \"%1\"").arg(cli.value("keep-minutes"));
    // --cache-mb is checked only when given, but the tempo value is checked whether or not the
    // option is set.
    if (cli.isSet("cache-mb") && !parseCacheMb(cli.value("cache-mb")))
        return QString("--cache-mb must be a whole number of MiB from 16 to 1048576");
    if (!parseTempo(cli.value("tempo")))
        return QString("tempo must be a whole number from 10 to 100, not \"%1\"").arg(cli.value("tempo"));
    // --after defaults to "300", so when it is absent it still parses; there is no upper bound.
    const int after = cli.value("after").trimmed().toInt(&ok);
    if (!ok || after < 0)
        return QString("--after must be a whole number of milliseconds, not \"%1\"").arg(cli.value("after"));
    // The first render-only option found set without --render ends the check, e.g. a lone --stems
    // gives "--stems goes with --render FILE".
    if (!cli.isSet("render"))
        for (const char* option : kRenderOnly)
            if (cli.isSet(option) && !goesWithoutRender(cli, option))
                return QString("--%1 goes with --render FILE").arg(option);
    return std::nullopt;
}

} // namespace

void describeOptions(QCommandLineParser& cli) {
    cli.setApplicationDescription("Sonoquill turns a library of short samples into a piece that plays by itself.");
    cli.addHelpOption();
    cli.addVersionOption();
    cli.addOption({"library",
                   "Folder that holds the sample library \"Sounds\" (or \"Sounds\" itself). Default: the folder chosen "
                   "in the window, else \"Sounds\" beside the program, else the installed example library.",
                   "DIR"});
    cli.addOption({"check-library",
                   "Check every sample of the library in DIR (as --library), print the report and exit: 0 when every "
                   "bank has a playable sample and no file failed, 1 otherwise.",
                   "DIR"});
    cli.addOption({"screenshot", "Write a picture of the window to FILE after MS milliseconds and quit.", "FILE"});
    // The defaults "300" here and "10" for --keep-minutes mean checkValues always reads a number
    // when these options are absent.
    cli.addOption({"after", "Milliseconds before --screenshot is taken (default 300).", "MS", "300"});
    cli.addOption({"autostart", "Press Start right after opening."});
    cli.addOption({"keep-minutes",
                   "Minutes of the output kept in memory for \"Letzte Minuten sichern\", 0 to 60 (0 turns it off; "
                   "default 10).",
                   "N", "10"});
    cli.addOption({"unpaced", "Paint after every cursor move instead of once per display frame (for measurements)."});
    cli.addOption({"cache-mb",
                   "Memory for decoded samples in MiB (default 512); samples not sounding are let go beyond it and "
                   "decoded again when drawn.",
                   "N"});
    addRenderOptions(cli); // its --tempo also sets the window's tempo slider
    Language::addOption(cli);
    addStreamOptions(cli);
    UiWatch::addOption(cli);
    addRemoteOptions(cli);
}

std::optional<QString> readCommandLine(QCommandLineParser& cli, const QStringList& arguments) {
    // A parse failure returns Qt's error text before any value is checked.
    if (!cli.parse(arguments)) return cli.errorText();
    return checkValues(cli);
}

bool runsWithoutWindow(const QCommandLineParser& cli) {
    // Any one of these means no window is opened: a render, a library check, a headless run, or
    // help or version output.
    for (const char* option : {"render", "check-library", "headless", "help", "help-all", "version"})
        if (cli.isSet(option)) return true;
    return false;
}

bool displayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // An explicit platform other than the two desktop ones brings its own surface.
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

QString noDisplayError() {
    return QStringLiteral("Sonoquill's window needs a display, and none is set (DISPLAY, WAYLAND_DISPLAY); "
                          "without one, render a piece instead: sonoquill --render piece.wav --duration 05:00");
}

// There is no validation here; an unparsable value would give 0, so this should only run after
// readCommandLine has accepted the line.
int keepMinutes(const QCommandLineParser& cli) { return cli.value("keep-minutes").trimmed().toInt(); }

} // namespace sonoquill

#pragma once
// The program's command line: every option it takes, read and checked before
// anything starts. A bad value, an unknown option or a render option without
// --render ends the program with one line "error: ..." and exit code 2, the
// same for the window as for a render, before a window, a device or a file
// exists. So does a window asked for where there is no display to show it on.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

namespace sonoquill {

// Every option, with its --help text.
void describeOptions(QCommandLineParser& cli);

// Reads `arguments` (the program's name first) into `cli` and checks every
// value that does not need the library or the display; the error line to
// print when something is wrong.
std::optional<QString> readCommandLine(QCommandLineParser& cli, const QStringList& arguments);

// True when what was asked for runs without the window: a render, a library
// check, --help or --version.
bool runsWithoutWindow(const QCommandLineParser& cli);

// Where a window can be shown: a display named in the environment, or a Qt
// platform that needs none (offscreen, vnc, ...). Read before Qt starts,
// which would otherwise abort without a word a user can act on.
bool displayAvailable();
// The one line said when there is none.
QString noDisplayError();

// The minutes kept for "Letzte Minuten sichern", checked by readCommandLine.
int keepMinutes(const QCommandLineParser& cli);

} // namespace sonoquill

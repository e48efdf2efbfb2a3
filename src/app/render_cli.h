#pragma once
#include "platform/platform.h"

#include <QCommandLineParser>
#include <optional>

namespace sonoquill {

// True when the command line asks for an offline render: the program then
// needs no display (call before the QApplication exists).
bool renderRequested(int argc, char** argv);
// The render options, listed in --help with the program's others.
void addRenderOptions(QCommandLineParser& cli);
// Runs the render when --render was given; its exit code, or nullopt to start the window.
std::optional<int> runRenderIfRequested(const QCommandLineParser& cli, const Paths& paths);

// True when the command line only asks for --help or --version (no display needed).
bool infoRequested(int argc, char** argv);
// True when the command line asks for --check-library (no display needed).
bool checkRequested(int argc, char** argv);
// Checks the library named by --check-library, prints the report and gives
// the exit code (0: every bank plays and nothing failed, 1 otherwise), or
// nullopt when the option was not given.
std::optional<int> runCheckIfRequested(const QCommandLineParser& cli);

} // namespace sonoquill

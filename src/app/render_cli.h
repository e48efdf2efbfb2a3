#pragma once
#include <QCommandLineParser>
#include <optional>

namespace sonoquill {

// True when the command line asks for an offline render: the program then
// needs no display (call before the QApplication exists).
bool renderRequested(int argc, char** argv);
// The render options, listed in --help with the program's others.
void addRenderOptions(QCommandLineParser& cli);
// Runs the render when --render was given; its exit code, or nullopt to start the window.
std::optional<int> runRenderIfRequested(const QCommandLineParser& cli, const QString& resources,
                                        const QString& libraryBase);

} // namespace sonoquill

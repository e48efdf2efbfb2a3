/*
 * Runs the platform's audio device listing through the shell runner within one shared time limit.
 * It turns the result into a yes/no for the loop-back driver, the full text, or a shortened text.
 * On Linux the sinks and sources listings are joined into one output; any failure yields a
 * non-zero exit code.
 */
#include "recording/devices.h"

#include "engine/main_window.h"

#include <QElapsedTimer>
#include <exception>

namespace sonoquill::devices {

ShellResult report(ShellRunner& shell) {
#ifdef Q_OS_MACOS
    return shell.run("system_profiler", {"SPAudioDataType"}, kReportTimeoutMs);
#else
    QElapsedTimer spent;
    spent.start();
    ShellResult sinks = shell.run("pactl", {"list", "sinks"}, kReportTimeoutMs);
    // A failed first listing is returned as is; sources are not asked for.
    if (sinks.exitCode != 0) return sinks;
    // The second command gets what the first left of the one budget.
    const int left = kReportTimeoutMs - int(spent.elapsed());
    if (left <= 0) return ShellResult{-1, QString(), true};
    ShellResult sources = shell.run("pactl", {"list", "sources"}, left);
    if (sources.exitCode != 0) return sources;
    sinks.output += sources.output;
    return sinks;
#endif
}

bool hasBlackHole(ShellRunner& shell) {
    // An exception from the runner counts as not installed.
    try {
        const ShellResult r = report(shell);
        if (r.exitCode != 0) return false;
        return r.output.toLower().contains("blackhole");
    } catch (...) { return false; }
}

QString fullReport(ShellRunner& shell) {
    const ShellResult r = report(shell);
    if (r.exitCode != 0) return "Audio devices could not be queried.";
    return r.output;
}

QString filterReport(const QString& text) {
    QString out;
    for (const QString& line : text.split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        const QString lower = line.toLower();
        const bool keep =
            lower.contains("blackhole") || lower.contains("input") || lower.contains("output") || line.at(0) != ' ';
        if (keep) out += line + '\n';
    }
    return out;
}

} // namespace sonoquill::devices

namespace sonoquill {
bool main::HasBlackHoleInstalled() { return devices::hasBlackHole(platform_.shell); }
} // namespace sonoquill

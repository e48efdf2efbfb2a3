#pragma once
// The audio device report and the loop-back driver check. On Linux the report
// is the sound server's own listing of its sinks and sources (PulseAudio or
// PipeWire's pulse layer); on macOS it is the system profiler's.
#include "platform/platform.h"

namespace sonoquill::devices {

// The longest a report may take, all its commands together. The check runs
// on the UI thread at every start, so a hung sound server (pactl waiting for
// an answer that never comes) may freeze the window this long and no longer.
constexpr int kReportTimeoutMs = 2000;

// The full report as (exit code, collected output); a command that fails to
// start, hangs past the time limit or ends non-zero gives a non-zero code.
ShellResult report(ShellRunner& shell);

// True when the report names "blackhole" in any letter case.
bool hasBlackHole(ShellRunner& shell);

// The report, or "Audio devices could not be queried." when it failed.
QString fullReport(ShellRunner& shell);

// Keeps header lines, lines about inputs, outputs or the loop-back driver;
// drops blank lines and other indented lines. Each kept line ends with "\n".
QString filterReport(const QString& report);

} // namespace sonoquill::devices

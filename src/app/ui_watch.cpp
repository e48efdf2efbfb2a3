/*
 * Measures how late a 10 ms UI-thread timer fires and how much of that delay the kernel's
 * run-queue wait explains. Each tick raises both the current period's maxima and the whole run's.
 * The report timer logs and resets the period's maxima, and the destructor logs the run's.
 */
#include "app/ui_watch.h"

#include "platform/log.h"

#include <QCommandLineParser>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace sonoquill {

namespace {
constexpr int kTickMs = 10;
}

UiWatch::UiWatch(LogSink& log, int reportMs) : log_(log) {
    // If the file cannot be opened, schedstat_ stays negative, the run-queue delay reads as 0, and
    // all lateness counts as the program's own.
    schedstat_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    clock_.start();
    lastNs_ = clock_.nsecsElapsed();
    // These baselines let the first tick measure from construction instead of from zero.
    lastDelayNs_ = runQueueDelayNs(schedstat_);
    // A precise timer keeps Qt's coarse timer slack out of the measured lateness.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
    report_.setInterval(reportMs);
    connect(&report_, &QTimer::timeout, this, [this] { report(); });
    report_.start();
    log_.line(QStringLiteral("UI thread: watched by a %1 ms timer%2")
                  .arg(kTickMs)
                  .arg(schedstat_ < 0 ? QStringLiteral(" (no run-queue figures here)") : QString()));
}

UiWatch::~UiWatch() {
    log_.line(QStringLiteral(
                  "UI thread: whole run, %1 ticks: a tick at most %2 ms late, at most %3 ms of it the program's own")
                  .arg(ticks_)
                  .arg(runLate_, 0, 'f', 1)
                  .arg(runOwn_, 0, 'f', 1));
    if (schedstat_ >= 0) ::close(schedstat_);
}

void UiWatch::addOption(QCommandLineParser& cli) {
    cli.addOption({"ui-watch",
                   "Measure how late a 10 ms timer on the UI thread comes and log the longest every 10 s, with the "
                   "part not spent waiting for a CPU (for measurements)."});
}

int64_t UiWatch::runQueueDelayNs(int fd) {
    if (fd < 0) return 0;
    char buf[128];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    buf[n] = 0;
    // "<ns on the CPU> <ns runnable but waiting for a CPU> <time slices>"
    char* end = nullptr;
    // Skips the first field (time on the CPU); the second field is the run-queue wait.
    std::strtoll(buf, &end, 10);
    return std::strtoll(end, nullptr, 10);
}

void UiWatch::tick() {
    const int64_t now = clock_.nsecsElapsed();
    const int64_t delay = runQueueDelayNs(schedstat_);
    // For example, a tick that arrives 13.5 ms after the previous one is 3.5 ms late; if the
    // run-queue delay grew by 2 ms meanwhile, 1.5 ms of it is the program's own.
    const double late = std::max(0.0, double(now - lastNs_) / 1e6 - kTickMs);
    // Clamped because the run-queue wait can exceed the lateness.
    const double own = std::max(0.0, late - double(delay - lastDelayNs_) / 1e6);
    lastNs_ = now;
    lastDelayNs_ = delay;
    ++ticks_;
    late_ = std::max(late_, late);
    own_ = std::max(own_, own);
    runLate_ = std::max(runLate_, late);
    runOwn_ = std::max(runOwn_, own);
}

void UiWatch::report() {
    log_.line(QStringLiteral("UI thread: last %1 s: a tick at most %2 ms late, at most %3 ms of it the program's own")
                  .arg(report_.interval() / 1000)
                  .arg(late_, 0, 'f', 1)
                  .arg(own_, 0, 'f', 1));
    // Only the period's maxima are reset; the run's maxima survive for the destructor's line.
    late_ = own_ = 0;
}

} // namespace sonoquill

#pragma once
// How long the UI thread was kept from its work, measured in the running
// program (--ui-watch): a 10 ms timer on the UI thread notes how late each of
// its ticks comes. Part of the lateness can be the machine's: the thread was
// ready but another process had the CPU (the kernel's run-queue delay of the
// thread, /proc/thread-self/schedstat). What is left is the program's own:
// the thread was busy or waited for something. Every 10 s one log line gives
// the longest of both; the last line, when the watch ends, the whole run's.
//
// Threads: the UI thread.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>

class QCommandLineParser;

namespace sonoquill {

class LogSink;

class UiWatch : public QObject {
public:
    explicit UiWatch(LogSink& log, int reportMs = 10000);
    ~UiWatch() override; // the whole run's line

    static void addOption(QCommandLineParser& cli);

    // Milliseconds, the longest so far in the whole run.
    double longestLateness() const { return runLate_; }
    double longestOwn() const { return runOwn_; }

private:
    void tick();
    void report();
    static int64_t runQueueDelayNs(int fd);

    LogSink& log_;
    QTimer timer_;
    QTimer report_;
    QElapsedTimer clock_;
    int schedstat_ = -1;
    int64_t lastNs_ = 0;
    int64_t lastDelayNs_ = 0;
    int64_t ticks_ = 0;
    double late_ = 0, own_ = 0;       // this report's period
    double runLate_ = 0, runOwn_ = 0; // the whole run
};

} // namespace sonoquill

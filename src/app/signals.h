#pragma once
// SIGTERM, SIGINT and SIGHUP: what a desktop session sends at log-out, Ctrl+C
// in a terminal, and a closed terminal. The program ends on each of them as
// it ends on Quit, and an offline render stops and removes its partial file.
//
// The handler itself only records the signal and writes one byte into a
// socket pair (both async-signal-safe); everything else happens on the UI
// thread, where a QSocketNotifier wakes the event loop.
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QWidget;

namespace sonoquill {

class LogSink;

// Installs the handlers (once; later calls do nothing). Call before any
// thread is started, so every thread inherits the same dispositions.
void catchTerminationSignals();

// The first of the three signals that arrived since catchTerminationSignals, or 0.
// The same signal again within a second is the same request and changes
// nothing; a later repeat (or another of the three) while the first is still
// being acted on means the program is stuck, and ends it by the signal's
// default action.
int terminationSignal();

// A file that a forced end removes before the program goes (a render's
// partial file); one at a time, replaced by the next call. keepOnForcedEnd()
// disarms it once the file is complete or gone.
void removeOnForcedEnd(const QString& path);
void keepOnForcedEnd();

// Tells SDL to leave the three signals alone: its own handlers turn them
// into quit events that nobody reads here, so Ctrl+C would be ignored.
// Call before anything initialises SDL.
void keepSdlAwayFromSignals();

// "SIGTERM", "SIGINT", "SIGHUP".
const char* signalName(int sig);

// Runs `onSignal` on the UI thread (with the signal number) each time one of
// the three arrives. Installs the handlers if that has not happened yet.
class SignalNotifier : public QObject {
    Q_OBJECT
public:
    explicit SignalNotifier(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~SignalNotifier() override;

private:
    void readSignal();
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

// What the program does on each of the three: a log line, then what Quit
// does — close `window` (its close query finishes a running recording) and
// end the event loop with exit code 0. The notifier belongs to `window`'s
// application object; the log must outlive it.
SignalNotifier* quitOnTerminationSignals(QWidget* window, LogSink& log);

} // namespace sonoquill

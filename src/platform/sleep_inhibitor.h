#pragma once
// Keeps the computer awake while something records. Asks logind on the
// system bus for a "sleep" block lock (held as a file descriptor: closing it
// releases the lock), or, where that is not allowed (a sandbox), the desktop
// portal's Inhibit. Calls nest: the lock is taken at the first begin() and
// released at the matching last end(), so the record button and any other
// capture can use the one object. Without either bus the program records as
// before and says so once in the log.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace sonoquill {

class LogSink;

class SleepInhibitor {
public:
    // The program passes the system and session bus; tests pass private ones.
    SleepInhibitor(LogSink& log, QDBusConnection system, QDBusConnection session);
    // The user's system and session buses.
    explicit SleepInhibitor(LogSink& log);
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    void begin(const QString& why);
    void end();

    // How the lock is held right now: "logind", "portal" or empty.
    QString holder() const;
    int depth() const { return depth_; }

private:
    bool viaLogind(const QString& why);
    bool viaPortal(const QString& why);
    void release();

    LogSink& log_;
    QDBusConnection system_, session_;
    int depth_ = 0;
    QDBusUnixFileDescriptor lock_;
    QString portalRequest_;
    bool failureLogged_ = false;
};

} // namespace sonoquill

#pragma once
// A private D-Bus session bus for one test: `dbus-daemon --session` as a
// child of the test, told by the kernel to end when the test process ends
// (even by a crash), stopped by its PID otherwise.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <memory>

namespace sonoquill::test {

class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus() { stop(); }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // False (with the reason) when dbus-daemon is missing or does not answer.
    // `configFolder` given: a bus of the test's own configuration, written
    // there, that starts no service by itself (no service folders), so a
    // client's first call cannot bring up a desktop daemon of the system's
    // with the user's real home.
    bool start(QString* why, const QString& configFolder = QString());
    void stop();
    const QString& address() const { return address_; }
    qint64 pid() const { return daemon_ ? daemon_->processId() : 0; }
    // The environment for a client of this bus.
    QProcessEnvironment environment() const;

private:
    std::unique_ptr<QProcess> daemon_;
    QString address_;
};

// Starts `program` as a child that the kernel ends with SIGTERM when the test
// process goes; waits up to 5 s for it to start.
std::unique_ptr<QProcess> startChild(const QString& program, const QStringList& args, const QProcessEnvironment& env);

// Ends a child: SIGTERM, then SIGKILL after 3 s.
void stopChild(QProcess& p);

} // namespace sonoquill::test

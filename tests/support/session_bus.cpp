/*
 * Runs dbus-daemon as a child tied to the test process and gives clients its address. startChild
 * sets a death signal and waits for the child to start, and stopChild moves from SIGTERM to
 * SIGKILL. PrivateSessionBus::start can write its own bus.conf, then launches the daemon and takes
 * the address from its first line of output. environment() hands that address to clients.
 */
#include "support/session_bus.h"

#include <QFile>
#include <QStandardPaths>
#include <signal.h>
#include <sys/prctl.h>

namespace sonoquill::test {

std::unique_ptr<QProcess> startChild(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setProgram(program);
    p->setArguments(args);
    // Runs in the child between fork and exec.
    p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    p->start();
    // Null on failure, so callers must test the pointer.
    if (!p->waitForStarted(5000)) return nullptr;
    return p;
}

void stopChild(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate(); // SIGTERM to its PID
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

bool PrivateSessionBus::start(QString* why, const QString& configFolder) {
    // why must not be null: it is written on every path that returns false.
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
        *why = "dbus-daemon is not installed (apt-get install dbus-daemon)";
        return false;
    }
    QString config = "--session";
    if (!configFolder.isEmpty()) {
        const QString file = configFolder + "/bus.conf";
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) {
            *why = "cannot write " + file;
            return false;
        }
        // One unix listener, EXTERNAL authentication, and a policy that allows any send, ownership
        // and eavesdropping; no service folder is named.
        f.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
)");
        config = "--config-file=" + file;
    }
    // --nofork keeps the daemon as this child, so the death signal and stopChild reach it;
    // --print-address=1 writes the address to stdout.
    daemon_ = startChild("dbus-daemon", {config, "--nofork", "--nopidfile", "--print-address=1"},
                         QProcessEnvironment::systemEnvironment());
    if (!daemon_) {
        *why = "dbus-daemon did not start";
        return false;
    }
    // Waits for a whole line while the daemon runs, up to 5 s per wait. A daemon that exits early
    // ends the loop, leaving the address empty.
    while (!daemon_->canReadLine() && daemon_->state() == QProcess::Running)
        if (!daemon_->waitForReadyRead(5000)) break;
    address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
    if (address_.isEmpty()) {
        *why = "dbus-daemon printed no address: " + QString::fromUtf8(daemon_->readAllStandardError());
        // Stops the daemon on failure so none is left behind.
        stop();
        return false;
    }
    return true;
}

void PrivateSessionBus::stop() {
    if (daemon_) stopChild(*daemon_);
    daemon_.reset();
}

QProcessEnvironment PrivateSessionBus::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    return env;
}

} // namespace sonoquill::test

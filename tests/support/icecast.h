#pragma once
// A real Icecast 2 server for a test: its own configuration in a temporary
// folder, on 127.0.0.1 and a free port, stopped by PID. Plus a listener: an
// HTTP GET of a mount for a bounded time.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace sonoquill::test {

class IcecastServer {
public:
    IcecastServer();
    ~IcecastServer(); // stops it

    // Starts icecast2 and waits until it answers (false when it does not in 10 s).
    // `relayFrom`: a port on 127.0.0.1 whose `relayMount` this server pulls
    // and serves under the same name (a relay).
    bool start(int port = 0, int relayFrom = 0, const QString& relayMount = QString());
    // Before start(): also listen for TLS (from the first byte) on a port of
    // its own, with the certificate and key in the PEM file `certificateAndKey`.
    void useTls(const QString& certificateAndKey) { tlsPem_ = certificateAndKey; }
    int tlsPort() const { return tlsPort_; }
    // SIGTERM to its PID, then waits for it.
    void stop();
    bool running() const { return proc_.state() != QProcess::NotRunning; }

    int port() const { return port_; }
    QString folder() const { return dir_.path(); }
    QString sourcePassword() const { return QStringLiteral("hackme-src-7f3a"); }
    // The error log and the access log as they are now.
    QByteArray errorLog() const;
    QByteArray accessLog() const;
    // The status page lists the mount as live.
    bool mountLive(const QString& mount) const;
    // Waits until the mount is (or is no longer) live; false on timeout.
    bool waitMount(const QString& mount, bool live, int timeoutMs) const;

private:
    QTemporaryDir dir_;
    QProcess proc_;
    int port_ = 0;
    int tlsPort_ = 0;
    QString tlsPem_;
};

// A free TCP port on 127.0.0.1.
int freePort();
// GET http://127.0.0.1:port/path for at most `seconds`; the body.
QByteArray httpGet(int port, const QString& path, double seconds);

} // namespace sonoquill::test

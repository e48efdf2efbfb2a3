/*
 * Starts a real icecast2 process for one test and watches it over plain HTTP on 127.0.0.1. The
 * constructor readies the temporary folder so the server can read it and write its logs. start()
 * writes an XML configuration there, with an optional relay and TLS listener, launches the process
 * and polls the status page until it answers. httpGet is the shared listener: start, mountLive and
 * waitMount all read /status-json.xsl through it. useTls must come before start, because start
 * reads the PEM path to decide on a second port.
 */
#include "support/icecast.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

namespace sonoquill::test {

// Binding to port 0 makes the kernel pick an unused loopback port, which getsockname reads back
// before the socket is closed. The port is known to be free only at that moment, and 0 is returned
// when bind or getsockname fails.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// An HTTP/1.0 request makes the server close the connection after the reply, so reading runs until
// the peer closes, an error occurs or the deadline passes. For a streaming mount the body is
// whatever arrived within `seconds`. A non-200 status, a failed connect or send, or a missing
// header end all give an empty array.
QByteArray httpGet(int port, const QString& path, double seconds) {
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole call: 1.5 seconds becomes 1500 ms.
    const auto end = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    QByteArray all;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const QByteArray req = "GET " + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, req.constData(), size_t(req.size()), MSG_NOSIGNAL) == req.size()) {
            char buf[16384];
            for (;;) {
                // Each poll waits only for the time left before the shared deadline, so many short
                // reads still stay within `seconds`.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
                if (left <= 0) break;
                pollfd p{fd, POLLIN, 0};
                // A poll timeout or error ends reading and keeps what has come so far.
                if (::poll(&p, 1, int(left)) != 1) break;
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                all.append(buf, n);
            }
        }
    }
    ::close(fd);
    // The body starts after the blank line; +4 skips the "\r\n\r\n" itself.
    const int body = all.indexOf("\r\n\r\n");
    // The status line is accepted in either HTTP version.
    if (!all.startsWith("HTTP/1.0 200") && !all.startsWith("HTTP/1.1 200")) return {};
    return body < 0 ? QByteArray() : all.mid(body + 4);
}

IcecastServer::IcecastServer() {
    // icecast2 runs as nobody when started by root: it must reach the folder
    // and write its logs there.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup);
    // The log folder exists before start and gets read, write and execute for owner, group and
    // others, so the server's own user can create access.log and error.log there.
    QDir(dir_.path()).mkdir("log");
    QFile::setPermissions(dir_.filePath("log"), QFileDevice::Permissions(0x7777));
}

IcecastServer::~IcecastServer() { stop(); }

bool IcecastServer::start(int port, int relayFrom, const QString& relayMount) {
    // 0 means any free port.
    port_ = port ? port : freePort();
    // When relayFrom is set, the relay is not on demand, so the server pulls relayMount from that
    // port as soon as it runs and serves it under the same mount name.
    const QString relay = relayFrom ? QStringLiteral("<relays-on-demand>0</relays-on-demand>"
                                                     "<relay><server>127.0.0.1</server><port>%1</port>"
                                                     "<mount>%2</mount><local-mount>%2</local-mount>"
                                                     "<on-demand>0</on-demand></relay>")
                                          .arg(relayFrom)
                                          .arg(relayMount)
                                    : QString();
    // A TLS port is chosen only after useTls gave a PEM path; otherwise tlsPort_ stays 0 and
    // neither the second socket nor the certificate appears in the configuration.
    tlsPort_ = tlsPem_.isEmpty() ? 0 : freePort();
    const QString tls = tlsPort_ ? QStringLiteral("<listen-socket><port>%1</port><bind-address>127.0.0.1</bind-address>"
                                                  "<ssl>1</ssl></listen-socket>")
                                       .arg(tlsPort_)
                                 : QString();
    // Placeholders: %1 the source password (also the relay password and the stem of the admin
    // password), %2 the port, %3 the folder for logs, %4 the relay, %5 the TLS socket, %6 the
    // certificate path.
    const QString config =
        QStringLiteral(R"(<icecast>
  <location>test</location><admin>test@localhost</admin>
  <limits><clients>100</clients><sources>8</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout><burst-size>65535</burst-size></limits>
  <authentication><source-password>%1</source-password><relay-password>%1</relay-password>
    <admin-user>admin</admin-user><admin-password>%1-admin</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>%5
  <fileserve>1</fileserve>%4
  <paths><basedir>/usr/share/icecast2</basedir><logdir>%3/log</logdir>%6
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
  <security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>
</icecast>
)")
            .arg(sourcePassword())
            .arg(port_)
            .arg(dir_.path())
            .arg(relay)
            .arg(tls)
            .arg(tlsPem_.isEmpty() ? QString() : QStringLiteral("<ssl-certificate>%1</ssl-certificate>").arg(tlsPem_));
    QFile f(dir_.filePath("icecast.xml"));
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(config.toUtf8());
    f.close();
    // The file stays readable by others so the server can still read it after switching to nobody.
    QFile::setPermissions(f.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    // The server's stderr goes straight to the test's stderr; stdout stays with the QProcess.
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start("icecast2", {"-c", f.fileName()});
    if (!proc_.waitForStarted(5000)) return false;
    QElapsedTimer t;
    t.start();
    // Ready means the status page contains "icestats". Polls run every 50 ms for up to 10 s, each
    // probe lasting at most 1 s. On false the process may still be running until stop.
    while (t.elapsed() < 10000) {
        if (httpGet(port_, "/status-json.xsl", 1.0).contains("icestats")) return true;
        QThread::msleep(50);
    }
    return false;
}

void IcecastServer::stop() {
    // Returns at once when nothing runs, so the destructor is harmless after a failed start or an
    // earlier stop.
    if (proc_.state() == QProcess::NotRunning) return;
    ::kill(pid_t(proc_.processId()), SIGTERM);
    // SIGTERM gets 5 s before SIGKILL, then at most 2 s more.
    if (!proc_.waitForFinished(5000)) {
        ::kill(pid_t(proc_.processId()), SIGKILL);
        proc_.waitForFinished(2000);
    }
}

// The log as it is at this call; empty while the server has not created it.
QByteArray IcecastServer::errorLog() const {
    QFile f(dir_.filePath("log/error.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray IcecastServer::accessLog() const {
    QFile f(dir_.filePath("log/access.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool IcecastServer::mountLive(const QString& mount) const {
    // The mount must begin with '/': its first character is replaced by '/', and a closing quote
    // is appended, so "/live" is searched as /live" and a listing of "/live2" alone does not
    // match.
    return httpGet(port_, "/status-json.xsl", 1.0).contains(("/" + mount.mid(1) + "\"").toUtf8());
}

// The do-while checks once even when timeoutMs is 0, and a check can take up to 1 s, so the total
// may run past timeoutMs by one probe.
bool IcecastServer::waitMount(const QString& mount, bool live, int timeoutMs) const {
    QElapsedTimer t;
    t.start();
    do {
        if (mountLive(mount) == live) return true;
        QThread::msleep(50);
    } while (t.elapsed() < timeoutMs);
    return false;
}

} // namespace sonoquill::test

/*
 * Finds out why an Icecast server refused a source login by asking it directly over a raw
 * non-blocking socket. The host name is resolved and each address is tried until one connects, all
 * within one shared deadline. A PUT with the credentials is sent, and up to about 4 KiB of the
 * reply is read. classifyRefusal() then maps the reply's status line to a StreamFailure. The
 * Socket guard closes the descriptor on every return path.
 */
#include "stream/refusal_probe.h"

#include <QList>

#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace sonoquill {

// Only the first line counts, for example "HTTP/1.1 403 Mountpoint in use" splits into "HTTP/1.1",
// "403" and the rest. An empty or garbled answer leaves fewer than two parts and is reported as
// NotIcecast.
StreamFailure classifyRefusal(const QByteArray& answer) {
    const int lineEnd = answer.indexOf('\n');
    const QByteArray status = (lineEnd < 0 ? answer : answer.left(lineEnd)).trimmed();
    const QList<QByteArray> parts = status.split(' ');
    if (parts.size() < 2 || !parts[0].startsWith("HTTP/")) return StreamFailure::NotIcecast;
    const int code = parts[1].toInt();
    if (code == 401) return StreamFailure::BadLogin;
    // The whole answer is lowercased, so the reason text may sit in the status line or in the
    // body.
    if (code == 403 && answer.toLower().contains("in use")) return StreamFailure::MountInUse;
    if (code == 100 || (code >= 200 && code < 300)) return StreamFailure::MountInUse; // free again meanwhile: retry
    return StreamFailure::MountRefused;
}

namespace {

class Socket {
public:
    // Owns the descriptor found by the connect loop, so every early return closes it.
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
};

} // namespace

StreamFailure askWhyRefused(const StreamTarget& target, const std::string& password, int timeoutMs) {
    // A TLS server is never asked, so its refusal is treated as wrong credentials and is not
    // retried.
    if (target.tls) return StreamFailure::BadLogin;
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Milliseconds left until the deadline, never negative. Once the deadline has passed, poll()
    // gets 0 and returns at once without success.
    auto left = [&] {
        return int(
            std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
    };

    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(target.host.toUtf8().constData(), QByteArray::number(target.port).constData(), &hints, &found) !=
            0 ||
        !found)
        return StreamFailure::Unreachable;
    Socket s;
    for (addrinfo* a = found; a && s.fd < 0; a = a->ai_next) {
        s.fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s.fd < 0) continue;
        // A non-blocking connect usually fails with EINPROGRESS. Writability followed by a zero
        // SO_ERROR means the connection came up.
        if (::connect(s.fd, a->ai_addr, a->ai_addrlen) == 0) break;
        pollfd p{s.fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (errno == EINPROGRESS && ::poll(&p, 1, left()) == 1 &&
            getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            break;
        ::close(s.fd);
        // Resetting to -1 lets the loop move on to the next resolved address.
        s.fd = -1;
    }
    freeaddrinfo(found);
    if (s.fd < 0) return StreamFailure::Unreachable;

    // Basic authentication is base64 of "user:password".
    const QByteArray auth = (target.user.toUtf8() + ':' + QByteArray::fromStdString(password)).toBase64();
    const QByteArray request = "PUT " + target.mount.toUtf8() + " HTTP/1.1\r\nHost: " + target.host.toUtf8() + ':' +
                               QByteArray::number(target.port) + "\r\nAuthorization: Basic " + auth +
                               "\r\nContent-Type: application/ogg\r\nExpect: 100-continue\r\n\r\n";
    qsizetype sent = 0;
    while (sent < request.size()) {
        pollfd p{s.fd, POLLOUT, 0};
        if (::poll(&p, 1, left()) != 1) return StreamFailure::Unreachable;
        // Partial sends are resumed from `sent`. MSG_NOSIGNAL turns a closed peer into an error
        // instead of SIGPIPE.
        const ssize_t n = ::send(s.fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) return StreamFailure::Unreachable;
        sent += n;
    }
    QByteArray answer;
    char buf[1024];
    // Reading stops at 4096 bytes, on a timeout, or when the peer closes. Classification uses
    // whatever arrived.
    while (answer.size() < 4096) {
        pollfd p{s.fd, POLLIN, 0};
        if (::poll(&p, 1, left()) != 1) break;
        const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, n);
        // The reason follows the headers; a 401 needs no more than its status line.
        if (answer.contains("\r\n\r\n") &&
            (answer.contains(" 401 ") || answer.contains(" 100 ") || answer.size() > answer.indexOf("\r\n\r\n") + 4))
            break;
    }
    return classifyRefusal(answer);
}

} // namespace sonoquill

/*
 * Reads an Icecast JSON status page with a hand-written HTTP/1.0 GET on a non-blocking socket and
 * picks out one mount's listener count. Every wait goes through waitFor, against one deadline and
 * a cancel flag. ListenerCount's worker asks only while onAir_ is set, first after firstAsk and
 * then every interval, and publishes -1 whenever the count is unknown.
 */
#include "stream/listener_count.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sonoquill {

namespace {

using Clock = std::chrono::steady_clock;

// The status page of a busy server is a few kB per mount; anything past
// this is not the page we asked for.
constexpr qsizetype kMaxAnswer = 1 << 20;
// Waits are sliced so that a stop is seen at once.
constexpr int kSliceMs = 50;

// Clamped to zero, so a passed deadline reads as 0, which waitFor takes as timed out.
int msLeft(Clock::time_point end) {
    return int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
}

// Waits for `events` on `fd` until `end` or a cancel; true when ready.
bool waitFor(int fd, short events, Clock::time_point end, const std::atomic<bool>& cancel) {
    for (;;) {
        if (cancel.load()) return false;
        const int left = msLeft(end);
        if (left == 0) return false;
        pollfd p{fd, events, 0};
        // Polling at most kSliceMs at a time means a cancel set mid-wait is seen within 50 ms;
        // EINTR simply loops.
        const int r = ::poll(&p, 1, std::min(left, kSliceMs));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

struct Socket {
    int fd = -1;
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

QByteArray httpGet(const QString& host, int port, const QByteArray& path, int timeoutMs,
                   const std::atomic<bool>& cancel) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // AF_UNSPEC lets the name resolve to IPv4 and IPv6 addresses, and each is tried in turn below.
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0) return {};
    Socket s;
    bool connected = false;
    for (addrinfo* a = found; a && !connected; a = a->ai_next) {
        s.close();
        s.fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s.fd < 0) continue;
        if (::connect(s.fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS && waitFor(s.fd, POLLOUT, end, cancel)) {
            // Writability only says the non-blocking connect ended; SO_ERROR tells whether it
            // succeeded.
            int err = 0;
            socklen_t len = sizeof err;
            connected = ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    ::freeaddrinfo(found);
    if (!connected) return {};

    // No credentials: the page is public.
    const QByteArray request = "GET " + path + " HTTP/1.0\r\nHost: " + host.toUtf8() + ':' + QByteArray::number(port) +
                               "\r\nUser-Agent: Sonoquill\r\nConnection: close\r\n\r\n";
    // A non-blocking send may take only part of the request, so it is sent in pieces; EAGAIN and
    // EINTR retry after the next wait.
    for (qsizetype sent = 0; sent < request.size();) {
        if (!waitFor(s.fd, POLLOUT, end, cancel)) return {};
        const ssize_t n = ::send(s.fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return {};
        if (n > 0) sent += n;
    }
    QByteArray answer;
    char buffer[4096];
    for (;;) {
        if (!waitFor(s.fd, POLLIN, end, cancel)) return {};
        const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
        if (n == 0) break; // the server closed: the whole answer is here
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return {};
        }
        answer.append(buffer, n);
        // Past 1 MiB the answer is dropped, so an endless answer cannot grow the buffer without
        // bound.
        if (answer.size() > kMaxAnswer) return {};
    }
    // The body is everything after the first blank line; the server closing the connection marked
    // its end.
    const qsizetype head = answer.indexOf("\r\n\r\n");
    if (head < 0) return {};
    // "HTTP/1.x 200 OK"
    const QList<QByteArray> status = answer.left(answer.indexOf("\r\n")).split(' ');
    // "HTTP/1.1 200 OK" splits into "HTTP/1.1", "200" and "OK" and passes; any other status, such
    // as 404, yields an empty result.
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.") || status[1] != "200") return {};
    return answer.mid(head + 4);
}

} // namespace

std::optional<int> listenersOnMount(const QByteArray& statusJson, const QString& mount) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(statusJson, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonValue sources =
        doc.object().value(QStringLiteral("icestats")).toObject().value(QStringLiteral("source"));
    QJsonArray list;
    if (sources.isArray())
        list = sources.toArray();
    else if (sources.isObject())
        list.append(sources);
    for (const QJsonValue& v : list) {
        const QJsonObject source = v.toObject();
        // http://<the server's configured host name>:port/mount
        const QString url = source.value(QStringLiteral("listenurl")).toString();
        const qsizetype path = url.indexOf(QLatin1Char('/'), url.indexOf(QStringLiteral("://")) + 3);
        if (path < 0 || url.mid(path) != mount) continue;
        const QJsonValue n = source.value(QStringLiteral("listeners"));
        // A listeners value that is not a non-negative number makes the count unknown instead of
        // trying further sources.
        if (!n.isDouble() || n.toDouble() < 0) return std::nullopt;
        return n.toInt();
    }
    return std::nullopt;
}

std::optional<int> fetchListenerCount(const QString& host, int port, const QString& mount, int timeoutMs,
                                      const std::atomic<bool>& cancel) {
    const QByteArray body = httpGet(host, port, "/status-json.xsl", timeoutMs, cancel);
    if (body.isEmpty()) return std::nullopt;
    return listenersOnMount(body, mount);
}

ListenerCount::ListenerCount(StreamTarget target, Timing timing) : target_(std::move(target)), timing_(timing) {}

ListenerCount::~ListenerCount() { stop(); }

void ListenerCount::start() {
    // For a TLS target no worker starts, so listeners() stays -1.
    if (worker_.joinable() || target_.tls) return;
    cancel_.store(false);
    worker_ = std::thread([this] { run(); });
}

void ListenerCount::stop() {
    if (!worker_.joinable()) return;
    {
        // cancel_ is set under the lock so the worker cannot test its wait predicate and then
        // sleep through the notify.
        std::lock_guard lock(lock_);
        cancel_.store(true);
    }
    wake_.notify_all();
    worker_.join();
    count_.store(-1);
}

void ListenerCount::setOnAir(bool onAir) {
    {
        std::lock_guard lock(lock_);
        if (onAir_ == onAir) return;
        onAir_ = onAir;
    }
    wake_.notify_all();
}

void ListenerCount::run() {
    std::unique_lock lock(lock_);
    while (!cancel_.load()) {
        count_.store(-1);
        wake_.wait(lock, [this] { return cancel_.load() || onAir_; });
        // The server lists a new source a moment after it took it.
        if (wake_.wait_for(lock, timing_.firstAsk, [this] { return cancel_.load() || !onAir_; })) continue;
        while (!cancel_.load() && onAir_) {
            // The lock is dropped during the request so setOnAir() and stop() never wait for the
            // network.
            lock.unlock();
            asked_.fetch_add(1, std::memory_order_relaxed);
            const auto n = fetchListenerCount(target_.host, target_.port, target_.mount, timing_.timeoutMs, cancel_);
            lock.lock();
            // onAir_ is read again because the stream may have left the air during the request;
            // that answer is then discarded.
            count_.store(n && onAir_ ? *n : -1);
            wake_.wait_for(lock, timing_.interval, [this] { return cancel_.load() || !onAir_; });
        }
    }
}

} // namespace sonoquill

/*
 * Receives OSC on a non-blocking UDP socket in its own thread and turns each datagram into
 * commands on a CommandQueue. start resolves the numeric address, binds it, reads back the bound
 * port and creates an eventfd for waking. run polls both descriptors and reads the socket until it
 * is empty. handleElement unpacks bundles recursively, and handleMessage checks each message with
 * liblo and parses it with parseOsc. counts_ tracks packets, messages and each kind of rejection,
 * and send writes replies out on the same socket.
 */
#include "remote/osc_server.h"

#include "remote/osc_addresses.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sonoquill::remote {

namespace {

// Large enough to hold a whole UDP datagram.
constexpr size_t kMaxDatagram = 65536;

// OSC sizes are big-endian; memcpy reads them without any alignment requirement.
uint32_t bigEndian32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

// The OSC string at the start of data (NUL-terminated within size), if it is one.
std::optional<std::string_view> leadingString(const char* data, size_t size) {
    // Without a NUL within size, there is no complete string.
    const void* nul = std::memchr(data, 0, size);
    if (!nul) return std::nullopt;
    return std::string_view(data, size_t(static_cast<const char*>(nul) - data));
}

} // namespace

std::unique_ptr<OscServer> OscServer::start(const QString& address, int port, CommandQueue& queue, QString* why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // AI_NUMERICHOST makes getaddrinfo refuse host names instead of looking them up, which is what
    // the error text says.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string host = address.toStdString(), service = std::to_string(port);
    // With AF_UNSPEC, an IPv6 literal binds IPv6 and an IPv4 literal binds IPv4; only the first
    // result is used.
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0 || !found) {
        if (why) *why = QString("\"%1\" is not a numeric IP address").arg(address);
        return nullptr;
    }
    // Non-blocking, so run's inner loop ends when recvfrom finds nothing left to read.
    const int fd = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
        if (why) *why = QString("cannot listen on %1 port %2: %3").arg(address).arg(port).arg(std::strerror(errno));
        if (fd >= 0) ::close(fd);
        freeaddrinfo(found);
        return nullptr;
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    // Reading the port back gives the real one when port 0 asked the system to choose.
    const int actual = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                         : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    // Writing to this eventfd wakes the poll in run, so the destructor can end the thread.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        if (why) *why = QString("cannot start the OSC receiver: %1").arg(std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    // The thread starts only after construction; its pointer stays valid because the destructor
    // joins before anything is closed.
    std::unique_ptr<OscServer> server(new OscServer(fd, wake, actual, queue));
    server->thread_ = std::thread([s = server.get()] { s->run(); });
    return server;
}

OscServer::OscServer(int socket, int wake, int port, CommandQueue& queue)
    : socket_(socket), wake_(wake), port_(port), queue_(queue) {}

OscServer::~OscServer() {
    // stop_ is set before the write, so the woken thread sees it when poll returns.
    stop_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    ::close(socket_);
    ::close(wake_);
}

void OscServer::run() {
    std::vector<char> buffer(kMaxDatagram);
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stop_) {
        // poll waits without a timeout; an interrupted call is retried, and any other error ends
        // the thread.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (stop_) break;
        // Read what is there, then poll again.
        for (;;) {
            Peer from;
            from.length = sizeof from.address;
            const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from.address), &from.length);
            if (n < 0) break;
            handlePacket(buffer.data(), size_t(n), from);
            // stop_ is checked between packets, so a steady flow of datagrams cannot hold off
            // shutdown.
            if (stop_) return;
        }
    }
}

void OscServer::handlePacket(const char* data, size_t size, const Peer& from) {
    ++counts_.packets;
    handleElement(data, size, from, 0);
}

void OscServer::handleElement(const char* data, size_t size, const Peer& from, int depth) {
    // The eight bytes are "#bundle" plus its terminating NUL.
    constexpr std::string_view bundle("#bundle\0", 8);
    if (size >= bundle.size() && std::string_view(data, bundle.size()) == bundle) {
        // "#bundle", a time tag, then elements each prefixed by its size.
        if (depth >= kMaxBundleDepth || size < 16 || size % 4 != 0) {
            ++counts_.malformed;
            return;
        }
        size_t at = 16;
        while (at < size) {
            if (size - at < 4) {
                ++counts_.malformed;
                return;
            }
            const uint32_t length = bigEndian32(data + at);
            at += 4;
            // Example: a 36-byte bundle holding a 16-byte message reads length 16 at offset 16.
            // That leaves 16 bytes after offset 20, so the length fits, and at reaches 36, ending
            // the loop.
            if (length == 0 || length % 4 != 0 || length > size - at) {
                ++counts_.malformed;
                return;
            }
            // The time tag is not read; every element is handled as soon as it arrives.
            handleElement(data + at, length, from, depth + 1);
            at += length;
        }
        return;
    }
    handleMessage(data, size, from);
}

void OscServer::handleMessage(const char* data, size_t size, const Peer& from) {
    const auto path = leadingString(data, size);
    // Data that does not begin with a string starting with '/' is counted as malformed before
    // liblo sees it.
    if (!path || !path->starts_with('/')) {
        ++counts_.malformed;
        return;
    }
    int result = 0;
    // liblo checks the whole message (type tags, argument sizes) and copies it.
    lo_message m = lo_message_deserialise(const_cast<char*>(data), size, &result);
    if (!m) {
        ++counts_.malformed;
        return;
    }
    ++counts_.messages;
    const OscRequest r = parseOsc(*path, lo_message_get_types(m), lo_message_get_argv(m), lo_message_get_argc(m));
    // OscRequest holds no pointers into the message, so it can be freed before the request is
    // queued.
    lo_message_free(m);
    switch (r.kind) {
    case OscRequest::Kind::Value: queue_.setValue(r.control, r.value); break;
    // The sender travels with the press, so subscribe and state can answer it.
    case OscRequest::Kind::Press: queue_.push(ActionCommand{r.action, from, {}}); break;
    case OscRequest::Kind::Release: ++counts_.released; break;
    case OscRequest::Kind::BadArguments: ++counts_.badArguments; break;
    case OscRequest::Kind::Unknown: unknownAddress(std::string(*path)); break;
    }
}

void OscServer::unknownAddress(const std::string& path) {
    ++counts_.unknown;
    if (auto it = unknown_.find(path); it != unknown_.end()) {
        ++it->second;
        return;
    }
    // At most kLoggedUnknown distinct addresses are remembered and logged; later ones produce one
    // notice and are then only counted.
    if (unknown_.size() >= kLoggedUnknown) {
        if (!unknownOverflowLogged_) {
            unknownOverflowLogged_ = true;
            queue_.push(ActionCommand{
                Action::Log, std::nullopt,
                QString("OSC: more than %1 unknown addresses; further ones are counted only").arg(kLoggedUnknown)});
        }
        return;
    }
    unknown_.emplace(path, 1);
    // The address is shown as received, cut short and without control characters.
    QString shown = QString::fromUtf8(path.data(), qsizetype(std::min<size_t>(path.size(), 80)));
    for (QChar& c : shown)
        if (!c.isPrint()) c = QChar('?');
    queue_.push(ActionCommand{Action::Log, std::nullopt, QString("OSC: unknown address %1 ignored").arg(shown)});
}

namespace {

lo_message toMessage(const OscOut& out) {
    lo_message m = lo_message_new();
    for (const OscArgument& a : out.args) {
        if (const auto* i = std::get_if<int32_t>(&a))
            lo_message_add_int32(m, *i);
        else
            lo_message_add_string(m, std::get<std::string>(a).c_str());
    }
    return m;
}

} // namespace

bool OscServer::send(const Peer& to, const std::vector<OscOut>& messages) {
    // An empty list counts as sent.
    if (messages.empty()) return true;
    size_t size = 0;
    void* data = nullptr;
    // One message is sent on its own; several go out together in one bundle.
    if (messages.size() == 1) {
        lo_message m = toMessage(messages.front());
        data = lo_message_serialise(m, messages.front().path.c_str(), nullptr, &size);
        lo_message_free(m);
    } else {
        lo_bundle b = lo_bundle_new(LO_TT_IMMEDIATE);
        // lo_bundle_free_recursive frees the added messages along with the bundle.
        for (const OscOut& o : messages) lo_bundle_add_message(b, o.path.c_str(), toMessage(o));
        data = lo_bundle_serialise(b, nullptr, &size);
        lo_bundle_free_recursive(b);
    }
    if (!data) return false;
    const ssize_t sent =
        ::sendto(socket_, data, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to.address), to.length);
    // Passing a null buffer makes liblo allocate the data with malloc, so it is released with
    // free.
    std::free(data);
    return sent == ssize_t(size);
}

} // namespace sonoquill::remote

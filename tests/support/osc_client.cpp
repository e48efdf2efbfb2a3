/*
 * Builds OSC packets with liblo and exchanges them with the program over UDP on loopback. Messages
 * become byte strings, and oscBundle wraps several of them into one bundle. OscClient owns one
 * socket on a kernel-chosen loopback port: send writes from it, so replies come back to it.
 * receiveUntil polls it while pumping the Qt event loop, and unpack turns each datagram,
 * recursively for bundles, into address/argument pairs that lastOf searches.
 */
#include "support/osc_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sonoquill::test {

// Takes ownership of m: both the buffer liblo allocated and the message are freed, so the caller
// must not touch m afterwards.
std::string oscSerialise(const char* path, lo_message m) {
    size_t size = 0;
    void* data = lo_message_serialise(m, path, nullptr, &size);
    std::string out(static_cast<const char*>(data), size);
    std::free(data);
    lo_message_free(m);
    return out;
}

std::string oscMessage(const char* path) { return oscSerialise(path, lo_message_new()); }

std::string oscMessageF(const char* path, float f) {
    lo_message m = lo_message_new();
    lo_message_add_float(m, f);
    return oscSerialise(path, m);
}

std::string oscMessageI(const char* path, int i) {
    lo_message m = lo_message_new();
    lo_message_add_int32(m, i);
    return oscSerialise(path, m);
}

std::string oscBundle(const std::vector<std::string>& elements) {
    // A 16-byte header: "#bundle" with its NUL, then the eight-byte time tag.
    std::string out("#bundle\0\0\0\0\0\0\0\0\1", 16);
    for (const std::string& e : elements) {
        // Each element is prefixed by its size as a big-endian 32-bit number; a 12-byte message
        // gets 00 00 00 0C.
        const uint32_t n = htonl(uint32_t(e.size()));
        out.append(reinterpret_cast<const char*>(&n), 4);
        out += e;
    }
    return out;
}

// done is checked before each 10 ms round of events and a 1 ms sleep; false comes only once more
// than ms have passed.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(1000);
    }
    return true;
}

OscClient::OscClient() {
    // Binding to port 0 lets the kernel pick the port, and replies addressed to it arrive on this
    // same socket.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

OscClient::~OscClient() { ::close(fd_); }

// host is in host byte order; the default 0x7f000001 is 127.0.0.1.
void OscClient::send(int port, const std::string& data, uint32_t host) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(host);
    to.sin_port = htons(uint16_t(port));
    ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

OscReceived OscClient::receive(int ms) const {
    // The predicate never holds, so this always collects for the full ms.
    return receiveUntil([](const OscReceived&) { return false; }, ms);
}

OscReceived OscClient::receiveUntil(const std::function<bool(const OscReceived&)>& until, int ms) const {
    OscReceived out;
    QElapsedTimer t;
    t.start();
    std::vector<char> buffer(65536);
    // until sees everything gathered so far before each poll. Events are pumped only when an
    // application object exists, and the 5 ms poll keeps the timeout checked often.
    while (t.elapsed() < ms && !until(out)) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) continue;
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n > 0) unpack(buffer.data(), size_t(n), out);
    }
    return out;
}

void OscClient::unpack(const char* d, size_t n, OscReceived& out) {
    // A bundle needs at least its 16-byte header. Elements follow from offset 16, each with a
    // length prefix, and a length running past the datagram stops parsing while keeping the
    // messages already unpacked.
    if (n >= 16 && std::memcmp(d, "#bundle", 8) == 0) {
        for (size_t at = 16; at + 4 <= n;) {
            uint32_t len;
            std::memcpy(&len, d + at, 4);
            len = ntohl(len);
            if (len > n - at - 4) return;
            unpack(d + at + 4, len, out);
            at += 4 + len;
        }
        return;
    }
    int rc = 0;
    // A datagram that is not a valid OSC message gives null and is dropped.
    lo_message m = lo_message_deserialise(const_cast<char*>(d), n, &rc);
    if (!m) return;
    std::vector<std::string> args;
    const char* types = lo_message_get_types(m);
    lo_arg** argv = lo_message_get_argv(m);
    for (int i = 0; i < lo_message_get_argc(m); ++i) {
        int32_t number = 0; // read by bytes: liblo's arguments need not be aligned for the union
        // Strings are kept as text. Any other type is printed as the decimal of its first four
        // bytes read as an int32.
        if (types[i] != 's') std::memcpy(&number, argv[i], sizeof number);
        args.push_back(types[i] == 's' ? std::string(reinterpret_cast<const char*>(argv[i])) : std::to_string(number));
    }
    // The address is read as a C string from the start of the packet, so it ends at its first NUL.
    out.emplace_back(std::string(d), args);
    lo_message_free(m);
}

// Later matches overwrite earlier ones; nullopt when no message had that address.
std::optional<std::vector<std::string>> lastOf(const OscReceived& ms, const std::string& path) {
    std::optional<std::vector<std::string>> v;
    for (const auto& [p, a] : ms)
        if (p == path) v = a;
    return v;
}

// Uses the same port-0 trick; the port is free only at the moment of the call.
int freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace sonoquill::test

#pragma once
// The OSC receiver: a UDP socket bound to one address (127.0.0.1 unless the
// user names another), read on a thread of its own. Each packet is checked
// before anything of it is used: a message is decoded by liblo, a bundle is
// taken apart here (its time tag is ignored: everything is done on arrival;
// bundles nest at most kMaxBundleDepth deep). What a message asks for goes
// into the CommandQueue; nothing on this thread touches the window.
#include "remote/command_queue.h"
#include "remote/remote_state.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace sonoquill::remote {

class OscServer {
public:
    struct Counts {
        std::atomic<int64_t> packets{0}, messages{0}, malformed{0}, unknown{0}, badArguments{0}, released{0};
    };
    static constexpr int kMaxBundleDepth = 4;
    // Distinct unknown addresses that are each logged once; more are counted only.
    static constexpr size_t kLoggedUnknown = 64;

    // Binds `address` (a numeric IPv4 or IPv6 address) and `port` (0: any
    // free port) and starts reading. Null with the reason in *why on failure.
    static std::unique_ptr<OscServer> start(const QString& address, int port, CommandQueue& queue, QString* why);
    ~OscServer();
    OscServer(const OscServer&) = delete;
    OscServer& operator=(const OscServer&) = delete;

    int port() const { return port_; }
    const Counts& counts() const { return counts_; }

    // Sends the messages to `to` from the server's own port: one message as
    // it is, several as one bundle (one datagram). Any thread.
    bool send(const Peer& to, const std::vector<OscOut>& messages);

    // Handles one received datagram (the receiving thread calls it; tests too).
    void handlePacket(const char* data, size_t size, const Peer& from);

private:
    OscServer(int socket, int wake, int port, CommandQueue& queue);
    void run();
    void handleElement(const char* data, size_t size, const Peer& from, int depth);
    void handleMessage(const char* data, size_t size, const Peer& from);
    void unknownAddress(const std::string& path);

    int socket_ = -1;
    int wake_ = -1;
    int port_ = 0;
    CommandQueue& queue_;
    Counts counts_;
    std::unordered_map<std::string, int64_t> unknown_; // receiving thread only
    bool unknownOverflowLogged_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace sonoquill::remote

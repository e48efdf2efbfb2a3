#pragma once
// How many listeners the stream has, from the server's public status page
// (Icecast 2.4: GET /status-json.xsl, no login). Asked on a thread of its
// own, so neither the window nor the stream's sending ever waits for it;
// the answer is "unknown" whenever the page does not answer in time or does
// not list the mount. Plain HTTP only: over TLS (icecasts://) the count is
// not asked for.
//
// Threads: the constructor, start(), stop() and setOnAir() belong to the
// owner (the stream); listeners() may be called from any thread.
#include "stream/stream_target.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace sonoquill {

// The listeners on `mount` in the body of /status-json.xsl (one source is an
// object, several an array); empty when the body is not such a page or does
// not list the mount.
std::optional<int> listenersOnMount(const QByteArray& statusJson, const QString& mount);

// One GET of http://host:port/status-json.xsl, given up after `timeoutMs` or
// as soon as `cancel` is set; empty on any failure.
std::optional<int> fetchListenerCount(const QString& host, int port, const QString& mount, int timeoutMs,
                                      const std::atomic<bool>& cancel);

class ListenerCount {
public:
    struct Timing {
        std::chrono::milliseconds firstAsk{1000}; // after going on the air
        std::chrono::milliseconds interval{10000};
        int timeoutMs = 3000;
    };
    ListenerCount(StreamTarget target, Timing timing);
    explicit ListenerCount(StreamTarget target) : ListenerCount(std::move(target), Timing{}) {}
    ~ListenerCount(); // stops

    void start();
    void stop();
    // Asked only while the stream is on the air.
    void setOnAir(bool onAir);
    // -1 while unknown.
    int listeners() const { return count_.load(std::memory_order_relaxed); }
    // Times the page was asked (tests).
    int asked() const { return asked_.load(std::memory_order_relaxed); }

private:
    void run();

    StreamTarget target_;
    Timing timing_;
    std::atomic<int> count_{-1};
    std::atomic<int> asked_{0};
    std::atomic<bool> cancel_{false};
    std::mutex lock_;
    std::condition_variable wake_;
    bool onAir_ = false;
    std::thread worker_;
};

} // namespace sonoquill

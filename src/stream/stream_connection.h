#pragma once
// One source connection to an Icecast server (libshout, non-blocking), and
// the interface the stream's worker sees, so tests can put a slow or failing
// server in its place.
//
// Threads: one owner thread (the stream's worker); nothing here blocks for
// longer than a connection attempt, which gives up when `cancel` is set.
#include "stream/reconnect_policy.h"
#include "stream/stream_target.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sonoquill {

class StreamConnection {
public:
    virtual ~StreamConnection() = default;
    // Connects; nothing when the server took the source, else why not.
    // `detail` gets the server's or the library's own words (never the password).
    virtual std::optional<StreamFailure> open(const std::atomic<bool>& cancel, QString* detail) = 0;
    // Hands bytes over and sends what the network takes without waiting;
    // the rest stays queued. False: the connection is lost.
    virtual bool send(const uint8_t* data, size_t size) = 0;
    // Bytes handed over but not yet sent.
    virtual size_t queued() = 0;
    // The title a player shows, where the format takes it from the server (MP3).
    virtual void setTitle(const QString& title) = 0;
    virtual void close() = 0;
};

struct StreamServer {
    StreamTarget target;
    std::string password; // kept only in memory; never logged or shown
    StreamEncoding encoding;
    StreamInfo info;
    double connectTimeoutSeconds = 10;
};

std::unique_ptr<StreamConnection> makeShoutConnection(const StreamServer& server);

} // namespace sonoquill

#pragma once
// When to try the server again after a connection failed or dropped. Pure
// arithmetic on the caller's clock (seconds), so it is tested in virtual time.
//
// A dropped source stays on its mount until the server's source timeout
// (10 s by default) has passed; trying earlier would only meet "mount in use".
// After that the waits double up to one try a minute, for as long as the
// stream is switched on. Wrong credentials and a refused mount never heal by
// themselves: no retry. A server that cannot be reached at the very first
// try is a mistake in the address (nothing half-starts); once the stream has
// been on the air, the same is a server or a network that went away.
//
// Threads: one owner thread.
#include <QString>

#include <optional>

namespace sonoquill {

enum class StreamFailure {
    Lost,           // the connection broke while sending
    Unreachable,    // no connection to host:port (refused, no route, timeout)
    NotIcecast,     // something answered, but not as an Icecast server does
    MountInUse,     // another source holds the mount
    BadLogin,       // wrong user or password
    MountRefused,   // the server does not allow this mount
    BadCertificate, // TLS: the certificate does not hold for the address's host name
};

// One line for the log and the message box (never with the password).
QString failureText(StreamFailure f);

class ReconnectPolicy {
public:
    explicit ReconnectPolicy(double firstWaitSeconds = 10.0, double longestWaitSeconds = 60.0);

    // A connection came up: the next failure starts the back-off anew.
    void connected();
    // A try failed (or the connection dropped) at `now`: the time of the next
    // try, or nothing when this failure is not retried.
    std::optional<double> failed(StreamFailure why, double now);

    bool everConnected() const { return everConnected_; }
    // Failures since the last connection.
    int failures() const { return failures_; }

private:
    double first_;
    double longest_;
    int failures_ = 0;
    bool everConnected_ = false;
};

} // namespace sonoquill

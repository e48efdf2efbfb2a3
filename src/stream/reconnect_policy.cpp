/*
 * Words each stream failure for the user and decides whether and when to retry, doubling the wait
 * after each consecutive failure up to a cap.
 */
#include "stream/reconnect_policy.h"

#include <algorithm>

namespace sonoquill {

QString failureText(StreamFailure f) {
    switch (f) {
    case StreamFailure::Lost: return QStringLiteral("the connection to the server was lost");
    case StreamFailure::Unreachable: return QStringLiteral("the server cannot be reached");
    case StreamFailure::NotIcecast: return QStringLiteral("the server does not answer as an Icecast server");
    case StreamFailure::MountInUse: return QStringLiteral("the mount point is in use by another source");
    case StreamFailure::BadLogin: return QStringLiteral("the server refused the user name or password");
    case StreamFailure::MountRefused: return QStringLiteral("the server refused the mount point");
    case StreamFailure::BadCertificate:
        return QStringLiteral("the server's TLS certificate was not accepted (checked against the system's "
                              "certificate store, for the host name in the address)");
    }
    return {};
}

ReconnectPolicy::ReconnectPolicy(double firstWaitSeconds, double longestWaitSeconds)
    : first_(firstWaitSeconds), longest_(std::max(firstWaitSeconds, longestWaitSeconds)) {}

void ReconnectPolicy::connected() {
    everConnected_ = true;
    failures_ = 0;
}

std::optional<double> ReconnectPolicy::failed(StreamFailure why, double now) {
    switch (why) {
    case StreamFailure::BadLogin:
    case StreamFailure::MountRefused:
    case StreamFailure::BadCertificate: return std::nullopt; // never sent to a server we cannot trust
    case StreamFailure::Unreachable:
    case StreamFailure::NotIcecast:
        // Before any connection has succeeded these get no retry; after one success they are
        // retried like a lost connection.
        if (!everConnected_) return std::nullopt;
        break;
    case StreamFailure::Lost:
    case StreamFailure::MountInUse: break;
    }
    double wait = first_;
    // Example: first 2 s, longest 30 s. After three failures the wait doubles 2, 4, 8, 16 and the
    // retry is at now + 16. After five it stops at 32, which is capped to 30.
    for (int i = 0; i < failures_ && wait < longest_; ++i) wait *= 2;
    ++failures_;
    return now + std::min(wait, longest_);
}

} // namespace sonoquill

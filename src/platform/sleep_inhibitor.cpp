/*
 * Takes and drops a sleep lock over D-Bus. begin() counts nesting, and only the call that starts
 * from depth zero asks logind on the system bus, then the portal on the session bus. Each of these
 * calls blocks for at most two seconds. end() releases the lock when the count returns to zero,
 * and the destructor releases it as well. When both buses fail, the failure is logged once for
 * each object.
 */
#include "platform/sleep_inhibitor.h"

#include "platform/log.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>

namespace sonoquill {

namespace {
// Bus calls block the user interface thread; a missing service must not hang it.
constexpr int kCallTimeoutMs = 2000;
// Sent as the flags argument of the portal's Inhibit call.
constexpr uint kPortalSuspend = 4;
} // namespace

SleepInhibitor::SleepInhibitor(LogSink& log, QDBusConnection system, QDBusConnection session)
    : log_(log), system_(std::move(system)), session_(std::move(session)) {}

SleepInhibitor::SleepInhibitor(LogSink& log)
    : SleepInhibitor(log, QDBusConnection::systemBus(), QDBusConnection::sessionBus()) {}

SleepInhibitor::~SleepInhibitor() { release(); }

QString SleepInhibitor::holder() const {
    if (lock_.isValid()) return QStringLiteral("logind");
    if (!portalRequest_.isEmpty()) return QStringLiteral("portal");
    return {};
}

void SleepInhibitor::begin(const QString& why) {
    // The depth grows even when no lock is obtained, so end() calls still balance. A failed first
    // begin() is not retried until the depth falls back to zero.
    if (depth_++ > 0) return;
    if (viaLogind(why) || viaPortal(why)) return;
    if (!failureLogged_) {
        failureLogged_ = true;
        log_.line("Sleep: neither logind nor the desktop portal answered; the computer may suspend while recording");
    }
}

void SleepInhibitor::end() {
    // An end() without a matching begin() is ignored, so the depth never drops below zero.
    if (depth_ == 0) return;
    if (--depth_ > 0) return;
    release();
}

bool SleepInhibitor::viaLogind(const QString& why) {
    if (!system_.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QStringLiteral("sleep") << QStringLiteral("Sonoquill") << why << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = system_.call(call, QDBus::Block, kCallTimeoutMs);
    // Both the reply and the descriptor it carries must be valid; otherwise begin() goes on to the
    // portal.
    if (!reply.isValid() || !reply.value().isValid()) return false;
    lock_ = reply.value();
    return true;
}

bool SleepInhibitor::viaPortal(const QString& why) {
    if (!session_.isConnected()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.Inhibit", "Inhibit");
    // The arguments are, in order, an empty string, the flags, and the reason in the options map.
    call << QString() << kPortalSuspend << QVariantMap{{"reason", why}};
    const QDBusReply<QDBusObjectPath> reply = session_.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) return false;
    // The returned object path names the request, which release() later closes with Request.Close.
    portalRequest_ = reply.value().path();
    return true;
}

void SleepInhibitor::release() {
    // Dropping the last copy of the descriptor closes it: logind lets go.
    lock_ = QDBusUnixFileDescriptor();
    // Nothing is sent on the bus when no portal request is held.
    if (!portalRequest_.isEmpty()) {
        QDBusMessage close = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", portalRequest_,
                                                            "org.freedesktop.portal.Request", "Close");
        session_.call(close, QDBus::Block, kCallTimeoutMs);
        // The path is cleared whatever the Close call returned, so a later release() sends
        // nothing.
        portalRequest_.clear();
    }
}

} // namespace sonoquill

/*
 * Owns the OscServer and carries out, on the UI thread, what its receiving thread queued. drain
 * applies values and presses through ControlActions and counts the ones refused. It also handles
 * subscribe, unsubscribe and state requests, using the sender's Peer. While anyone is subscribed,
 * publishTimer_ runs publish, which sends each subscriber a full description first and then only
 * changes, at most once per kSendIntervalMs.
 */
#include "remote/osc_remote.h"

#include "engine/main_window.h"
#include "platform/log.h"

namespace sonoquill::remote {

OscRemote* OscRemote::start(main& w, LogSink& log, const QString& address, int port, QString* why) {
    auto* r = new OscRemote(w, log);
    // The server's thread posts into queue_, which exists before the server starts.
    r->server_ = OscServer::start(address, port, r->queue_, why);
    if (!r->server_) {
        delete r;
        return nullptr;
    }
    r->address_ = address;
    // server_->port() is the port actually bound, which can differ from the one asked for, for
    // example when port 0 is passed.
    log.line(QString("OSC: listening on %1 port %2").arg(address).arg(r->server_->port()));
    return r;
}

OscRemote::OscRemote(main& w, LogSink& log) : QObject(&w), w_(w), log_(log), actions_(w) {
    setObjectName("OscRemote");
    // Called on the receiving thread once per batch; the batch is taken on this one.
    queue_.setWake([this] {
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    });
    publishTimer_.setInterval(kSendIntervalMs);
    connect(&publishTimer_, &QTimer::timeout, this, [this] { publish(); });
}

OscRemote::~OscRemote() {
    // The receiving thread ends before the queue it posts to.
    server_.reset();
}

void OscRemote::drain() {
    for (Command& c : queue_.take()) {
        if (const auto* v = std::get_if<ValueCommand>(&c)) {
            if (!actions_.setValue(v->control, v->value)) ++refused_;
            continue;
        }
        const auto& a = std::get<ActionCommand>(c);
        switch (a.action) {
        case Action::Log: log_.line(a.text); break;
        case Action::Subscribe:
            if (a.from) subscribe(*a.from);
            break;
        case Action::Unsubscribe:
            // A command without a sender removes no subscriber.
            std::erase_if(subscribers_, [&](const Subscriber& s) { return a.from && s.peer == *a.from; });
            // The timer stops with the last subscriber; subscribe starts it again.
            if (subscribers_.empty()) publishTimer_.stop();
            break;
        case Action::State:
            if (a.from) answerState(*a.from);
            break;
        default:
            if (!actions_.press(a.action)) ++refused_;
            break;
        }
    }
}

void OscRemote::subscribe(const Peer& to) {
    for (const Subscriber& s : subscribers_)
        if (s.peer == to) return;
    // When the list is full, the oldest subscriber is dropped to make room.
    if (subscribers_.size() >= kMaxSubscribers) subscribers_.erase(subscribers_.begin());
    // told is false and the timer is invalid, so the publish below sends the full description at
    // once.
    subscribers_.push_back(Subscriber{to, RemoteState{}, QElapsedTimer{}, false});
    publishTimer_.start();
    publish();
}

void OscRemote::answerState(const Peer& to) {
    auto it = std::find_if(answered_.begin(), answered_.end(), [&](const auto& p) { return p.first == to; });
    // A second /state from the same peer within kSendIntervalMs gets no answer.
    if (it != answered_.end() && it->second.isValid() && it->second.elapsed() < kSendIntervalMs) return;
    if (it == answered_.end()) {
        // Bounded like subscribers_: the oldest entry is dropped.
        if (answered_.size() >= kMaxSubscribers) answered_.erase(answered_.begin());
        answered_.emplace_back(to, QElapsedTimer{});
        it = answered_.end() - 1;
    }
    it->second.start();
    server_->send(to, describe(actions_.state()));
}

void OscRemote::publish() {
    const RemoteState now = actions_.state();
    for (Subscriber& s : subscribers_) {
        if (s.told && now == s.sent) continue;
        // Because sent is not updated here, a change skipped by the rate limit is still sent on a
        // later tick.
        if (s.last.isValid() && s.last.elapsed() < kSendIntervalMs) continue;
        server_->send(s.peer, s.told ? changes(s.sent, now) : describe(now));
        s.sent = now;
        s.told = true;
        s.last.start();
    }
}

} // namespace sonoquill::remote

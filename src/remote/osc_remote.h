#pragma once
// OSC on the UI thread: takes what the receiver queued and lands it on the
// control actions, answers /sonoquill/state and keeps the subscribers told.
// A subscriber gets at most one datagram (a message, or a bundle of all that
// changed) per kSendIntervalMs, that is at most 20 a second; so does a sender
// of /sonoquill/state.
#include "remote/command_queue.h"
#include "remote/control_actions.h"
#include "remote/osc_server.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

namespace sonoquill {
class LogSink;
}

namespace sonoquill::remote {

class OscRemote : public QObject {
    Q_OBJECT
public:
    static constexpr int kSendIntervalMs = 50;
    static constexpr size_t kMaxSubscribers = 16;

    // Starts the server on `address`:`port` for the window; null with the
    // reason in *why when the address cannot be bound. Owned by the window.
    static OscRemote* start(main& w, LogSink& log, const QString& address, int port, QString* why);
    ~OscRemote() override;

    int port() const { return server_->port(); }
    QString address() const { return address_; }
    const OscServer& server() const { return *server_; }
    CommandQueue& queue() { return queue_; }
    size_t subscribers() const { return subscribers_.size(); }
    // Presses the window refused (a hidden control, a greyed-out item) and values it refused.
    int64_t refused() const { return refused_; }

    // Takes and carries out what is queued (posted by the receiver; tests call it too).
    void drain();

private:
    OscRemote(main& w, LogSink& log);
    struct Subscriber {
        Peer peer;
        RemoteState sent;
        QElapsedTimer last;
        bool told = false;
    };
    void publish();
    void answerState(const Peer& to);
    void subscribe(const Peer& to);

    main& w_;
    LogSink& log_;
    ControlActions actions_;
    CommandQueue queue_;
    std::unique_ptr<OscServer> server_;
    std::vector<Subscriber> subscribers_;
    std::vector<std::pair<Peer, QElapsedTimer>> answered_; // /state senders, bounded
    QTimer publishTimer_;
    QString address_;
    int64_t refused_ = 0;
};

} // namespace sonoquill::remote

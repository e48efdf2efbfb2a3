#pragma once
// The stream's work between the master tap's ring and the server, one round
// at a time: take what the audio thread left in the ring into the bounded
// backlog, (re)connect when it is time, encode and send what the connection
// takes without waiting. The caller's clock drives it, so the same code runs
// on the stream's worker in real time and in tests in virtual time.
//
// Threads: step(), finish() and setTitle() belong to one thread (the
// worker); status() may be called from any thread.
#include "audio/spsc_ring.h"
#include "stream/reconnect_policy.h"
#include "stream/stream_backlog.h"
#include "stream/stream_connection.h"
#include "stream/stream_encoder.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sonoquill {

class LogSink;

enum class StreamState {
    Off,        // not started, or stopped
    Connecting, // a try is under way
    OnAir,      // the server takes the stream
    Waiting,    // down; the next try is at nextTry
    Failed,     // refused for good (wrong login, refused mount, bad address)
};

struct StreamStatus {
    StreamState state = StreamState::Off;
    double onAirSince = 0;                // pump clock, seconds
    double nextTry = 0;                   // pump clock, seconds (Waiting)
    std::optional<StreamFailure> failure; // the last failure
    int64_t droppedFrames = 0;            // oldest audio let go: backlog over its bound
    int64_t backlogFrames = 0;
    int64_t sentBytes = 0;
    int connections = 0; // how often the server took the stream
    int listeners = -1;  // on the server's status page; -1 unknown (LiveStream fills it)
};

struct PumpOptions {
    int inputRate = 48000;
    double backlogSeconds = 10;
    // No more is encoded while the connection holds this much unsent.
    size_t maxQueuedBytes = 64 * 1024;
    // Frames encoded at a time.
    int chunkFrames = 2048;
    // Ogg: a new title mid-stream starts a new chained stream (off: the
    // title changes at the next connection).
    bool chainTitles = false;
    QString url; // for the log: the address without any password
    QString formatTitle;
};

class StreamPump {
public:
    StreamPump(SpscRing<float>& ring, std::unique_ptr<StreamEncoder> encoder,
               std::unique_ptr<StreamConnection> connection, LogSink& log, PumpOptions options,
               ReconnectPolicy policy = ReconnectPolicy());
    ~StreamPump();

    // One round at `now` (seconds, any origin).
    void step(double now, const std::atomic<bool>& cancel);
    // Ends the stream properly and closes the connection.
    void finish();
    // The title listeners' players show (the sample that plays).
    void setTitle(const QString& title);

    StreamStatus status() const;
    bool failedForGood() const { return status().state == StreamState::Failed; }

private:
    void drainRing();
    void connect(double now, const std::atomic<bool>& cancel);
    void send(double now);
    void lose(double now);
    void publish();

    SpscRing<float>& ring_;
    std::unique_ptr<StreamEncoder> encoder_;
    std::unique_ptr<StreamConnection> connection_;
    LogSink& log_;
    PumpOptions opt_;
    ReconnectPolicy policy_;
    StreamBacklog backlog_;
    std::vector<float> chunk_;
    std::vector<uint8_t> bytes_;

    StreamStatus s_; // worker's own copy
    QString title_;
    bool titleChanged_ = false;
    mutable std::mutex statusLock_;
    StreamStatus published_;
};

} // namespace sonoquill

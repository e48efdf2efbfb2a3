#pragma once
// The live stream: takes the master output from the tap (after master and
// clamp, the frames the device and a capture get) and sends it to an Icecast
// server from a worker thread of its own, reconnecting by itself.
//
// Threads: the constructor, start(), stop() and setTitle() belong to the
// thread that owns the stream (the UI thread); takeMix() runs on the audio
// thread and only copies into a lock-free ring (a full ring drops the block
// and counts it); status() may be called from any thread. Nothing here ever
// makes the audio thread or the owner wait for the network.
#include "audio/master_tap.h"
#include "audio/spsc_ring.h"
#include "stream/listener_count.h"
#include "stream/stream_pump.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace sonoquill {

class LogSink;

struct LiveStreamOptions {
    StreamServer server;
    bool chainTitles = false;
    // The listener count from the server's status page (plain HTTP only).
    bool countListeners = true;
    ListenerCount::Timing listenerTiming;
};

class LiveStream : public MixSink {
public:
    // The connection and encoder may be given (tests); by default libshout
    // and libsndfile's encoders.
    LiveStream(int inputRate, LiveStreamOptions options, LogSink& log,
               std::unique_ptr<StreamConnection> connection = nullptr,
               std::unique_ptr<StreamEncoder> encoder = nullptr);
    ~LiveStream() override; // stops

    // Starts the worker, which connects at once.
    void start();
    // Ends the stream properly, closes the connection and joins the worker.
    // The caller detaches the stream from the tap first.
    void stop();
    bool running() const { return worker_.joinable(); }

    void setTitle(const QString& title);

    // With the listener count (-1 while unknown).
    StreamStatus status() const;
    // Seconds on the worker's clock (for status().onAirSince / nextTry).
    static double now();
    // Blocks that did not fit into the ring (the worker fell far behind).
    int64_t ringDroppedFrames() const { return ringDropped_.load(std::memory_order_relaxed); }
    const LiveStreamOptions& options() const { return options_; }

    // Audio thread.
    void takeMix(const float* interleavedStereo, int frames) noexcept override;

private:
    void run();

    LiveStreamOptions options_;
    LogSink& log_;
    SpscRing<float> ring_;
    std::unique_ptr<StreamPump> pump_;
    std::unique_ptr<ListenerCount> listeners_;
    std::atomic<int64_t> ringDropped_{0};
    std::atomic<bool> cancel_{false};
    std::thread worker_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    std::mutex titleLock_;
    QString title_;
    bool titleNew_ = false;
};

} // namespace sonoquill

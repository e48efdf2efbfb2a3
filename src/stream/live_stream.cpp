#include "stream/live_stream.h"

#include "platform/log.h"

#include <chrono>
#include <csignal>
#include <pthread.h>

namespace sonoquill {

namespace {
// Room in the ring for the audio that arrives while the worker waits for a
// slow connection attempt; the backlog behind it keeps the last 10 s.
constexpr int kRingSeconds = 8;
// The worker's rounds: often enough that the ring never fills, rarely
// enough to cost nothing.
constexpr auto kRound = std::chrono::milliseconds(20);
} // namespace

LiveStream::LiveStream(int inputRate, LiveStreamOptions options, LogSink& log,
                       std::unique_ptr<StreamConnection> connection, std::unique_ptr<StreamEncoder> encoder)
    : options_(std::move(options)), log_(log), ring_(size_t(inputRate) * 2 * kRingSeconds) {
    if (!connection) connection = makeShoutConnection(options_.server);
    if (!encoder) encoder = makeStreamEncoder(options_.server.encoding, inputRate);
    PumpOptions p;
    p.inputRate = inputRate;
    p.chainTitles = options_.chainTitles;
    p.url = options_.server.target.url();
    p.formatTitle = formatTitle(options_.server.encoding.format);
    pump_ = std::make_unique<StreamPump>(ring_, std::move(encoder), std::move(connection), log_, p);
    if (options_.countListeners && !options_.server.target.tls)
        listeners_ = std::make_unique<ListenerCount>(options_.server.target, options_.listenerTiming);
}

LiveStream::~LiveStream() { stop(); }

double LiveStream::now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void LiveStream::start() {
    if (worker_.joinable()) return;
    cancel_.store(false);
    worker_ = std::thread([this] { run(); });
    if (listeners_) listeners_->start();
}

void LiveStream::stop() {
    if (!worker_.joinable()) return;
    if (listeners_) listeners_->stop();
    {
        std::lock_guard lock(wakeLock_);
        cancel_.store(true);
    }
    wake_.notify_all();
    worker_.join();
    pump_->finish();
    const int64_t lost = ringDropped_.load() + pump_->status().droppedFrames;
    if (lost > 0)
        log_.line(
            QStringLiteral("Stream: %1 frames were dropped on the way (network slower than real time)").arg(lost));
}

void LiveStream::setTitle(const QString& title) {
    std::lock_guard lock(titleLock_);
    if (title == title_) return;
    title_ = title;
    titleNew_ = true;
}

StreamStatus LiveStream::status() const {
    StreamStatus s = pump_->status();
    s.listeners = listeners_ && s.state == StreamState::OnAir ? listeners_->listeners() : -1;
    return s;
}

void LiveStream::takeMix(const float* in, int frames) noexcept {
    if (!ring_.pushAll(in, size_t(frames) * 2)) ringDropped_.fetch_add(frames, std::memory_order_relaxed);
}

void LiveStream::run() {
    // Writing to a connection the server has closed raises SIGPIPE in the
    // writing thread, which would end the whole program. Blocked here, the
    // write only fails and the stream reconnects; the rest of the program
    // keeps its signal dispositions.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!cancel_.load()) {
        {
            std::lock_guard lock(titleLock_);
            if (titleNew_) {
                pump_->setTitle(title_);
                titleNew_ = false;
            }
        }
        pump_->step(now(), cancel_);
        const StreamState state = pump_->status().state;
        if (listeners_) listeners_->setOnAir(state == StreamState::OnAir);
        if (state == StreamState::Failed) return;
        std::unique_lock lock(wakeLock_);
        wake_.wait_for(lock, kRound, [this] { return cancel_.load(); });
    }
}

} // namespace sonoquill

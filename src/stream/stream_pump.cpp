/*
 * Moves audio from the real-time SPSC ring into the bounded backlog, then runs one state-machine
 * step per call to step(). Off and Connecting connect, Waiting connects once nextTry is reached,
 * OnAir encodes and sends, and Failed waits. Sending stops while the connection's queue holds
 * maxQueuedBytes, so a slow server makes the backlog drop its oldest audio instead of growing
 * memory. Status is built in s_ on the worker and copied under a lock to published_ for status()
 * callers.
 */
#include "stream/stream_pump.h"

#include "platform/log.h"

#include <cmath>

namespace sonoquill {

StreamPump::StreamPump(SpscRing<float>& ring, std::unique_ptr<StreamEncoder> encoder,
                       std::unique_ptr<StreamConnection> connection, LogSink& log, PumpOptions options,
                       ReconnectPolicy policy)
    : ring_(ring), encoder_(std::move(encoder)), connection_(std::move(connection)), log_(log),
      opt_(std::move(options)), policy_(policy), backlog_(int64_t(std::llround(opt_.backlogSeconds * opt_.inputRate))) {
    chunk_.resize(size_t(opt_.chunkFrames) * 2);
}

StreamPump::~StreamPump() = default;

void StreamPump::drainRing() {
    for (;;) {
        const auto span = ring_.readable();
        if (span.empty()) break;
        // Spans are counted in floats, and two floats make one stereo frame. The loop repeats
        // because a wrapped ring hands out its data in two spans.
        backlog_.append(span.data(), int64_t(span.size() / 2));
        ring_.consume(span.size());
    }
}

void StreamPump::step(double now, const std::atomic<bool>& cancel) {
    drainRing();
    switch (s_.state) {
    case StreamState::Off:
    case StreamState::Connecting: connect(now, cancel); break;
    case StreamState::Waiting:
        if (now >= s_.nextTry) connect(now, cancel);
        break;
    case StreamState::OnAir: send(now); break;
    case StreamState::Failed: break;
    }
    publish();
}

void StreamPump::connect(double now, const std::atomic<bool>& cancel) {
    s_.state = StreamState::Connecting;
    // Publishing before the blocking open() lets readers see Connecting during the attempt.
    publish();
    QString detail;
    const auto failure = connection_->open(cancel, &detail);
    // A cancel overrides even a successful open, and the pump returns to Off without touching the
    // policy.
    if (cancel.load()) {
        connection_->close();
        s_.state = StreamState::Off;
        return;
    }
    if (!failure) {
        QString why;
        // The encoder starts only after the server has accepted the source, so this connection
        // receives fresh headers first.
        if (!encoder_->begin(title_, &why)) {
            connection_->close();
            s_.state = StreamState::Failed;
            log_.line(QStringLiteral("Stream: %1; not trying again").arg(why));
            return;
        }
        // Resets the policy's failure count, so the next loss starts the back-off from its first
        // wait.
        policy_.connected();
        connection_->setTitle(title_);
        titleChanged_ = false;
        s_.state = StreamState::OnAir;
        s_.onAirSince = now;
        s_.failure.reset();
        ++s_.connections;
        log_.line(QStringLiteral("Stream: on the air at %1 (%2)").arg(opt_.url, opt_.formatTitle));
        send(now);
        return;
    }
    s_.failure = failure;
    const auto next = policy_.failed(*failure, now);
    if (next) {
        s_.state = StreamState::Waiting;
        s_.nextTry = *next;
        // For example, a failure at now = 100 with the next try at 110 logs "in 10 s".
        log_.line(QStringLiteral("Stream: %1; trying again in %2 s")
                      .arg(failureText(*failure))
                      .arg(std::lround(*next - now)));
    } else {
        s_.state = StreamState::Failed;
        log_.line(QStringLiteral("Stream: %1; not trying again").arg(failureText(*failure)));
    }
}

void StreamPump::send(double now) {
    if (titleChanged_) {
        titleChanged_ = false;
        connection_->setTitle(title_);
        if (opt_.chainTitles) {
            // A new logical stream with the title in its comments.
            bytes_.clear();
            // Ends the current logical stream. The bytes end() appends are sent ahead of the new
            // stream that begin() starts.
            encoder_->end(bytes_);
            QString why;
            if (!encoder_->begin(title_, &why)) {
                lose(now);
                return;
            }
            if (!bytes_.empty() && !connection_->send(bytes_.data(), bytes_.size())) {
                lose(now);
                return;
            }
            s_.sentBytes += int64_t(bytes_.size());
        }
    }
    bool any = false;
    // Encoding pauses while the connection still holds maxQueuedBytes, and audio keeps
    // accumulating in the backlog meanwhile.
    while (backlog_.frames() > 0 && connection_->queued() < opt_.maxQueuedBytes) {
        const int64_t n = backlog_.take(chunk_.data(), opt_.chunkFrames);
        bytes_.clear();
        encoder_->encode(chunk_.data(), int(n), bytes_);
        // An empty send still pushes out what the connection queued before.
        if (!connection_->send(bytes_.data(), bytes_.size())) {
            lose(now);
            return;
        }
        s_.sentBytes += int64_t(bytes_.size());
        any = true;
        // Draining between chunks keeps the ring from filling during a long send loop.
        drainRing();
    }
    // Keep a queue moving while the backlog waits for it.
    if (!any && connection_->queued() > 0 && !connection_->send(nullptr, 0)) lose(now);
}

void StreamPump::lose(double now) {
    bytes_.clear();
    // The encoder is ended anyway, so the next begin() after a reconnect starts a complete stream.
    encoder_->end(bytes_); // no one to send these to
    connection_->close();
    s_.failure = StreamFailure::Lost;
    const auto next = policy_.failed(StreamFailure::Lost, now);
    s_.state = StreamState::Waiting;
    // If the policy gives no time for a lost connection, the pump retries in 60 s.
    s_.nextTry = next ? *next : now + 60;
    log_.line(QStringLiteral("Stream: off the air, %1; trying again in %2 s")
                  .arg(failureText(StreamFailure::Lost))
                  .arg(std::lround(s_.nextTry - now)));
}

// An on-air stream gets its closing bytes before the connection closes. A Failed state stays
// Failed, so its reason remains visible.
void StreamPump::finish() {
    drainRing();
    if (s_.state == StreamState::OnAir) {
        bytes_.clear();
        encoder_->end(bytes_);
        if (!bytes_.empty() && connection_->send(bytes_.data(), bytes_.size())) s_.sentBytes += int64_t(bytes_.size());
        log_.line(QStringLiteral("Stream: off the air (stopped)"));
    }
    connection_->close();
    if (s_.state != StreamState::Failed) s_.state = StreamState::Off;
    publish();
}

void StreamPump::setTitle(const QString& title) {
    // Setting the same title again triggers no metadata update and no new logical stream.
    if (title == title_) return;
    title_ = title;
    titleChanged_ = true;
}

void StreamPump::publish() {
    // The backlog counters are copied into s_ first. Only published_ is shared across threads, so
    // only its copy needs the lock.
    s_.droppedFrames = backlog_.droppedFrames();
    s_.backlogFrames = backlog_.frames();
    std::lock_guard lock(statusLock_);
    published_ = s_;
}

StreamStatus StreamPump::status() const {
    std::lock_guard lock(statusLock_);
    return published_;
}

} // namespace sonoquill

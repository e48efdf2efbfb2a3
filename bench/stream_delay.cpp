// Delay from the master tap to a listener on the same machine, through a
// real Icecast 2 server with its default burst (64 KiB), in Ogg Opus 96 kbit/s.
//
// A stand-in audio thread hands the stream 10 ms blocks in real time: quiet
// noise with a 10 ms 1 kHz click at irregular spacing (200-350 ms), each click's
// hand-over time noted. A listener (an HTTP GET of the mount) decodes as the
// bytes arrive (libogg + libopus) and notes when each click comes out of its
// decoder. Two delays per click:
//   arrival  - the click decoded at the listener, less the time it was tapped;
//   play-out - where a player that starts playing the first sound it gets and
//              plays on in real time (so the burst is what it plays first)
//              sounds the click, less the time it was tapped.
// Floor, in the same run: the same stream (the same ring, worker, encoder)
// with its bytes written into a local socket pair instead of to Icecast, the
// same decoding listener at the other end. Rounds alternate between the two.
//   build/bench/stream_delay [rounds] [seconds-per-measurement]
#include "platform/log.h"
#include "stream/live_stream.h"
#include "stream/stream_connection.h"
#include "support/icecast.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace sonoquill;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 480; // 10 ms
constexpr int kClick = 480;

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class ErrLog : public LogSink {
public:
    void line(const QString& text) override { std::fprintf(stderr, "    %s\n", qPrintable(text)); }
};

struct Click {
    int64_t frame;
    Steady::time_point tapped;
};

// The stand-in for the audio thread: real-time 10 ms blocks into the sink.
class Feeder {
public:
    explicit Feeder(MixSink& sink) : sink_(sink) {
        thread_ = std::thread([this] { run(); });
    }
    ~Feeder() {
        stop_ = true;
        thread_.join();
    }
    std::vector<Click> clicks() {
        std::lock_guard l(lock_);
        return clicks_;
    }

private:
    void run() {
        std::vector<float> block(size_t(kBlock) * 2);
        int64_t frame = 0, next = kRate, k = 0, clickLeft = 0;
        auto due = Steady::now();
        while (!stop_) {
            // Quiet noise (-36 dBFS peak) under the clicks: the encoder spends
            // its whole bit rate, as on music, so the burst is as long as it is then.
            for (float& v : block) {
                noise_ = noise_ * 1664525u + 1013904223u;
                v = 0.016f * (float(noise_ >> 8) / float(1 << 24) * 2.0f - 1.0f);
            }
            for (int i = 0; i < kBlock; ++i) {
                if (frame + i == next) {
                    std::lock_guard l(lock_);
                    clicks_.push_back({next, Steady::now() + std::chrono::microseconds(i * 1000000LL / kRate)});
                    clickLeft = kClick;
                    ++k;
                    next += kRate / 5 + (k * 7919) % (kRate * 3 / 20); // 200-350 ms, never periodic
                }
                if (clickLeft > 0) {
                    const float v = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(kClick - clickLeft) / kRate));
                    block[size_t(i) * 2] += v;
                    block[size_t(i) * 2 + 1] += v;
                    --clickLeft;
                }
            }
            sink_.takeMix(block.data(), kBlock);
            frame += kBlock;
            due += std::chrono::microseconds(kBlock * 1000000LL / kRate);
            std::this_thread::sleep_until(due);
        }
    }
    MixSink& sink_;
    uint32_t noise_ = 1;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<Click> clicks_;
    std::thread thread_;
};

struct Onset {
    int64_t position; // frames since the first decoded one
    Steady::time_point decoded;
};

// Ogg Opus decoded as it arrives; the clicks' onsets found in it.
class Decoder {
public:
    Decoder() { ogg_sync_init(&sync_); }
    ~Decoder() {
        if (streaming_) ogg_stream_clear(&stream_);
        ogg_sync_clear(&sync_);
        if (opus_) opus_decoder_destroy(opus_);
    }
    void feed(const char* data, size_t n, Steady::time_point at) {
        char* buf = ogg_sync_buffer(&sync_, long(n));
        std::memcpy(buf, data, n);
        ogg_sync_wrote(&sync_, long(n));
        ogg_page page;
        while (ogg_sync_pageout(&sync_, &page) == 1) {
            if (ogg_page_bos(&page)) {
                if (streaming_) ogg_stream_clear(&stream_);
                ogg_stream_init(&stream_, ogg_page_serialno(&page));
                streaming_ = true;
                packets_ = 0;
            }
            if (!streaming_) continue;
            ogg_stream_pagein(&stream_, &page);
            ogg_packet p;
            while (ogg_stream_packetout(&stream_, &p) == 1) packet(p, at);
        }
    }
    std::vector<Onset> onsets;
    Steady::time_point firstSound{};

private:
    void packet(const ogg_packet& p, Steady::time_point at) {
        if (packets_++ < 2) { // the head, then the comments
            if (packets_ == 1 && p.bytes > 9 && !opus_) {
                channels_ = p.packet[9];
                int err = 0;
                opus_ = opus_decoder_create(kRate, channels_, &err);
            }
            return;
        }
        if (!opus_) return;
        std::vector<float> pcm(size_t(5760) * size_t(channels_));
        const int n = opus_decode_float(opus_, p.packet, opus_int32(p.bytes), pcm.data(), 5760, 0);
        if (n <= 0) return;
        if (position_ == 0) firstSound = at;
        for (int i = 0; i < n; ++i) {
            float v = 0;
            for (int c = 0; c < channels_; ++c) v = std::max(v, std::fabs(pcm[size_t(i * channels_ + c)]));
            // A click: loud after at least 100 ms without anything loud.
            if (v > 0.15f) {
                if (quiet_ >= kRate / 10) onsets.push_back({position_ + i, at});
                quiet_ = 0;
            } else {
                ++quiet_;
            }
        }
        position_ += n;
    }
    ogg_sync_state sync_{};
    ogg_stream_state stream_{};
    bool streaming_ = false;
    int packets_ = 0;
    int channels_ = 2;
    OpusDecoder* opus_ = nullptr;
    int64_t position_ = 0;
    int64_t quiet_ = 0;
};

// Reads a socket into a decoder until stopped.
class Reader {
public:
    Reader(int fd, bool http) : fd_(fd), http_(http) {
        thread_ = std::thread([this] { run(); });
    }
    ~Reader() {
        stop_ = true;
        thread_.join();
    }
    Decoder decoder;
    Steady::time_point connected{};

private:
    void run() {
        std::vector<char> buf(16384);
        std::string head;
        bool body = !http_;
        connected = Steady::now();
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            const auto at = Steady::now();
            if (body) {
                decoder.feed(buf.data(), size_t(n), at);
                continue;
            }
            head.append(buf.data(), size_t(n));
            const size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            body = true;
            connected = at;
            if (head.size() > end + 4) decoder.feed(head.data() + end + 4, head.size() - end - 4, at);
        }
    }
    int fd_;
    bool http_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The floor's connection: the stream's bytes into one end of a socket pair.
class SocketConnection : public StreamConnection {
public:
    explicit SocketConnection(int fd) : fd_(fd) {}
    std::optional<StreamFailure> open(const std::atomic<bool>&, QString*) override { return std::nullopt; }
    bool send(const uint8_t* data, size_t size) override {
        while (size > 0) {
            const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }
    size_t queued() override { return 0; }
    void setTitle(const QString&) override {}
    void close() override {}

private:
    int fd_;
};

int listenTo(int port, const char* mount) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    const std::string req = std::string("GET ") + mount + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    return fd;
}

struct Delays {
    std::vector<double> arrival, playOut;
};

// Each onset matched to the click it is: the offset between decoded
// positions and tapped frames that matches the most clicks (the spacing is
// irregular, so only the right one matches many).
Delays match(const std::vector<Click>& clicks, const Decoder& d, Steady::time_point from) {
    Delays out;
    if (d.onsets.empty()) return out;
    int64_t bestOffset = 0;
    size_t bestCount = 0;
    for (const Click& c : clicks) {
        const int64_t offset = c.frame - d.onsets.front().position;
        size_t count = 0;
        size_t k = 0;
        for (const Onset& o : d.onsets) {
            while (k < clicks.size() && clicks[k].frame < o.position + offset - kBlock) ++k;
            if (k < clicks.size() && std::llabs(clicks[k].frame - (o.position + offset)) <= kBlock) ++count;
        }
        if (count > bestCount) {
            bestCount = count;
            bestOffset = offset;
        }
    }
    size_t k = 0;
    for (const Onset& o : d.onsets) {
        while (k < clicks.size() && clicks[k].frame < o.position + bestOffset - kBlock) ++k;
        if (k >= clicks.size() || std::llabs(clicks[k].frame - (o.position + bestOffset)) > kBlock) continue;
        if (clicks[k].tapped < from) continue; // tapped before the listener was there
        out.arrival.push_back(ms(o.decoded - clicks[k].tapped));
        const auto played = d.firstSound + std::chrono::microseconds(o.position * 1000000LL / kRate);
        out.playOut.push_back(ms(played - clicks[k].tapped));
    }
    return out;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::floor(q * double(v.size() - 1) + 0.5)))];
}

bool waitOnAir(const LiveStream& s) {
    for (int i = 0; i < 500; ++i) {
        if (s.status().state == StreamState::OnAir) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

LiveStreamOptions options(const test::IcecastServer& server) {
    LiveStreamOptions o;
    o.server.target.host = "127.0.0.1";
    o.server.target.port = server.port();
    o.server.target.mount = "/delay.opus";
    o.server.password = server.sourcePassword().toStdString();
    o.server.encoding = {StreamFormat::Opus, 96, 4};
    return o;
}

// One measurement through Icecast: the listener comes once the stream is on
// the air and listens for `seconds`.
Delays throughIcecast(const LiveStreamOptions& o, double seconds, ErrLog& log) {
    LiveStream stream(kRate, o, log);
    Feeder feed(stream);
    stream.start();
    if (!waitOnAir(stream)) return {};
    std::this_thread::sleep_for(std::chrono::seconds(6)); // a full burst waiting on the server
    const int fd = listenTo(o.server.target.port, "/delay.opus");
    Delays d;
    {
        Reader r(fd, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000)));
        const auto from = r.connected + std::chrono::milliseconds(500);
        d = match(feed.clicks(), r.decoder, from);
    }
    ::close(fd);
    stream.stop();
    return d;
}

Delays throughSocket(const LiveStreamOptions& o, double seconds, ErrLog& log) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
    Delays d;
    {
        LiveStream stream(kRate, o, log, std::make_unique<SocketConnection>(fds[0]));
        Reader r(fds[1], false);
        Feeder feed(stream);
        stream.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000)));
        const auto from = r.connected + std::chrono::milliseconds(500);
        d = match(feed.clicks(), r.decoder, from);
        stream.stop();
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return d;
}

struct Summary {
    double median, p99;
    size_t n;
};
Summary summary(const std::vector<double>& v) { return {quantile(v, 0.5), quantile(v, 0.99), v.size()}; }

void minMedMax(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return;
    std::printf("  %-46s %8.1f - %8.1f - %8.1f ms\n", what, v.front(), v[v.size() / 2], v.back());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 30;
    test::IcecastServer server;
    if (!server.start()) {
        std::fprintf(stderr, "icecast2 did not start\n");
        return 1;
    }
    ErrLog log;
    std::vector<double> iceArr, iceArr99, icePlay, icePlay99, floorArr, floorArr99, ratio;
    for (int r = 1; r <= rounds; ++r) {
        const Delays iced = throughIcecast(options(server), seconds, log);
        const Summary ia = summary(iced.arrival), ip = summary(iced.playOut);
        const Summary fl = summary(throughSocket(options(server), seconds, log).arrival);
        std::printf("round %d: Icecast arrival median %.1f p99 %.1f ms (n=%zu), play-out median %.1f p99 %.1f ms; "
                    "socket floor arrival median %.1f p99 %.1f ms (n=%zu)\n",
                    r, ia.median, ia.p99, ia.n, ip.median, ip.p99, fl.median, fl.p99, fl.n);
        iceArr.push_back(ia.median);
        iceArr99.push_back(ia.p99);
        icePlay.push_back(ip.median);
        icePlay99.push_back(ip.p99);
        floorArr.push_back(fl.median);
        floorArr99.push_back(fl.p99);
        ratio.push_back(ia.median / fl.median);
    }
    std::printf("over %d rounds of %.0f s (min - median - max):\n", rounds, seconds);
    minMedMax("tap -> listener decoded, median", iceArr);
    minMedMax("tap -> listener decoded, p99", iceArr99);
    minMedMax("tap -> listener plays it (burst first), median", icePlay);
    minMedMax("tap -> listener plays it (burst first), p99", icePlay99);
    minMedMax("floor: tap -> socket reader decoded, median", floorArr);
    minMedMax("floor: tap -> socket reader decoded, p99", floorArr99);
    std::sort(ratio.begin(), ratio.end());
    std::printf("  RATIO decoded-at-listener median / floor median: %.2f - %.2f - %.2f\n", ratio.front(),
                ratio[ratio.size() / 2], ratio.back());
    return 0;
}

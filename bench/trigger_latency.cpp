// Trigger-to-sink latency, end to end: the program's sound player plays a
// click at a known moment; a recorder on the sound server's default source
// (a null sink's monitor) finds the click and dates it from the read time
// minus the record stream's own latency. Run it inside bench/pulse_env.sh's
// private server (bench/latency.sh does).
//   trigger_latency BUFFER_FRAMES CLICKS [wake]
// With "wake", the player's stream is closed between clicks (it idles for
// longer than the idle time), so each click also pays the reopening.
#include "audio/sound_player.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace sonoquill;
using Clock = std::chrono::steady_clock;

namespace {

class PrintLog : public LogSink {
public:
    void line(const QString& text) override { std::fprintf(stderr, "log: %s\n", qPrintable(text)); }
};

double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BUFFER_FRAMES CLICKS [wake]\n", argv[0]);
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const int clicks = std::atoi(argv[2]);
    const bool wake = argc > 3 && std::strcmp(argv[3], "wake") == 0;

    PrintLog log;
    PlayerOptions options;
    options.bufferFrames = frames;
    options.idleSuspendMs = wake ? 200 : -1;
    options.underrunsBeforeFallback = 1 << 30; // measure the size asked for
    auto player = SoundPlayer::createWithDevice(log, options);
    if (!player->hasDevice()) return 1;
    const int rate = player->sampleRate();

    QTemporaryDir dir;
    const QString clickPath = dir.filePath("click.wav");
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(qPrintable(clickPath), SFM_WRITE, &info);
        std::vector<float> click(size_t(rate / 100), 0.8f); // 10 ms at 0.8
        sf_writef_float(f, click.data(), sf_count_t(click.size()));
        sf_close(f);
    }
    SoundPtr click = player->open(clickPath);
    player->waitUntilDecoded();

    // Recorder: small fragments, so the read time says when the data arrived.
    pa_sample_spec format{PA_SAMPLE_FLOAT32LE, uint32_t(rate), 2};
    constexpr int kRead = 64;
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = kRead * 2 * sizeof(float);
    int error = 0;
    pa_simple* rec = pa_simple_new(nullptr, "trigger_latency", PA_STREAM_RECORD, nullptr, "monitor", &format, nullptr,
                                   &attr, &error);
    if (!rec) {
        std::fprintf(stderr, "record: %s\n", pa_strerror(error));
        return 1;
    }
    std::atomic<bool> quit{false};
    std::mutex mutex;
    std::vector<double> onsets;
    std::thread recorder([&] {
        std::vector<float> buf(kRead * 2);
        int quiet = 1 << 30;
        while (!quit.load()) {
            if (pa_simple_read(rec, buf.data(), buf.size() * sizeof(float), &error) < 0) break;
            const double readAt = seconds(Clock::now());
            const double latency = double(pa_simple_get_latency(rec, &error)) / 1e6;
            for (int i = 0; i < kRead; ++i) {
                if (std::fabs(buf[size_t(2 * i)]) > 0.2f) {
                    if (quiet > rate / 20) { // a new click after 50 ms of quiet
                        std::lock_guard lock(mutex);
                        onsets.push_back(readAt - latency - double(kRead - i) / rate);
                    }
                    quiet = 0;
                } else {
                    ++quiet;
                }
            }
        }
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::mt19937 random(7);
    std::vector<double> triggers;
    for (int i = 0; i < clicks; ++i) {
        // Irregular gaps, so the clicks fall at every phase of the device's buffers.
        const int gap = wake ? 450 + int(random() % 100) : 120 + int(random() % 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        triggers.push_back(seconds(Clock::now()));
        click->play();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    quit = true;
    recorder.join();
    pa_simple_free(rec);

    std::vector<double> latencies;
    {
        std::lock_guard lock(mutex);
        for (double onset : onsets) {
            auto it = std::upper_bound(triggers.begin(), triggers.end(), onset);
            if (it == triggers.begin()) continue;
            const double l = (onset - *(it - 1)) * 1000.0;
            if (l >= 0 && l < 1000) latencies.push_back(l);
        }
    }
    if (latencies.empty()) {
        std::fprintf(stderr, "no click found\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))]; };
    std::printf("buffer %d (granted %d) %s: n=%zu/%d  min %.2f  median %.2f  p99 %.2f  max %.2f ms  underruns %llu\n",
                frames, player->outputBufferFrames(), wake ? "after idle" : "streaming", latencies.size(), clicks,
                latencies.front(), at(0.5), at(0.99), latencies.back(), (unsigned long long)player->outputUnderruns());
    return 0;
}

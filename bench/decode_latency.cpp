// First block first: how soon a short sample is playable when it is opened
// while a ten-minute atmosphere decodes, against the same sample opened on
// an idle pool (the floor), in one run.
//   decode_latency LONG_FILE SHORT_FILE [ROUNDS] [RATE]
//   decode_latency --make-long SOURCE SECONDS OUT.ogg   (loops SOURCE into an Ogg Vorbis file)
// "Playable" = the first 256 frames (one device buffer) are decoded.
#include "audio/decode_pool.h"
#include "audio/decoder.h"
#include "audio/sound_player.h"

#include <QString>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace sonoquill;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Milliseconds from open to playable for `shortPath`, with `longPath` decoding meanwhile (or not).
double trial(const QString& longPath, const QString& shortPath, bool busy, int rate) {
    DecodePool pool(PlayerOptions{}.decodeThreads, rate); // as the program runs it
    SampleDataPtr longData;
    if (busy) {
        longData = std::make_shared<SampleData>();
        pool.submit(probeSoundFile(longPath), longData);
        while (longData->framesReady() < SampleData::kBlockFrames) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // well into the long decode
    }
    const auto t0 = Clock::now();
    auto data = std::make_shared<SampleData>();
    pool.submit(probeSoundFile(shortPath), data); // the probe is part of opening
    // Polled with short sleeps: the program's UI thread waits in its event loop,
    // it does not take a core away from the decode workers.
    while (data->framesReady() < 256 && !data->finished()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    const double ms = msSince(t0);
    if (longData) longData->abandon();
    return ms;
}

void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    std::printf("%-34s n=%zu  min %.2f  median %.2f  p99 %.2f  max %.2f ms\n", what, v.size(), v.front(), at(0.5),
                at(0.99), v.back());
}

} // namespace

int makeLong(const char* source, double seconds, const char* out) {
    SF_INFO in{};
    SNDFILE* src = sf_open(source, SFM_READ, &in);
    if (!src) return 1;
    std::vector<float> all(size_t(in.frames) * size_t(in.channels));
    const sf_count_t got = sf_readf_float(src, all.data(), in.frames);
    sf_close(src);
    SF_INFO info{};
    info.samplerate = in.samplerate;
    info.channels = in.channels;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* dst = sf_open(out, SFM_WRITE, &info);
    if (!dst || got <= 0) return 1;
    for (int64_t left = int64_t(seconds * in.samplerate); left > 0;) {
        const sf_count_t n = sf_count_t(std::min<int64_t>(left, got));
        sf_writef_float(dst, all.data(), n);
        left -= n;
    }
    return sf_close(dst) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--make-long") return makeLong(argv[2], std::atof(argv[3]), argv[4]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LONG_FILE SHORT_FILE [ROUNDS] [RATE]\n", argv[0]);
        return 2;
    }
    const QString longPath = QString::fromLocal8Bit(argv[1]);
    const QString shortPath = QString::fromLocal8Bit(argv[2]);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 30;
    const int rate = argc > 4 ? std::atoi(argv[4]) : 48000;
    if (!probeSoundFile(longPath) || !probeSoundFile(shortPath)) {
        std::fprintf(stderr, "cannot read the files\n");
        return 1;
    }
    std::vector<double> idle, busy;
    for (int i = 0; i < rounds; ++i) { // interleaved, so both see the same machine
        idle.push_back(trial(longPath, shortPath, false, rate));
        busy.push_back(trial(longPath, shortPath, true, rate));
    }
    report("short sample, idle pool (floor)", idle);
    report("short sample, 10-min file decoding", busy);
    std::vector<double> excess;
    for (size_t i = 0; i < busy.size(); ++i) excess.push_back(busy[i] - idle[i]);
    report("difference per round", excess);
    return 0;
}

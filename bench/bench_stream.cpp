// The live stream's encoder cost per format: one second of stereo master
// output encoded, at the output rate the program plays at (48 kHz). Divided
// by one second it is the share of one core the stream's worker needs. The
// floor in the same run is the unavoidable part: copying the second of audio
// through the tap's ring into the backlog.
#include "audio/spsc_ring.h"
#include "stream/stream_backlog.h"
#include "stream/stream_encoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace sonoquill;

namespace {

constexpr int kRate = 48000;

// A second of something like music: a few partials and a little noise, so the
// encoders cannot coast on silence or a pure tone.
const std::vector<float>& second() {
    static const std::vector<float> v = [] {
        std::vector<float> s(size_t(kRate) * 2);
        std::mt19937 g(7);
        std::uniform_real_distribution<float> n(-0.02f, 0.02f);
        for (int i = 0; i < kRate; ++i) {
            const double t = double(i) / kRate;
            const double x = 0.2 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 331 * t) +
                             0.05 * std::sin(2 * M_PI * 1250 * t);
            s[size_t(2 * i)] = float(x) + n(g);
            s[size_t(2 * i + 1)] = float(0.8 * x) + n(g);
        }
        return s;
    }();
    return v;
}

void encodeSecond(benchmark::State& state, StreamEncoding e) {
    auto enc = makeStreamEncoder(e, kRate);
    QString why;
    enc->begin("bench", &why);
    std::vector<uint8_t> out;
    const auto& in = second();
    for (auto _ : state) {
        out.clear();
        for (int at = 0; at < kRate; at += 2048)
            enc->encode(in.data() + size_t(at) * 2, std::min(2048, kRate - at), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_s"] = double(out.size());
    std::vector<uint8_t> tail;
    enc->end(tail);
}

void BM_Floor_RingAndBacklog(benchmark::State& state) {
    SpscRing<float> ring(size_t(kRate) * 2 * 2);
    StreamBacklog backlog(int64_t(kRate) * 10);
    const auto& in = second();
    for (auto _ : state) {
        for (int at = 0; at < kRate; at += 256) ring.pushAll(in.data() + size_t(at) * 2, 512);
        for (auto span = ring.readable(); !span.empty(); span = ring.readable()) {
            backlog.append(span.data(), int64_t(span.size() / 2));
            ring.consume(span.size());
        }
        std::vector<float> chunk(4096);
        while (backlog.frames() > 0) backlog.take(chunk.data(), 2048);
    }
}

} // namespace

BENCHMARK(BM_Floor_RingAndBacklog)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeSecond, opus_96, StreamEncoding{StreamFormat::Opus, 96, 4})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeSecond, vorbis_q4, StreamEncoding{StreamFormat::Vorbis, 0, 4})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeSecond, mp3_128, StreamEncoding{StreamFormat::Mp3, 128, 4})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeSecond, mp3_320, StreamEncoding{StreamFormat::Mp3, 320, 4})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

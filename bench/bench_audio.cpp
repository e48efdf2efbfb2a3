// Sound player figures: mixing cost per voice, the player's own latency from
// a play command to sound, and how long open() keeps the UI thread for a
// 60-second MP3 (the rest of its decode runs on a worker).
//
//   bench_audio --benchmark_counters_tabular=true
#include "audio/sound_player.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using namespace sonoquill;

namespace {

constexpr int kBlock = 512;

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// A tone with a little movement so lossy encoders have something real to code.
QString writeFile(const QString& name, int format, int rate, double seconds) {
    const QString path = scratch().filePath(name);
    if (QFile::exists(path)) return path;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return {};
    const int64_t frames = int64_t(seconds * rate);
    std::vector<float> block(4096 * 2);
    for (int64_t start = 0; start < frames; start += 4096) {
        const int64_t n = std::min<int64_t>(4096, frames - start);
        for (int64_t i = 0; i < n; ++i) {
            const double t = double(start + i) / rate;
            const double env = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.5 * t);
            block[size_t(2 * i)] = float(0.3 * env * std::sin(2 * std::numbers::pi * 220.0 * t));
            block[size_t(2 * i + 1)] = float(0.3 * env * std::sin(2 * std::numbers::pi * 330.0 * t));
        }
        sf_writef_float(f, block.data(), n);
    }
    sf_close(f);
    return path;
}

std::unique_ptr<SoundPlayer> offlinePlayer(int rate = 44100) {
    PlayerOptions options;
    options.sampleRate = rate;
    options.synchronousDecode = true;
    return SoundPlayer::createOffline(options);
}

// Cost of mixing N looping voices into one 512-frame buffer (volume below 100
// so the gain multiply is included; the master clamp/meter pass is included too).
void BM_MixVoices(benchmark::State& state) {
    const int voices = int(state.range(0));
    const QString path = writeFile("tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2.0);
    auto player = offlinePlayer();
    std::vector<SoundPtr> sounds;
    for (int i = 0; i < voices; ++i) {
        sounds.push_back(player->open(path));
        sounds.back()->setVolume(10 + i % 80);
        sounds.back()->playLooping();
    }
    std::vector<float> out(kBlock * 2);
    player->render(out.data(), kBlock); // voices started, glides settled below
    player->render(out.data(), kBlock);
    for (auto _ : state) {
        player->render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["per_frame_voice"] = benchmark::Counter(double(state.iterations()) * kBlock * voices,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()) * kBlock / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixVoices)->Arg(1)->Arg(8)->Arg(64);

// Frames from a play command to the first non-zero output sample, rendering
// in device-sized buffers of 512. The command is picked up at the start of the
// next buffer, so this is the player's own share; a device adds its buffering
// (with the command arriving anywhere in a buffer period: up to one more buffer).
void BM_PlayToFirstSound(benchmark::State& state) {
    const QString path = writeFile("tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2.0);
    auto player = offlinePlayer();
    SoundPtr s = player->open(path);
    std::vector<float> out(kBlock * 2);
    int64_t latency = -1;
    for (auto _ : state) {
        s->stop();
        for (int i = 0; i < 4; ++i) player->render(out.data(), kBlock); // fade over, silent again
        s->play();
        int64_t frames = 0;
        for (;;) {
            player->render(out.data(), kBlock);
            int first = -1;
            for (int i = 0; i < kBlock && first < 0; ++i)
                if (out[size_t(2 * i)] != 0.0f || out[size_t(2 * i + 1)] != 0.0f) first = i;
            if (first >= 0) {
                frames += first;
                break;
            }
            frames += kBlock;
        }
        latency = frames;
    }
    // The tone starts at sin(0) = 0: its first non-zero sample is the sample's own frame 1.
    state.counters["frames_incl_sample_onset"] = double(latency);
    state.counters["player_frames"] = double(latency - 1);
    state.counters["player_ms"] = double(latency - 1) * 1000.0 / 44100.0;
    state.counters["buffer_ms"] = kBlock * 1000.0 / 44100.0;
}
BENCHMARK(BM_PlayToFirstSound);

// The time open() keeps the UI thread for a 60 s MP3 (header probe only), and,
// measured alongside, how soon the first block is playable and when the whole
// decode + 44.1 → 48 kHz conversion is done on the worker.
void BM_OpenMp3_60s(benchmark::State& state) {
    const QString path = writeFile("minute.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 60.0);
    if (path.isEmpty()) {
        state.SkipWithError("this libsndfile cannot write MP3");
        return;
    }
    PlayerOptions options;
    options.sampleRate = 48000;
    auto player = SoundPlayer::createOffline(options);
    using clock = std::chrono::steady_clock;
    double firstBlockMs = 0, fullMs = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        SoundPtr s = player->open(path);
        const auto t1 = clock::now();
        state.PauseTiming();
        const SampleData& d = static_cast<PlayerSound&>(*s).data();
        while (d.framesReady() == 0 && !d.finished()) std::this_thread::yield();
        const auto t2 = clock::now();
        player->waitUntilDecoded();
        const auto t3 = clock::now();
        firstBlockMs += std::chrono::duration<double, std::milli>(t2 - t0).count();
        fullMs += std::chrono::duration<double, std::milli>(t3 - t0).count();
        benchmark::DoNotOptimize(t1);
        s.reset();
        state.ResumeTiming();
    }
    state.counters["first_block_ms"] = firstBlockMs / double(state.iterations());
    state.counters["full_decode_ms"] = fullMs / double(state.iterations());
}
BENCHMARK(BM_OpenMp3_60s)->Unit(benchmark::kMillisecond)->Iterations(10);

// For comparison: decoding the same file inside open() (the deterministic
// offline option), i.e. what the UI thread would pay without the worker.
void BM_OpenMp3_60s_Synchronous(benchmark::State& state) {
    const QString path = writeFile("minute.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 60.0);
    if (path.isEmpty()) {
        state.SkipWithError("this libsndfile cannot write MP3");
        return;
    }
    auto player = offlinePlayer(48000);
    for (auto _ : state) {
        SoundPtr s = player->open(path);
        benchmark::DoNotOptimize(s.get());
    }
}
BENCHMARK(BM_OpenMp3_60s_Synchronous)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();

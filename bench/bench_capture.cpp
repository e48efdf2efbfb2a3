// Keeping the mix: what it costs.
//   1. The audio thread's time per 512-frame buffer with 8 voices, against a
//      floor measured in the same run: no history, no capture (the floor),
//      the 10-minute history alone, history plus a running 24-bit capture.
//   2. The memory of the 10-minute history at 44.1 and 48 kHz (reserved, and
//      resident once it has filled).
//   3. The UI thread's time inside "Letzte Minuten sichern" with a full
//      10-minute history at 48 kHz, against the worker's time writing it
//      (what the UI would have stalled for, writing it itself).
//
//   bench_capture            (prints a small table; a few tens of seconds)
#include "audio/master_tap.h"
#include "audio/sound_player.h"
#include "recording/mix_capture.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace sonoquill;
using clk = std::chrono::steady_clock;

namespace {

constexpr int kBlock = 512;

// Minimum, median and maximum of one set of timings, as printed in each row of the tables below.
struct Spread {
    double min = 0, median = 0, max = 0;
};
// Takes the vector by value, so sorting leaves the caller's data as it was. The median is the
// element at size/2: for the 30 rounds that is index 15, the upper of the two middle values, and
// for the 8 saves index 4.
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// Resident set size of this process in KiB, read from the Linux "VmRSS:" line of
// /proc/self/status. Returns -1 when that line is not found.
long rssKiB() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        // Skips the rest of a non-matching line, so its values are never read as keys.
        in.ignore(4096, '\n');
    }
    return -1;
}

// One second of 48 kHz stereo float. Left and right are sines stepping 0.05 and 0.07 radians per
// frame, at amplitude 0.1.
QString writeTone(const QString& dir) {
    const QString path = QDir(dir).filePath("tone.wav");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    std::vector<float> s(48000 * 2);
    for (size_t i = 0; i < s.size() / 2; ++i) {
        s[2 * i] = float(0.1 * std::sin(0.05 * double(i)));
        s[2 * i + 1] = float(0.1 * std::sin(0.07 * double(i)));
    }
    sf_writef_float(f, s.data(), 48000);
    sf_close(f);
    return path;
}

// One offline 48 kHz player with eight looping voices at volumes 20, 25, … 55, and a MixCapture on
// its master tap. keepSeconds sets the history length: audioThreadCost passes 0 for the floor and
// 600 for ten minutes.
struct Rig {
    Rig(const QString& tone, int keepSeconds, const QString& docs, bool capture) {
        PlayerOptions o;
        o.sampleRate = 48000;
        o.synchronousDecode = true;
        o.keepSeconds = keepSeconds;
        player = SoundPlayer::createOffline(o);
        for (int i = 0; i < 8; ++i) {
            sounds.push_back(player->open(tone));
            sounds.back()->setVolume(20 + 5 * i);
            sounds.back()->playLooping();
        }
        mix = std::make_unique<MixCapture>(player->masterTap(), log, clock, docs);
        // A capture that fails to start is only reported; that rig then measures history alone.
        if (capture) {
            QString why;
            if (!mix->start(&why)) std::fprintf(stderr, "capture did not start: %s\n", qPrintable(why));
        }
        out.resize(kBlock * 2);
        // Eight buffers are rendered before any timing, so start-up work stays out of the
        // measurement.
        for (int i = 0; i < 8; ++i) player->render(out.data(), kBlock);
    }
    // Nanoseconds per buffer over `buffers` buffers.
    double perBuffer(int buffers) {
        const auto t0 = clk::now();
        for (int i = 0; i < buffers; ++i) player->render(out.data(), kBlock);
        // Wall time of the whole run divided by the buffer count. For example, 200 buffers taking
        // 2,000,000 ns give 10,000 ns per buffer.
        return std::chrono::duration<double, std::nano>(clk::now() - t0).count() / buffers;
    }
    MemoryLog log;
    FakeClock clock;
    std::unique_ptr<SoundPlayer> player;
    std::vector<SoundPtr> sounds;
    std::unique_ptr<MixCapture> mix;
    std::vector<float> out;
};

void audioThreadCost(const QString& tone, const QString& docs) {
    Rig floor(tone, 0, docs, false);
    Rig history(tone, 600, docs, false);
    Rig both(tone, 600, docs, true);
    // Interleaved rounds, so a busy moment of the machine hits all three alike.
    std::vector<double> f, h, b, rh, rb;
    for (int round = 0; round < 30; ++round) {
        // Each round renders 200 buffers per rig, about 2.13 s of audio at 48 kHz. The ratios are
        // taken per round, against that same round's floor.
        const double tf = floor.perBuffer(200), th = history.perBuffer(200), tb = both.perBuffer(200);
        // Nanoseconds to microseconds.
        f.push_back(tf / 1000);
        h.push_back(th / 1000);
        b.push_back(tb / 1000);
        rh.push_back(th / tf);
        rb.push_back(tb / tf);
        // Keep the capture's ring from overflowing: the writer runs in real time.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // The log's last line is printed afterwards, or an empty string when nothing was logged.
    both.mix->stop();
    const Spread sf = spread(f), sh = spread(h), sb = spread(b), srh = spread(rh), srb = spread(rb);
    std::printf("audio thread, one 512-frame buffer at 48 kHz, 8 voices (us, min / median / max):\n");
    std::printf("  floor (no history, no capture)   %.2f / %.2f / %.2f\n", sf.min, sf.median, sf.max);
    std::printf("  10-minute history                %.2f / %.2f / %.2f   ratio %.2f / %.2f / %.2f\n", sh.min, sh.median,
                sh.max, srh.min, srh.median, srh.max);
    std::printf("  history + 24-bit capture         %.2f / %.2f / %.2f   ratio %.2f / %.2f / %.2f\n", sb.min, sb.median,
                sb.max, srb.min, srb.median, srb.max);
    // 512 / 48000 s is about 10667 µs, the time one buffer lasts when played.
    std::printf("  buffer period                    %.0f us\n", kBlock * 1e6 / 48000);
    std::printf("  capture log: %s\n", qPrintable(both.log.lines.isEmpty() ? QString() : both.log.lines.last()));
}

void historyMemoryAndSave(const QString& docs) {
    for (int rate : {44100, 48000}) {
        // Only the reserved size is read here; nothing is fed to these two taps.
        MasterTap tap(rate, int64_t(rate) * 600);
        std::printf("history of 10 minutes at %d Hz: %.1f MiB reserved\n", rate,
                    double(tap.historyBytes()) / 1048576.0);
    }
    // Taken before the tap is built, so the difference counts the history's pages that feeding
    // touches.
    const long before = rssKiB();
    MasterTap tap(48000, int64_t(48000) * 600);
    std::vector<float> block(kBlock * 2);
    // 620 s into a 600 s history: the ring wraps, so every frame of it has been written.
    const int64_t total = int64_t(48000) * 620; // more than fits: it wraps
    for (int64_t at = 0; at < total; at += kBlock) {
        for (int i = 0; i < kBlock; ++i) {
            block[size_t(2 * i)] = float(0.2 * std::sin(0.01 * double(at + i)));
            // The right channel is the left one negated.
            block[size_t(2 * i + 1)] = -block[size_t(2 * i)];
        }
        tap.feed(block.data(), kBlock);
    }
    const long after = rssKiB();
    std::printf("  resident after filling (48 kHz): +%.1f MiB\n", double(after - before) / 1024.0);

    MemoryLog log;
    FakeClock clock;
    MixCapture mix(tap, log, clock, docs);
    std::vector<double> ui, worker;
    for (int i = 0; i < 8; ++i) {
        // Gives each save its own local time on the fake clock.
        clock.local = clock.local.addSecs(1);
        clk::time_point doneAt;
        std::atomic<bool> done{false};
        QString why;
        const auto t0 = clk::now();
        // The call's own duration, t1 − t0, is the UI share. The callback stamps doneAt when the
        // worker reports its result.
        const bool ok = mix.saveLastMinutes(
            [&](const MixCapture::SaveResult&) {
                doneAt = clk::now();
                done = true;
            },
            &why);
        const auto t1 = clk::now();
        if (!ok) {
            std::fprintf(stderr, "save refused: %s\n", qPrintable(why));
            return;
        }
        // Blocks until the save has finished, so doneAt has been set before it is read.
        mix.waitForSave();
        ui.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        worker.push_back(std::chrono::duration<double, std::milli>(doneAt - t0).count());
        // Removes the saved files, so each of the eight saves starts with an empty recordings
        // folder.
        for (const QString& f : QDir(recordingsFolder(docs)).entryList(QDir::Files))
            QFile::remove(QDir(recordingsFolder(docs)).filePath(f));
    }
    const Spread su = spread(ui), sw = spread(worker);
    std::printf("\"Letzte Minuten sichern\", full 10-minute history at 48 kHz (ms, min / median / max):\n");
    std::printf("  UI thread inside the command      %.3f / %.3f / %.3f\n", su.min, su.median, su.max);
    std::printf("  worker writing the file (floor)  %.0f / %.0f / %.0f\n", sw.min, sw.median, sw.max);
    // Each UI figure divided by the worker's median write time.
    std::printf("  UI share of the write             %.5f / %.5f / %.5f\n", su.min / sw.median, su.median / sw.median,
                su.max / sw.median);
}

} // namespace

int main() {
    // Serves as the documents folder and holds the tone; it is removed when main returns.
    QTemporaryDir docs;
    const QString tone = writeTone(docs.path());
    audioThreadCost(tone, docs.path());
    historyMemoryAndSave(docs.path());
    return 0;
}

// A long run in virtual time: the whole composer with the offline player, a
// library of 200 samples (long atmospheres among them) that decodes to far
// more than the sample budget, hours of piece at the fastest tempo. Every
// virtual hour it prints the process's memory, the voices sounding, the
// decoded data held and the composer's running-time display against the
// scheduler's own clock; at the end, whether any voice was left sounding.
//
//   build/bench/bench_soak [--hours 24] [--cache-mb 512] [--tempo 10] [--library DIR] [--seed N]
//
// Without --library it writes the 200-sample library into a temporary folder
// first (about 400 MB of WAV) and removes it afterwards; with --library naming
// a folder that has no "Sounds" yet, it writes the library there and keeps it.
#include "audio/sound_player.h"
#include "engine/main_window.h"
#include "platform/platform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sndfile.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace sonoquill;

namespace {

constexpr int kRate = 44100;

class CountingLog : public LogSink {
public:
    void line(const QString& text) override {
        ++lines;
        if (text.startsWith("Failed")) ++failures;
    }
    int lines = 0, failures = 0;
};
class FixedClock : public Clock {
public:
    double microseconds() override { return 0; }
    QDateTime now() override { return QDateTime(QDate(2000, 1, 1), QTime(0, 0)); }
};

double rssMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
double peakRssMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    }
    return 0;
}

// Mono 16-bit: a slowly beating pair of sines, faded in and out.
bool writeSample(const QString& path, double seconds, double hz) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    const int64_t n = int64_t(seconds * kRate);
    std::vector<float> block(8192);
    for (int64_t at = 0; at < n; at += int64_t(block.size())) {
        const int64_t m = std::min<int64_t>(int64_t(block.size()), n - at);
        for (int64_t i = 0; i < m; ++i) {
            const double t = double(at + i) / kRate;
            const double fade = std::min({1.0, t / 0.05, (double(n - at - i) / kRate) / 0.05});
            block[size_t(i)] = float(0.15 * fade * (std::sin(2 * M_PI * hz * t) + std::sin(2 * M_PI * (hz + 0.7) * t)));
        }
        sf_writef_float(f, block.data(), m);
    }
    return sf_close(f) == 0;
}

// 200 samples: five 10-minute atmospheres and 195 samples of 5 to 40 s.
bool writeLibrary(const QString& base, double* decodedMiB) {
    const char* banks[] = {"BankAtmo", "BankRhytm", "BankVoice", "BankCounter", "BankNumbers", "BankMusic"};
    std::mt19937 rng(5);
    double seconds = 0;
    for (int i = 0; i < 200; ++i) {
        const int bank = i < 5 ? 0 : 1 + (i % 5);
        const double length = i < 5 ? 600.0 : 5.0 + double(rng() % 3500) / 100.0;
        if (i >= 5 && i % 6 == 0) {
            // Some shorter atmospheres beside the long ones.
            if (!writeSample(base + "/Sounds/BankAtmo/" + QString("atmo%1.wav").arg(i), length, 60 + i)) return false;
        } else {
            const QString dir = base + "/Sounds/" + banks[bank];
            if (!writeSample(dir + QString("/s%1.wav").arg(i), length, 80 + 3 * i)) return false;
        }
        seconds += length;
    }
    *decodedMiB = seconds * kRate * 2 * 4 / (1024.0 * 1024.0);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double hours = 24;
    int64_t cacheMb = 512;
    int tempo = 10;
    uint64_t seed = 1;
    QString library;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--hours") hours = args[i + 1].toDouble();
        if (args[i] == "--cache-mb") cacheMb = args[i + 1].toLongLong();
        if (args[i] == "--tempo") tempo = args[i + 1].toInt();
        if (args[i] == "--library") library = args[i + 1];
        if (args[i] == "--seed") seed = args[i + 1].toULongLong();
    }

    QTemporaryDir tmp;
    double decodedMiB = 0;
    if (library.isEmpty() || !QDir(library + "/Sounds").exists()) {
        if (library.isEmpty()) library = tmp.path();
        for (const char* b : {"BankAtmo", "BankRhytm", "BankVoice", "BankCounter", "BankNumbers", "BankMusic"})
            QDir().mkpath(library + "/Sounds/" + b);
        std::printf("writing a 200-sample library ...\n");
        std::fflush(stdout);
        if (!writeLibrary(library, &decodedMiB)) return 1;
        std::printf("library: 200 samples, %.0f MiB once decoded (44.1 kHz stereo float)\n", decodedMiB);
    }
    std::printf("soak: %.1f virtual hours, tempo %d, sample budget %lld MiB, seed %llu\n", hours, tempo,
                (long long)cacheMb, (unsigned long long)seed);
    std::printf("%6s %10s %10s %8s %10s %10s %12s\n", "hour", "RSS MiB", "peak MiB", "voices", "cache MiB", "evictions",
                "clock");

    PlayerOptions po;
    po.sampleRate = kRate;
    po.synchronousDecode = true;
    po.cacheBytes = cacheMb << 20;
    auto player = SoundPlayer::createOffline(po);
    VirtualScheduler scheduler;
    SeededRandom random(seed);
    FixedClock clock;
    NullShell shell;
    NullDialogs dialogs;
    NullUrlOpener urls;
    CountingLog log;
    player->setLog(&log);
    Platform platform{scheduler, random,  clock,
                      shell,     dialogs, urls,
                      log,       *player, Paths{QCoreApplication::applicationDirPath() + "/../resources", library},
                      nullptr};

    std::vector<float> block(512 * 2);
    int64_t frames = 0;
    uint64_t nonFinite = 0;
    scheduler.onTimeAdvance = [&](int64_t, int64_t to) {
        const int64_t target = to * kRate / 1000;
        while (frames < target) {
            const int n = int(std::min<int64_t>(512, target - frames));
            player->render(block.data(), n);
            for (int i = 0; i < 2 * n; ++i) nonFinite += !std::isfinite(block[size_t(i)]);
            frames += n;
        }
    };

    auto w = std::make_unique<sonoquill::main>(platform);
    std::array<int64_t, 6> draws{};
    w->onDraw = [&draws](int bank) { ++draws[size_t(bank)]; };
    w->open();
    w->SliderTempo->setValue(tempo);
    w->pbStart_Action();
    const int64_t startMs = scheduler.now();
    const int64_t totalMs = int64_t(hours * 3600 * 1000);
    bool clockOk = true;
    for (int64_t t = 0; t < totalMs; t += 1000) {
        scheduler.advance(1000);
        if ((t + 1000) % (3600 * 1000) == 0 || t + 1000 >= totalMs) {
            // The running-time display counts TimerZeit's ticks; it must agree
            // with the scheduler's clock, and the audio with both.
            const int64_t elapsed = (scheduler.now() - startMs) / 1000;
            const int64_t shown =
                w->stu1->text().toLongLong() * 3600 + w->min1->text().toLongLong() * 60 + w->sec1->text().toLongLong();
            const bool audioInStep = frames == scheduler.now() * kRate / 1000;
            clockOk = clockOk && shown == elapsed && audioInStep;
            std::printf("%6.1f %10.1f %10.1f %8d %10.1f %10lld %12s\n", double(t + 1000) / 3600000.0, rssMiB(),
                        peakRssMiB(), player->activeVoices(), double(player->cachedBytes()) / (1024.0 * 1024.0),
                        (long long)player->cacheEvictions(), (shown == elapsed && audioInStep) ? "in step" : "DRIFT");
            std::fflush(stdout);
        }
    }
    // Stop, let the fades play out, and see that nothing is left sounding.
    w->pbStart_Action();
    scheduler.advance(100);
    const int left = player->activeVoices();
    std::printf("after stop: %d voices sounding, %llu non-finite samples out, %d log lines (%d failed loads), "
                "draws Atmo %lld Rhytm %lld Voice %lld Counter %lld Numbers %lld Music %lld, clocks %s\n",
                left, (unsigned long long)nonFinite, log.lines, log.failures, (long long)draws[0], (long long)draws[1],
                (long long)draws[2], (long long)draws[3], (long long)draws[4], (long long)draws[5],
                clockOk ? "in step" : "DRIFTED");
    w.reset();
    return left == 0 && clockOk && nonFinite == 0 ? 0 : 1;
}

// What the loudness measurement costs a render: a ten-minute piece rendered
// without the meters (the floor), with them (every render since), and
// normalised with --loudness (two passes), in interleaved rounds of one run.
// Prints each round and the ratios to the floor, min-median-max.
//   render_loudness [rounds=5] [seconds=600] [seed=1]
#include "app/loudness_target.h"
#include "app/render.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace sonoquill;

namespace {
// Times one renderWithLoudness call in wall-clock seconds, with its error text gathered in a
// string; a failed render prints that text and ends the program with status 1, so no failed run
// enters the figures.
double seconds(const RenderOptions& o) {
    QString text;
    QTextStream err(&text);
    const auto t0 = std::chrono::steady_clock::now();
    const auto sum = renderWithLoudness(o, err);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!sum) {
        err.flush();
        std::fprintf(stderr, "render failed: %s\n", qPrintable(text));
        std::exit(1);
    }
    return s;
}
// Sorts its own copy; the median is the middle value for odd n and the mean of the two middle ones
// for even n, e.g. 2.0, 2.1, 2.3, 2.6 gives (2.1 + 2.3) / 2 = 2.2.
void report(const char* name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    std::printf("%-34s %.3f median (%.3f-%.3f), n=%zu\n", name, median, v.front(), v.back(), n);
}
} // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets QApplication start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int secs = argc > 2 ? std::atoi(argv[2]) : 600;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    // The library and resources are looked up one directory above the executable's.
    const QString dir = QCoreApplication::applicationDirPath() + "/..";
    QTemporaryDir tmp;

    RenderOptions base;
    base.output = tmp.filePath("piece.wav");
    base.durationMs = int64_t(secs) * 1000;
    base.seed = seed;
    base.libraryBase = dir;
    base.resources = dir + "/resources";
    base.progress = false;
    // All three share output, length, seed and paths; only the meter switch and the loudness
    // target differ, and `on` keeps the base settings.
    RenderOptions off = base, on = base, normalised = base;
    off.measureLoudness = false;
    normalised.loudnessTarget = -14;

    std::vector<double> tOff, tOn, tNorm, rOn, rNorm;
    seconds(on); // warm the file cache
    for (int r = 1; r <= rounds; ++r) {
        // The three renders run back to back in each round, so each ratio compares runs made under
        // the same machine load.
        const double a = seconds(off), b = seconds(on), c = seconds(normalised);
        tOff.push_back(a);
        tOn.push_back(b);
        tNorm.push_back(c);
        // Ratios are taken per round, e.g. 2.0 s without meters and 2.2 s measured gives 1.10,
        // rather than from the medians.
        rOn.push_back(b / a);
        rNorm.push_back(c / a);
        std::printf("round %d: no meters %.3f s, measured %.3f s (%.2f), normalised %.3f s (%.2f)\n", r, a, b, b / a, c,
                    c / a);
        std::fflush(stdout);
    }
    report("render without meters (s)", tOff);
    report("render measured (s)", tOn);
    report("render normalised, 2 passes (s)", tNorm);
    report("measured / without", rOn);
    report("normalised / without", rNorm);
    return 0;
}

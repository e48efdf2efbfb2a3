// How close the real window on real timers comes to the cursor's nominal
// 200 move ticks per second (5 ms each) while the composer walks.
//
// The composer runs with the tempo at its fastest (100-ms walk period) so the
// cursor is moving most of the time; every move tick is stamped on a
// monotonic clock. Reported, not asserted:
//   ticks_per_s      achieved tick rate inside moves (nominal 200)
//   median_ms, p99_ms, max_ms   spread of the intervals between ticks of one move
//   move_ms          mean duration of a whole 100-tick move (nominal 495 from first to last tick)
//
//   bench_ticks --benchmark_counters_tabular=true                      (offscreen)
//   QT_QPA_PLATFORM=xcb xvfb-run -a bench_ticks --benchmark_counters_tabular=true
// BENCH_TICKS_SECONDS sets the length of the run (default 15).
#include "audio/sound_player.h"
#include "engine/main_window.h"
#include "platform/platform.h"
#include "support/fakes.h"

#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

using namespace sonoquill;

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void BM_MoveTickRate(benchmark::State& state) {
    const char* env = std::getenv("BENCH_TICKS_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 15;

    const QString dir = QCoreApplication::applicationDirPath() + "/..";
    MemoryLog log;
    QtScheduler scheduler;
    SeededRandom random(20240307);
    SystemClock clock;
    NullShell shell;
    NullDialogs dialogs;
    NullUrlOpener urls;
    auto audio = SoundPlayer::createWithDevice(log);
    Platform platform{scheduler, random, clock, shell, dialogs, urls, log, *audio, Paths{dir + "/resources", dir},
                      nullptr};

    using Clock = std::chrono::steady_clock;
    struct Tick {
        Clock::time_point at;
        bool endsMove;
    };
    std::vector<Tick> ticks;
    ticks.reserve(size_t(seconds) * 400);

    for (auto _ : state) {
        ticks.clear();
        auto w = std::make_unique<sonoquill::main>(platform);
        w->open();
        w->show();
        // Stamp every move tick, whichever direction.
        for (Timer* t : {&w->TimerRedLeft, &w->TimerRedDown, &w->TimerRedUp, &w->TimerRedRight}) {
            void (sonoquill::main::*h)(Timer&) = t == &w->TimerRedLeft   ? &sonoquill::main::TimerRedLeft_Action
                                                 : t == &w->TimerRedDown ? &sonoquill::main::TimerRedDown_Action
                                                 : t == &w->TimerRedUp   ? &sonoquill::main::TimerRedUp_Action
                                                                         : &sonoquill::main::TimerRedRight_Action;
            sonoquill::main* win = w.get();
            t->setHandler([&ticks, win, h](Timer& me) {
                const auto now = Clock::now();
                (win->*h)(me);
                ticks.push_back({now, !me.isOn()});
            });
        }
        w->pbStart->click();
        w->SliderTempo->setValue(10);
        QTimer::singleShot(seconds * 1000, qApp, [] { QApplication::exit(0); });
        QApplication::exec();
        w->StopComposer();
        w.reset();
    }

    // Intervals between consecutive ticks of the same move.
    std::vector<double> intervals;
    std::vector<double> moves;
    size_t moveStart = 0;
    for (size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i - 1].endsMove) {
            moveStart = i;
            continue;
        }
        intervals.push_back(std::chrono::duration<double, std::milli>(ticks[i].at - ticks[i - 1].at).count());
        if (ticks[i].endsMove && i - moveStart == 99)
            moves.push_back(std::chrono::duration<double, std::milli>(ticks[i].at - ticks[moveStart].at).count());
    }
    double sum = 0;
    for (double d : intervals) sum += d;
    double moveSum = 0;
    for (double d : moves) moveSum += d;

    state.counters["ticks"] = double(ticks.size());
    state.counters["moves"] = double(moves.size());
    state.counters["ticks_per_s"] = intervals.empty() ? 0 : 1000.0 * double(intervals.size()) / sum;
    state.counters["median_ms"] = percentile(intervals, 0.5);
    state.counters["p99_ms"] = percentile(intervals, 0.99);
    state.counters["max_ms"] = intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
    state.counters["move_ms"] = moves.empty() ? 0 : moveSum / double(moves.size());
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

BENCHMARK(BM_MoveTickRate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// What showing the window scaled costs in drawing, against drawing it at full size.
//
// The window is drawn through a graphics view when the screen is too small for
// it (each control paints through the view's transform). Measured in one run,
// each against the full-size window as the floor:
//   BM_WholeWindow/<scaled>   a full repaint of the window into a picture (grab)
//   BM_CursorStep/<scaled>    one pixel of the cursor's glide: move and repaint what changed
// The offscreen screen is 800 x 600, so the scaled window is drawn at 0.72.
//
//   bench_screen_fit --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include "audio/sound_player.h"
#include "engine/main_window.h"
#include "platform/platform.h"
#include "support/fakes.h"
#include "ui/fit_to_screen.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

using namespace sonoquill;

namespace {

struct Window {
    explicit Window(bool scaled) {
        const QString dir = QCoreApplication::applicationDirPath() + "/..";
        platform = std::make_unique<Platform>(Platform{scheduler, random, clock, shell, dialogs, urls, log, *audio,
                                                       Paths{dir + "/resources", dir}, nullptr});
        w = std::make_unique<sonoquill::main>(*platform);
        w->open();
        if (scaled) fit = new ScreenFit(*w);
        w->show();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    MemoryLog log;
    VirtualScheduler scheduler;
    SeededRandom random{7};
    SystemClock clock;
    NullShell shell;
    NullDialogs dialogs;
    NullUrlOpener urls;
    std::unique_ptr<SoundPlayer> audio = SoundPlayer::createOffline();
    std::unique_ptr<Platform> platform;
    std::unique_ptr<sonoquill::main> w;
    ScreenFit* fit = nullptr;
};

void BM_WholeWindow(benchmark::State& state) {
    Window win(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(win.w->grab());
    state.counters["factor"] = win.fit ? win.fit->factor() : 1.0;
}

void BM_CursorStep(benchmark::State& state) {
    Window win(state.range(0) != 0);
    int step = 1;
    for (auto _ : state) {
        win.w->cRed->move(win.w->cRed->x() + step, win.w->cRed->y());
        step = -step;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

BENCHMARK(BM_WholeWindow)->Arg(0)->Arg(1)->ArgName("scaled")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorStep)->Arg(0)->Arg(1)->ArgName("scaled")->Unit(benchmark::kMicrosecond);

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

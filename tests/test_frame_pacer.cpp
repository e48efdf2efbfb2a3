// Painting at the display's pace: a child moved every 5 ms is painted at
// most once per frame, and its last position always reaches the screen.
#include "platform/frame_pacer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace sonoquill;

namespace {

class CountingWidget : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;
    QPoint paintedAt;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        paintedAt = pos();
        QPainter(this).fillRect(rect(), Qt::red);
    }
};

struct MoveRun {
    int moves = 0;
    int paints = 0;
    bool lastPositionPainted = false;
};

// Moves a 14×14 child one pixel every 5 ms for `ms`, then lets the window settle.
MoveRun moveFor(bool paced, int ms) {
    QWidget window;
    window.resize(300, 100);
    auto* dot = new CountingWidget(&window);
    dot->setGeometry(0, 40, 14, 14);
    FramePacer* pacer = paced ? new FramePacer(&window, 50.0) : nullptr; // 20-ms frames
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 10);

    MoveRun run;
    const int before = dot->paints;
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    QObject::connect(&mover, &QTimer::timeout, [&] {
        dot->move(dot->x() + 1, dot->y());
        ++run.moves;
    });
    mover.start(5);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    mover.stop();
    while (clock.elapsed() < ms + 200) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    run.paints = dot->paints - before;
    run.lastPositionPainted = dot->paintedAt == dot->pos();
    if (pacer) { EXPECT_DOUBLE_EQ(pacer->frameMs(), 20.0); }
    return run;
}

} // namespace

TEST(FramePacer, PaintsAtMostOncePerFrameAndAlwaysShowsTheLastPosition) {
    const int ms = 600;
    const MoveRun paced = moveFor(true, ms);
    ASSERT_GT(paced.moves, 20) << "the mover ran";
    // 600 ms of moves plus the settling time is at most (600+200)/20 + 1 frames.
    EXPECT_LE(paced.paints, (ms + 200) / 20 + 1) << paced.moves << " moves";
    EXPECT_GE(paced.paints, 5) << "it still paints while things move";
    EXPECT_TRUE(paced.lastPositionPainted);

    // Without the pacer every move that the event loop gets to is painted
    // (shown for contrast; how many depends on the machine's load).
    const MoveRun unpaced = moveFor(false, ms);
    EXPECT_TRUE(unpaced.lastPositionPainted);
    EXPECT_GT(unpaced.paints, paced.paints);
    RecordProperty("paced_paints", paced.paints);
    RecordProperty("unpaced_paints", unpaced.paints);
    RecordProperty("moves", paced.moves);
}

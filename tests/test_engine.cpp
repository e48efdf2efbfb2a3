// The composer engine: one-step cursor moves, the random walk, the frame
// tick, and starting, stopping and quitting — on virtual time, except where a
// test says it runs on the program's own timers.
#include "recording/mac_system_recorder.h"
#include "support/harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSet>
#include <QShortcut>
#include <gtest/gtest.h>

#include <array>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

enum class Dir { None, Left, Down, Up, Right };

const char* dirName(Dir d) {
    switch (d) {
    case Dir::None: return "none";
    case Dir::Left: return "left";
    case Dir::Down: return "down";
    case Dir::Up: return "up";
    case Dir::Right: return "right";
    }
    return "?";
}

std::array<Timer*, 4> moveTimers(main& w) {
    return {&w.TimerRedLeft, &w.TimerRedDown, &w.TimerRedUp, &w.TimerRedRight};
}

bool anyMoveOn(main& w) {
    for (Timer* t : moveTimers(w))
        if (t->isOn()) return true;
    return false;
}

// The direction whose move timer runs; None when none runs. Fails on several.
Dir runningMove(main& w) {
    Dir d = Dir::None;
    int on = 0;
    if (w.TimerRedLeft.isOn()) {
        d = Dir::Left;
        ++on;
    }
    if (w.TimerRedDown.isOn()) {
        d = Dir::Down;
        ++on;
    }
    if (w.TimerRedUp.isOn()) {
        d = Dir::Up;
        ++on;
    }
    if (w.TimerRedRight.isOn()) {
        d = Dir::Right;
        ++on;
    }
    EXPECT_LE(on, 1);
    return d;
}

void startMove(main& w, Dir d) {
    switch (d) {
    case Dir::Left: w.redLeft(); break;
    case Dir::Down: w.redDown(); break;
    case Dir::Up: w.redUp(); break;
    case Dir::Right: w.redRight(); break;
    case Dir::None: break;
    }
}

QPoint cursor(main& w) { return w.cRed->pos(); }

// A window opened and held still: no frame tick, so only the cursor code runs.
struct Quiet {
    Harness h;
    main& w;
    Quiet() : w(h.open()) { w.UpdateTimer.off(); }
    // Runs 5-ms ticks until no move timer is on; returns the number of ticks.
    int finishMove(int limit = 400) {
        int ticks = 0;
        while (anyMoveOn(w) && ticks < limit) {
            h.advance(5);
            ++ticks;
        }
        return ticks;
    }
};

// Counts what the composer asks of the recorder.
class FakeRecorder : public MacSystemRecorder {
public:
    FakeRecorder(Harness& h, bool recordingNow)
        : MacSystemRecorder(h.log, h.clock, nullptr, h.tmp.path()), recording(recordingNow) {}
    bool IsRecording() override {
        ++asked;
        return recording;
    }
    void StopRecording() override {
        ++stops;
        recording = false;
    }
    bool recording;
    int asked = 0, stops = 0;
};

FakeRecorder* installRecorder(Harness& h, bool recording) {
    auto r = std::make_unique<FakeRecorder>(h, recording);
    FakeRecorder* raw = r.get();
    h.w().recorder = std::move(r);
    return raw;
}

} // namespace

// ---- Cursor moves ---------------------------------------------------------

TEST(CursorMove, OneGridStepIn100TicksWithLastPositionOnePixelShort) {
    struct Case {
        Dir dir;
        QPoint from, to;
        int64_t lastX, lastY;
    };
    const Case cases[] = {
        {Dir::Left, {587, 338}, {487, 338}, 488, 338},
        {Dir::Right, {487, 338}, {587, 338}, 586, 338},
        {Dir::Up, {387, 238}, {387, 138}, 387, 139},
        {Dir::Down, {387, 138}, {387, 238}, 387, 237},
        // The move itself knows no edges: only the walk keeps the cursor on the board.
        {Dir::Left, {87, 338}, {-13, 338}, -12, 338},
        {Dir::Up, {187, 38}, {187, -62}, 187, -61},
        {Dir::Right, {687, 538}, {787, 538}, 786, 538},
        {Dir::Down, {687, 538}, {687, 638}, 687, 637},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(dirName(c.dir)) + " from " + std::to_string(c.from.x()) + "," +
                     std::to_string(c.from.y()));
        Quiet q;
        placeCursor(q.w, c.from.x(), c.from.y());
        startMove(q.w, c.dir);
        // Nothing has moved yet; the move recorded where it started.
        EXPECT_EQ(cursor(q.w), c.from);
        EXPECT_EQ(q.w.lastX, c.from.x());
        EXPECT_EQ(q.w.lastY, c.from.y());
        EXPECT_EQ(q.w.distance, 100);
        EXPECT_EQ(runningMove(q.w), c.dir);

        q.h.advance(99 * 5);
        const QPoint step = (c.to - c.from) / 100;
        EXPECT_EQ(cursor(q.w), c.from + step * 99);
        EXPECT_EQ(runningMove(q.w), c.dir);

        q.h.advance(5);
        EXPECT_EQ(cursor(q.w), c.to);
        EXPECT_EQ(runningMove(q.w), Dir::None);
        EXPECT_EQ(q.w.lastX, c.lastX);
        EXPECT_EQ(q.w.lastY, c.lastY);

        q.h.advance(50); // the timer is really off
        EXPECT_EQ(cursor(q.w), c.to);
    }
}

TEST(CursorMove, EveryTickSwitchesTheWalkTimerOnAndRestartsIt) {
    Quiet q;
    placeCursor(q.w, 587, 238);
    q.w.redDown();
    for (int tick = 1; tick <= 100; ++tick) {
        q.w.TimerAuto.off();
        q.h.advance(5);
        ASSERT_TRUE(q.w.TimerAuto.isOn()) << "tick " << tick;
    }
    EXPECT_EQ(cursor(q.w), QPoint(587, 338));
    EXPECT_FALSE(q.w.TimerRedDown.isOn());
    // Switched on by the last tick: the walk step comes one full walk period later.
    EXPECT_EQ(q.w.TimerAuto.fireCount(), 0u);
    q.h.random.push(4);
    q.h.advance(549);
    EXPECT_EQ(q.w.TimerAuto.fireCount(), 0u);
    q.h.advance(1);
    EXPECT_EQ(q.w.TimerAuto.fireCount(), 1u);
}

TEST(CursorMove, AShortWalkPeriodNeverFiresInsideAMove) {
    // Each tick restarts the walk countdown, so even a 20-ms walk period waits
    // for the move to end.
    Quiet q;
    q.w.TimerAuto.setPeriod(20);
    placeCursor(q.w, 287, 138);
    q.w.redRight();
    EXPECT_EQ(q.finishMove(), 100);
    EXPECT_EQ(q.w.TimerAuto.fireCount(), 0u);
    q.h.random.push(4); // at (387,138): no move
    q.h.advance(19);
    EXPECT_EQ(q.w.TimerAuto.fireCount(), 0u);
    q.h.advance(1);
    EXPECT_EQ(q.w.TimerAuto.fireCount(), 1u);
    EXPECT_EQ(q.w.LabelPos->text(), "387,138");
}

TEST(CursorMove, SecondStartInTheSameDirectionMidwayMakes140Pixels) {
    Quiet q;
    placeCursor(q.w, 587, 338);
    q.w.redLeft();
    q.h.advance(40 * 5);
    ASSERT_EQ(cursor(q.w), QPoint(547, 338));
    q.w.redLeft(); // the timer already runs: only lastX, lastY and distance are rewritten
    EXPECT_EQ(q.w.lastX, 547);
    const int more = q.finishMove();
    EXPECT_EQ(40 + more, 140);
    EXPECT_EQ(cursor(q.w), QPoint(447, 338));
    EXPECT_EQ(q.w.lastX, 448);
}

// The program's scheduler may let a timer with slack come late, in another
// timer's wake-up. A move may do so only while the cursor stands on no cell:
// the tick that leaves a cell and the one that arrives keep their deadlines.
TEST(CursorMove, OnlyTheTicksBetweenLeavingACellAndArrivingMayComeLate) {
    struct Case {
        Dir dir;
        QPoint from;
        int restartAfter; // ticks before the same move is started again (0: never)
        int ticks;        // then ticks in all
    };
    const Case cases[] = {
        {Dir::Left, {587, 338}, 0, 100},
        {Dir::Right, {487, 338}, 0, 100},
        {Dir::Up, {387, 238}, 0, 100},
        {Dir::Down, {387, 138}, 0, 100},
        // Started again after 40 ticks: 140 pixels, and the first tick after the restart is on time.
        {Dir::Left, {587, 338}, 40, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(dirName(c.dir)) + " restart after " + std::to_string(c.restartAfter));
        Quiet q;
        placeCursor(q.w, c.from.x(), c.from.y());
        // A move cut off by a stop leaves no slack behind for the next one.
        startMove(q.w, c.dir);
        q.h.advance(50 * 5);
        q.w.StopComposer();
        placeCursor(q.w, c.from.x(), c.from.y());
        startMove(q.w, c.dir);
        Timer* timer = moveTimers(q.w)[size_t(c.dir) - 1];
        ASSERT_TRUE(timer->isOn());
        // slacks[k]: the slack the k-th tick (from 1) was due with.
        std::vector<int> slacks = {-1, timer->slack()};
        for (int tick = 1; tick <= c.ticks && timer->isOn(); ++tick) {
            q.h.advance(5);
            if (tick == c.restartAfter) startMove(q.w, c.dir);
            slacks.push_back(timer->slack());
        }
        EXPECT_FALSE(timer->isOn());
        ASSERT_EQ(slacks.size(), size_t(c.ticks) + 2);
        for (int tick = 1; tick <= c.ticks; ++tick) {
            const bool onTime = tick == 1 || tick == c.ticks || tick == c.restartAfter + 1;
            EXPECT_EQ(slacks[size_t(tick)], onTime ? 0 : 5) << "tick " << tick;
        }
        EXPECT_EQ(slacks.back(), 0) << "none left after the move";
    }
}

TEST(CursorMove, OnTheProgramsTimersAboutHalfTheTicksOfAMoveShareAWakeUp) {
    QtScheduler timers;
    Harness h(QString(), nullptr, &timers);
    main& w = h.open();
    for (Timer* t : w.timers()) t->off();
    placeCursor(w, 387, 138);
    QElapsedTimer clock;
    clock.start();
    const uint64_t sharedBefore = timers.sharedFirings();
    w.redDown();
    while (w.TimerRedDown.isOn() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 tookMs = clock.elapsed();
    EXPECT_FALSE(w.TimerRedDown.isOn());
    EXPECT_EQ(cursor(w), QPoint(387, 238));
    EXPECT_EQ(w.lastY, 237);
    EXPECT_GE(tookMs, 100 * 5 - 1) << "no tick before its deadline";
    // 98 ticks between the first and the last may pair up: 49 pairs when
    // nothing else runs; a loaded machine's late wake-ups pair them too.
    EXPECT_GE(timers.sharedFirings() - sharedBefore, 40u);
    w.TimerAuto.off();
}

TEST(CursorMove, OverlappingMovesShareTheirEndPosition) {
    // Left and down at once: the left move ends first (it was started first and
    // fires first), rewriting lastY to where the cursor then is; the down move
    // then runs on until it is 100 pixels below that.
    Quiet q;
    placeCursor(q.w, 587, 238);
    q.w.redLeft();
    q.w.redDown();
    q.finishMove();
    EXPECT_EQ(cursor(q.w), QPoint(487, 437));
    EXPECT_EQ(q.w.lastX, 487);
    EXPECT_EQ(q.w.lastY, 436);
    EXPECT_FALSE(anyMoveOn(q.w));
}

TEST(CursorMove, PositionTestsReadTheLivePositions) {
    struct Case {
        QPoint cursor;
        bool sperre, home, counter;
        QPoint atmo = {387, 338};
    };
    const Case cases[] = {
        {{387, 438}, true, false, false},  // below the Atmo point
        {{287, 338}, true, false, false},  // left of it
        {{487, 338}, true, false, false},  // right of it
        {{387, 238}, false, false, false}, // above it: the way in
        {{387, 338}, false, false, false}, // on it
        {{387, 439}, false, false, false}, // one pixel off each sperre cell
        {{386, 438}, false, false, false},
        {{288, 338}, false, false, false},
        {{487, 337}, false, false, false},
        {{587, 38}, false, true, false},
        {{588, 38}, false, false, false},
        {{587, 39}, false, false, false},
        {{187, 38}, false, false, true},
        {{187, 39}, false, false, false},
        {{186, 38}, false, false, false},
        // The Atmo point's live position counts, not a fixed cell.
        {{487, 338}, true, false, false, {487, 238}},
        {{587, 238}, true, false, false, {487, 238}},
        {{387, 338}, false, false, false, {487, 238}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i));
        Quiet q;
        q.w.cBlue->move(c.atmo);
        placeCursor(q.w, c.cursor.x(), c.cursor.y());
        q.w.lastX = -1;
        q.w.lastY = -1;
        EXPECT_EQ(q.w.sperre(), c.sperre);
        EXPECT_EQ(q.w.homeRed(), c.home);
        EXPECT_EQ(q.w.counterRed(), c.counter);
        EXPECT_EQ(q.w.lastX, -1); // they change nothing
        EXPECT_EQ(q.w.lastY, -1);
        EXPECT_EQ(cursor(q.w), c.cursor);
    }
}

// ---- The walk step --------------------------------------------------------

TEST(Walk, RulesFromEveryKindOfCell) {
    struct Case {
        const char* what;
        QPoint from;
        std::vector<int64_t> draws; // each draw is one case
        Dir dir;
        QPoint to; // where the move ends (from when none)
        bool beep = false;
    };
    const std::vector<int64_t> any = {0, 1, 2, 3, 4};
    const Case cases[] = {
        {"a: home leaves downwards", {587, 38}, any, Dir::Down, {587, 138}},
        {"b: counter leaves downwards", {187, 38}, any, Dir::Down, {187, 138}},
        {"c: up onto the counter", {187, 138}, {4}, Dir::Up, {187, 38}},
        {"c: v=4 elsewhere", {587, 238}, {4}, Dir::None, {587, 238}},
        {"c: v=4 next to the counter column", {287, 138}, {4}, Dir::None, {287, 138}},
        {"d: down", {287, 138}, {0}, Dir::Down, {287, 238}},
        {"d: bottom row", {387, 538}, {0}, Dir::None, {387, 538}},
        {"d: bottom corner", {87, 538}, {0}, Dir::None, {87, 538}},
        {"e: left", {287, 138}, {1}, Dir::Left, {187, 138}},
        {"e: first column", {87, 338}, {1}, Dir::None, {87, 338}},
        {"f: up", {287, 238}, {2}, Dir::Up, {287, 138}},
        {"f: second row", {387, 138}, {2}, Dir::None, {387, 138}},
        {"f: second row at the counter column", {187, 138}, {2}, Dir::None, {187, 138}},
        {"g: right", {287, 138}, {3}, Dir::Right, {387, 138}},
        {"g: last column", {687, 338}, {3}, Dir::None, {687, 338}},
        {"onto the Atmo point from above", {387, 238}, {0}, Dir::Down, {387, 338}},
        {"off the Atmo point downwards", {387, 338}, {0}, Dir::Down, {387, 438}},
        {"off the Atmo point to the left", {387, 338}, {1}, Dir::Left, {287, 338}},
        {"off the Atmo point upwards", {387, 338}, {2}, Dir::Up, {387, 238}},
        {"off the Atmo point to the right", {387, 338}, {3}, Dir::Right, {487, 338}},
        {"push-away right", {487, 338}, any, Dir::Right, {587, 338}, true},
        {"push-away left", {287, 338}, any, Dir::Left, {187, 338}, true},
        {"push-away down", {387, 438}, any, Dir::Down, {387, 538}, true},
        // Off the grid the same thresholds apply and no cell is a sperre cell.
        {"off grid down", {386, 238}, {0}, Dir::Down, {386, 338}},
        {"off grid below a sperre cell", {387, 439}, {4}, Dir::None, {387, 439}},
        {"threshold down open", {287, 529}, {0}, Dir::Down, {287, 629}},
        {"threshold down shut", {287, 530}, {0}, Dir::None, {287, 530}},
        {"threshold left open", {91, 238}, {1}, Dir::Left, {-9, 238}},
        {"threshold left shut", {90, 238}, {1}, Dir::None, {90, 238}},
        {"threshold up open", {287, 141}, {2}, Dir::Up, {287, 41}},
        {"threshold up shut", {287, 140}, {2}, Dir::None, {287, 140}},
        {"threshold right open", {599, 238}, {3}, Dir::Right, {699, 238}},
        {"threshold right shut", {600, 238}, {3}, Dir::None, {600, 238}},
    };
    for (const Case& c : cases) {
        for (int64_t v : c.draws) {
            SCOPED_TRACE(std::string(c.what) + ", v=" + std::to_string(v));
            Quiet q;
            placeCursor(q.w, c.from.x(), c.from.y());
            q.h.random.push(v);
            const auto beepsBefore = q.h.sound("beep03.wav")->plays;
            q.w.lastX = q.w.lastY = -1;
            q.w.automat();
            EXPECT_EQ(q.h.random.pending(), 0u); // exactly one draw
            EXPECT_EQ(q.h.random.calls.back(), (std::pair<int64_t, int64_t>{0, 4}));
            EXPECT_EQ(q.w.lastX, c.from.x());
            EXPECT_EQ(q.w.lastY, c.from.y());
            EXPECT_EQ(runningMove(q.w), c.dir);
            EXPECT_EQ(cursor(q.w), c.from); // the step only starts the move
            EXPECT_EQ(q.h.sound("beep03.wav")->plays - beepsBefore, c.beep ? 1 : 0);
            q.finishMove();
            EXPECT_EQ(cursor(q.w), c.to);
        }
    }
}

TEST(Walk, TimerHandlerWritesTheStartOfTheStep) {
    Quiet q;
    placeCursor(q.w, 287, 238);
    q.h.random.push(3);
    q.w.TimerAuto_Action(q.w.TimerAuto);
    EXPECT_EQ(q.w.LabelPos->text(), "287,238");
    EXPECT_TRUE(q.w.TimerRedRight.isOn());
    // No move (v = 4 away from the counter): the label still shows where the step began.
    q.finishMove();
    q.h.random.push(4);
    q.w.TimerAuto_Action(q.w.TimerAuto);
    EXPECT_EQ(q.w.LabelPos->text(), "387,238");
    EXPECT_FALSE(anyMoveOn(q.w));
}

TEST(Walk, APushAwayThenTheNextStepFromTheAtmoPoint) {
    // From the Atmo point down onto the down arrow, where the next step pushes on.
    Quiet q;
    placeCursor(q.w, 387, 338);
    q.h.random.push(0);
    q.w.automat();
    q.h.advance(500);
    ASSERT_EQ(cursor(q.w), QPoint(387, 438));
    const int beeps = q.h.sound("beep03.wav")->plays;
    q.h.random.push(2); // would be up; the push-away does not look at the draw
    q.h.advance(550);   // the walk timer, switched on by the move's ticks
    EXPECT_TRUE(q.w.TimerRedDown.isOn());
    EXPECT_EQ(q.h.random.pending(), 0u);
    EXPECT_EQ(q.w.LabelPos->text(), "387,438");
    EXPECT_EQ(q.h.sound("beep03.wav")->plays, beeps + 1);
    q.h.advance(500);
    EXPECT_EQ(cursor(q.w), QPoint(387, 538));
}

// One long walk on a seeded generator: the invariants hold at every rest.
TEST(Walk, TenThousandStepsKeepTheWalkInvariants) {
    Harness h;
    main& w = h.open();
    w.pbStart_Action();
    w.SliderTempo->setValue(10); // 100-ms walk period
    ASSERT_EQ(w.TimerAuto.period(), 100);

    const QSet<int> columns = {87, 187, 287, 387, 487, 587, 687};
    const QSet<int> rows = {138, 238, 338, 438, 538};
    const QPoint home(587, 38), counter(187, 38), atmo(387, 338), aboveAtmo(387, 238), belowCounter(187, 138);

    int steps = 0, counterVisits = 0, atmoVisits = 0, pushes = 0, stays = 0;
    QPoint prev = home;
    bool failed = false;
    const int beepsBefore = h.sound("beep03.wav")->plays;

    w.TimerAuto.setHandler([&](Timer& t) {
        if (failed) {
            w.TimerAuto_Action(t);
            return;
        }
        // A walk step never falls inside a move: every tick restarts its countdown.
        const QPoint at = cursor(w);
        if (anyMoveOn(w)) {
            failed = true;
            ADD_FAILURE() << "walk step during a move at step " << steps;
        }
        if (steps > 0) {
            const bool onArea = columns.contains(at.x()) && rows.contains(at.y());
            if (!onArea && at != counter) {
                failed = true;
                ADD_FAILURE() << "off the walk area at " << at.x() << "," << at.y() << " step " << steps;
            }
            if (at == home) {
                failed = true;
                ADD_FAILURE() << "home re-entered at step " << steps;
            }
            if (at == counter && prev != belowCounter) {
                failed = true;
                ADD_FAILURE() << "counter reached from " << prev.x() << "," << prev.y();
            }
            if (prev == counter && at != belowCounter) {
                failed = true;
                ADD_FAILURE() << "counter left to " << at.x() << "," << at.y();
            }
            if (at == atmo && prev != atmo && prev != aboveAtmo) {
                failed = true;
                ADD_FAILURE() << "Atmo point entered from " << prev.x() << "," << prev.y();
            }
            // One walk step starts at most one move, which ends before the next step.
            const QPoint d = at - prev;
            if (d.manhattanLength() != 0 && d.manhattanLength() != 100) {
                failed = true;
                ADD_FAILURE() << "jump from " << prev.x() << "," << prev.y() << " to " << at.x() << "," << at.y();
            }
            if (at == counter && prev != counter) ++counterVisits;
            if (at == atmo && prev != atmo) ++atmoVisits;
            if (at == prev) ++stays;
        }
        prev = at;
        ++steps;
        w.TimerAuto_Action(t);
        // The label names the rest the step started from.
        if (w.LabelPos->text() != QString("%1,%2").arg(at.x()).arg(at.y())) {
            failed = true;
            ADD_FAILURE() << "LabelPos " << w.LabelPos->text().toStdString();
        }
    });

    while (steps < 10000 && !failed) ASSERT_TRUE(h.scheduler.step());

    EXPECT_GE(steps, 10000);
    pushes = h.sound("beep03.wav")->plays - beepsBefore;
    // The walk really went everywhere the invariants speak about.
    EXPECT_GT(counterVisits, 0);
    EXPECT_GT(atmoVisits, 0);
    EXPECT_GT(pushes, 0);
    EXPECT_GT(stays, 0);
    RecordProperty("walkSteps", steps);
    RecordProperty("virtualSeconds", int(h.scheduler.now() / 1000));
    RecordProperty("moveTicks", int(w.TimerRedLeft.fireCount() + w.TimerRedRight.fireCount() +
                                    w.TimerRedUp.fireCount() + w.TimerRedDown.fireCount()));
    std::printf("walk: %d steps, %d counter visits, %d Atmo entries, %d push-aways, %lld s virtual\n", steps,
                counterVisits, atmoVisits, pushes, (long long)(h.scheduler.now() / 1000));
}

// ---- Frame tick -----------------------------------------------------------

TEST(FrameTick, BeforeTheFirstStartNothingReacts) {
    Harness h;
    writeFakeLibrary(h.tmp.path(), {{"BankMusic", {"m.wav"}}, {"BankNumbers", {"n.wav"}}});
    main& w = h.open();
    const uint64_t before = w.UpdateTimer.fireCount();
    h.advance(1000);
    EXPECT_EQ(w.UpdateTimer.fireCount() - before, 10u); // every 100 ms from creation
    for (const auto& s : h.audio.sounds) EXPECT_EQ(s->plays + s->loops, 0) << s->name().toStdString();
    for (Oval* o : w.findChildren<Oval*>())
        EXPECT_EQ(o->fillColor(), QColor("#FFFFFF")) << o->objectName().toStdString();
    for (Canvas* c : {w.cGreen, w.cGreen1, w.cGreen2}) EXPECT_TRUE(c->shows(w.resources().white()));
    EXPECT_TRUE(w.cBirne->shows(w.resources().birne_aus()));
    for (QLabel* l : {w.Label5, w.Label10, w.Label15, w.Label17, w.LabelDrums, w.LabelDrums2})
        EXPECT_TRUE(l->isHidden());
    EXPECT_EQ(w.LabelAtmoValue->text(), "50"); // the volume display ran
}

TEST(FrameTick, CallsTheTriggersInOrderAtTheSharedCells) {
    // At (387,138) the Rhytm toggle draws first, then the bulb switch draws a
    // Voice sample, then the drum point draws Rhytm again. The banks have
    // different sizes, so the draw bounds tell who drew when.
    Harness h;
    writeFakeLibrary(h.tmp.path(), {{"BankRhytm", {"r.wav"}}, {"BankVoice", {"v1.wav", "v2.wav"}}});
    main& w = h.open();
    placeCursor(w, 387, 138);
    h.random.calls.clear();
    w.UpdateTimer_Action(w.UpdateTimer);
    const std::vector<std::pair<int64_t, int64_t>> expected = {{0, 1}, {0, 2}, {0, 1}};
    EXPECT_EQ(h.random.calls, expected);
    EXPECT_TRUE(w.cGreen->shows(w.resources().green()));
    EXPECT_TRUE(w.cBirne->shows(w.resources().birne_an()));
    EXPECT_NE(w.Oval26->fillColor(), QColor("#FFFFFF"));
}

// ---- Start, stop, quit ----------------------------------------------------

TEST(Composer, FirstStartPlaysTheJingleAndShowsTheRunningPanels) {
    Harness h;
    writeFakeLibrary(h.tmp.path(), {{"BankAtmo", {"one.wav", "two.wav"}}});
    main& w = h.open();
    ASSERT_EQ(w.SoundPopupAtmo->count(), 3);
    w.GroupBoxSpenden->setVisible(true);
    w.label_recordFile->setVisible(true);
    w.AmplitudeSlider->setValue(7);
    w.sec1->setText("12");
    w.min1->setText("34");
    w.stu1->setText("56");
    w.setBackdrop(w.resources().leiterplatte5());
    placeCursor(w, 287, 438);
    w.cRed->setVisible(false);
    h.random.push(2); // the Atmo draw

    w.pbStart->click();

    EXPECT_EQ(w.pbStart->text(), "Stop");
    auto jingle = h.sound("start_quendalor.mp3");
    ASSERT_TRUE(jingle);
    EXPECT_EQ(jingle->plays, 1);
    EXPECT_TRUE(jingle->volumes.empty());
    EXPECT_EQ(w.LabelStartCheck->text(), "1");
    EXPECT_TRUE(w.label_recordFile->isHidden());
    EXPECT_FALSE(w.GroupBox2->isHidden());
    EXPECT_FALSE(w.GroupBox3->isHidden());
    EXPECT_TRUE(w.GroupBoxSpenden->isHidden());
    EXPECT_FALSE(w.cRed->isHidden());
    EXPECT_EQ(cursor(w), QPoint(587, 38));
    EXPECT_TRUE(w.homeRed());
    EXPECT_EQ(w.backdrop(), w.resources().leiterplatte3());
    EXPECT_EQ(w.sec1->text(), "00");
    EXPECT_EQ(w.min1->text(), "00");
    EXPECT_EQ(w.stu1->text(), "00");
    EXPECT_EQ(w.AmplitudeSlider->value(), 50);
    for (Timer* t : {&w.TimerRecord, &w.TimerAuto, &w.UpdateTimer, &w.TimerZeit, &w.TimerHorizont, &w.TimerAmplitude})
        EXPECT_TRUE(t->isOn()) << t->name().toStdString();
    // The Atmo draw: row 2 of the popup, looping.
    EXPECT_EQ(h.random.calls.back(), (std::pair<int64_t, int64_t>{0, 2}));
    const QString row = w.SoundPopupAtmo->itemText(2);
    EXPECT_EQ(w.LabelTitelAtmo->text(), row);
    ASSERT_TRUE(h.sound(row));
    EXPECT_EQ(h.sound(row)->loops, 1);

    // The first walk step comes one walk period later and goes down.
    h.advance(549);
    EXPECT_FALSE(anyMoveOn(w));
    EXPECT_EQ(w.LabelPos->text(), "Position");
    h.advance(1);
    EXPECT_TRUE(w.TimerRedDown.isOn());
    EXPECT_EQ(w.LabelPos->text(), "587,38");
    h.advance(4);
    EXPECT_TRUE(w.homeRed());
    h.advance(1);
    EXPECT_FALSE(w.homeRed());
    h.advance(495);
    EXPECT_EQ(cursor(w), QPoint(587, 138));
    EXPECT_FALSE(anyMoveOn(w));
}

TEST(Composer, OnlyTheFirstStartPlaysTheJingle) {
    Harness h;
    main& w = h.open();
    w.pbStart->click();
    w.pbStart->click();
    EXPECT_EQ(w.pbStart->text(), "Start");
    w.pbStart->click();
    EXPECT_EQ(w.pbStart->text(), "Stop");
    EXPECT_EQ(h.sound("start_quendalor.mp3")->plays, 1);
    EXPECT_EQ(w.LabelStartCheck->text(), "1");
}

TEST(Composer, RecordGroupFollowsTheLoopBackDriverAtStart) {
    struct Case {
        bool driver;
        bool shown;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        Harness h;
        h.shell.answer = [&](const QString&, const QStringList&) {
            return ShellResult{0, c.driver ? "BlackHole 2ch:\n  Input Channels: 2\n" : "Built-in Output\n", false};
        };
        main& w = h.open();
        w.StartComposer();
        EXPECT_EQ(!w.GroupBox4->isHidden(), c.shown) << "driver " << c.driver;
        EXPECT_FALSE(h.shell.calls.isEmpty());
        EXPECT_NE(w.LabelHinweis->text(), "Starte den Composer und zeichne das Ergebnis auf.");
    }
}

TEST(Composer, StopInTheMiddleOfAMovePutsTheCursorHomeForGood) {
    Harness h;
    writeFakeLibrary(h.tmp.path(), {{"BankAtmo", {"one.wav"}}});
    main& w = h.open();
    h.random.push(1);
    w.pbStart->click();
    auto atmo = h.sound("one.wav");
    ASSERT_TRUE(atmo && atmo->playing);
    h.advance(550 + 200);
    ASSERT_TRUE(w.TimerRedDown.isOn());
    ASSERT_EQ(cursor(w), QPoint(587, 78));
    // Some other moves running too, as after overlapping steps.
    w.redLeft();
    w.redUp();
    w.stu->setText("01");
    w.min->setText("02");
    w.sec->setText("03");
    w.LabelHinweis->setText("Die Aufnahme wurde sicher beendet.");

    w.pbStart->click();

    EXPECT_EQ(w.pbStart->text(), "Start");
    EXPECT_EQ(cursor(w), QPoint(587, 38));
    for (Timer* t : moveTimers(w)) EXPECT_FALSE(t->isOn()) << t->name().toStdString();
    for (Timer* t : {&w.TimerAuto, &w.UpdateTimer, &w.TimerRecord, &w.TimerZeit, &w.TimerHorizont, &w.TimerAmplitude})
        EXPECT_FALSE(t->isOn()) << t->name().toStdString();
    EXPECT_TRUE(w.TimerDate.isOn()); // the date runs on
    EXPECT_EQ(w.stu->text(), "00");
    EXPECT_EQ(w.min->text(), "00");
    EXPECT_EQ(w.sec->text(), "00");
    EXPECT_EQ(w.LabelHinweis->text(), "Starte den Composer und zeichne das Ergebnis auf.");
    EXPECT_FALSE(atmo->playing);
    EXPECT_EQ(h.sound("start_quendalor.mp3")->stops, 0); // the jingle plays out
    EXPECT_EQ(w.AmplitudeSlider->value(), w.AmplitudeSlider->minimum());
    EXPECT_TRUE(w.GroupBox2->isHidden());
    EXPECT_TRUE(w.GroupBox3->isHidden());
    EXPECT_TRUE(w.GroupBox4->isHidden());
    EXPECT_FALSE(w.GroupBoxSpenden->isHidden());

    h.advance(5000);
    EXPECT_EQ(cursor(w), QPoint(587, 38));
    EXPECT_TRUE(w.homeRed());
}

TEST(Composer, StopPutsTheBulbOutOnlyWhenItShowsTheSharedLitPicture) {
    Harness h;
    main& w = h.open();
    // An equal-looking copy of the lit bulb from another source does not count.
    const Picture* lit = w.resources().birne_an();
    Picture copy(lit->name(), lit->pixmap());
    struct Case {
        const char* what;
        const Picture* bulb;
        const Picture* bulbAfter;
        const Picture* backdropAfter;
    };
    const Case cases[] = {
        {"lit", lit, w.resources().birne_aus(), w.resources().leiterplatte3()},
        {"out", w.resources().birne_aus(), w.resources().birne_aus(), w.resources().leiterplatte5()},
        {"look-alike", &copy, &copy, w.resources().leiterplatte5()},
    };
    for (const Case& c : cases) {
        w.StartComposer();
        w.cBirne->setBackdrop(c.bulb);
        w.setBackdrop(w.resources().leiterplatte5());
        w.pbStart_Action();
        EXPECT_EQ(w.cBirne->backdrop(), c.bulbAfter) << c.what;
        EXPECT_EQ(w.backdrop(), c.backdropAfter) << c.what;
    }
}

TEST(Composer, StopEndsARunningRecordingFirst) {
    Harness h;
    main& w = h.open();
    w.pbStart->click();
    FakeRecorder* rec = installRecorder(h, true);
    w.pbStart->click();
    EXPECT_EQ(rec->stops, 1);
    EXPECT_EQ(w.LabelHinweis->text(), "Starte den Composer und zeichne das Ergebnis auf.");
    EXPECT_EQ(w.Height(), 800);
}

TEST(Composer, StartStopToggleOnlyFlipsItsOwnPictureAndCaption) {
    Harness h;
    main& w = h.open();
    ASSERT_TRUE(w.cStartStop->shows(w.resources().red13()));
    ASSERT_EQ(w.label_start->text(), "Start");
    struct Step {
        const Picture* picture;
        const char* caption;
    };
    const Step steps[] = {
        {w.resources().green13(), "stop"}, {w.resources().red13(), "start"}, {w.resources().green13(), "stop"}};
    for (const Step& s : steps) {
        EXPECT_FALSE(w.cStartStop_MouseDown(3, 4));
        EXPECT_TRUE(w.cStartStop->shows(s.picture));
        EXPECT_EQ(w.label_start->text(), s.caption);
    }
    // A real press on the canvas reaches the same handler.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), w.cStartStop->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.cStartStop, &press);
    EXPECT_TRUE(w.cStartStop->shows(w.resources().red13()));
    EXPECT_EQ(w.label_start->text(), "start");
    // The composer stays as it was.
    EXPECT_EQ(w.pbStart->text(), "Start");
    EXPECT_FALSE(w.TimerAuto.isOn());
    EXPECT_EQ(w.LabelStartCheck->text(), "0");
}

TEST(Composer, QuitStopsARunningRecordingOnceAndClosesTheWindow) {
    struct Case {
        bool recording;
        int stops;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        Harness h;
        main& w = h.open();
        w.show();
        w.pbStart->click();
        FakeRecorder* rec = installRecorder(h, c.recording);
        w.pbBeenden->click();
        EXPECT_EQ(rec->stops, c.stops) << "recording " << c.recording;
        // Asked by the quit button, then again by the window's close query.
        EXPECT_EQ(rec->asked, 2) << "recording " << c.recording;
        EXPECT_FALSE(w.isVisible());
        // Quitting does not stop the composer.
        EXPECT_EQ(w.pbStart->text(), "Stop");
        EXPECT_TRUE(w.TimerAuto.isOn());
    }
}

TEST(Composer, CloseQueryStopsARecordingAndLetsTheCloseGoAhead) {
    struct Case {
        bool hasRecorder, recording, appQuitting;
        int stops;
    };
    const Case cases[] = {
        {true, true, false, 1},
        {true, true, true, 1},
        {true, false, false, 0},
        {false, false, false, 0},
    };
    for (const Case& c : cases) {
        Harness h;
        main& w = h.open();
        FakeRecorder* rec = nullptr;
        if (c.hasRecorder)
            rec = installRecorder(h, c.recording);
        else
            w.recorder.reset();
        EXPECT_FALSE(w.Event_CancelClose(c.appQuitting));
        if (rec) { EXPECT_EQ(rec->stops, c.stops); }
    }
    // Closing the window by its close box runs the same query.
    Harness h;
    main& w = h.open();
    w.show();
    FakeRecorder* rec = installRecorder(h, true);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(rec->stops, 1);
    EXPECT_FALSE(w.isVisible());
}

TEST(Composer, EscapePressesTheStartButton) {
    Harness h;
    main& w = h.open();
    QShortcut* esc = nullptr;
    for (QShortcut* s : w.findChildren<QShortcut*>())
        if (s->key() == QKeySequence(Qt::Key_Escape)) esc = s;
    ASSERT_TRUE(esc);
    const char* captions[] = {"Stop", "Start", "Stop"};
    for (const char* c : captions) {
        emit esc->activated();
        EXPECT_EQ(w.pbStart->text(), c);
    }
    EXPECT_EQ(h.sound("start_quendalor.mp3")->plays, 1);
}

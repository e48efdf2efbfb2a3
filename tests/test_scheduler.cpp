// Virtual time: the scheduler every composer test runs on must fire timers
// exactly as the program's timers behave (repeating, restart on switch-on).
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace sonoquill;

namespace {

struct Fire {
    int64_t at;
    std::string name;
    bool operator==(const Fire&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fire& f) { return os << f.name << "@" << f.at; }

// A few timers that log (time, name) on every fire.
struct Bench {
    VirtualScheduler s;
    std::vector<Fire> log;
    std::vector<std::unique_ptr<Timer>> timers;

    Timer& add(const char* name, int period, Timer::Mode mode = Timer::Mode::Off) {
        timers.push_back(std::make_unique<Timer>(s, name, period, mode));
        Timer& t = *timers.back();
        t.setHandler([this](Timer& me) { log.push_back({s.now(), me.name().toStdString()}); });
        return t;
    }
};

} // namespace

TEST(VirtualScheduler, FiresRepeatingTimersInTimeOrderAndTiesInArmingOrder) {
    Bench b;
    Timer& a = b.add("A", 30);
    Timer& bb = b.add("B", 20);
    Timer& c = b.add("C", 50);
    a.on();
    bb.on();
    c.on();
    b.s.advance(100);
    // Ties are broken by the latest arming: at 60 A was re-armed (at 30)
    // before B (at 40); at 100 C (re-armed at 50) before B (at 80).
    const std::vector<Fire> expected = {{20, "B"}, {30, "A"}, {40, "B"}, {50, "C"},  {60, "A"},
                                        {60, "B"}, {80, "B"}, {90, "A"}, {100, "C"}, {100, "B"}};
    EXPECT_EQ(b.log, expected);
    EXPECT_EQ(b.s.now(), 100);
}

TEST(VirtualScheduler, EqualPeriodsKeepTheOrderInWhichTheyWereSwitchedOn) {
    Bench b;
    Timer& x = b.add("X", 10);
    Timer& y = b.add("Y", 10);
    Timer& z = b.add("Z", 10);
    z.on();
    x.on();
    y.on();
    b.s.advance(30);
    const std::vector<Fire> expected = {{10, "Z"}, {10, "X"}, {10, "Y"}, {20, "Z"}, {20, "X"},
                                        {20, "Y"}, {30, "Z"}, {30, "X"}, {30, "Y"}};
    EXPECT_EQ(b.log, expected);
}

TEST(VirtualScheduler, SwitchingOnAgainRestartsTheCountdown) {
    Bench b;
    Timer& t = b.add("T", 100, Timer::Mode::Repeating); // on from creation, due at 100
    b.s.advance(60);
    t.on(); // already on: the countdown starts again, next fire at 160
    EXPECT_EQ(b.s.nextDue(), 160);
    b.s.advance(99);
    EXPECT_TRUE(b.log.empty());
    b.s.advance(1);
    const std::vector<Fire> expected = {{160, "T"}};
    EXPECT_EQ(b.log, expected);
    // Repeating from there on.
    b.s.advance(200);
    EXPECT_EQ(b.log.size(), 3u);
    EXPECT_EQ(b.log.back(), (Fire{360, "T"}));
}

TEST(VirtualScheduler, OffStopsAndOnStartsAFreshPeriod) {
    Bench b;
    Timer& t = b.add("T", 40, Timer::Mode::Repeating);
    b.s.advance(50);
    t.off();
    EXPECT_FALSE(t.isOn());
    EXPECT_EQ(b.s.nextDue(), -1);
    b.s.advance(1000);
    EXPECT_EQ(b.log.size(), 1u);
    t.on(); // at 1050
    b.s.advance(40);
    EXPECT_EQ(b.log.back(), (Fire{1090, "T"}));
}

TEST(VirtualScheduler, PeriodChangeAppliesToTheNextCountdown) {
    struct Case {
        bool runningWhenChanged;
        std::vector<int64_t> fires; // within 0..200, period changed from 100 to 40 at 30
    };
    const Case cases[] = {
        {true, {70, 110, 150, 190}}, // a running timer starts the new period at once
        {false, {}},                 // a timer that is off stays off; the period waits for on()
    };
    for (const Case& c : cases) {
        Bench b;
        Timer& t = b.add("T", 100, c.runningWhenChanged ? Timer::Mode::Repeating : Timer::Mode::Off);
        b.s.advance(30);
        t.setPeriod(40);
        EXPECT_EQ(t.period(), 40);
        b.s.advance(170);
        std::vector<int64_t> at;
        for (const Fire& f : b.log) at.push_back(f.at);
        EXPECT_EQ(at, c.fires) << "running=" << c.runningWhenChanged;
        if (!c.runningWhenChanged) {
            t.on(); // at 200
            b.s.advance(40);
            ASSERT_EQ(b.log.size(), 1u);
            EXPECT_EQ(b.log.back().at, 240);
        }
    }
}

TEST(VirtualScheduler, HandlerSwitchingAnotherDueTimerOffStopsItWithinTheSameMoment) {
    // A stop that switches the move timers off must win even when they are due
    // at the very same moment.
    Bench b;
    Timer& stopper = b.add("stop", 10);
    Timer& mover = b.add("move", 5);
    stopper.on();
    mover.on(); // due at 5 and 10; at 10 the stopper was armed first
    stopper.setHandler([&](Timer& me) {
        b.log.push_back({b.s.now(), "stop"});
        mover.off();
        me.off();
    });
    b.s.advance(100);
    const std::vector<Fire> expected = {{5, "move"}, {10, "stop"}};
    EXPECT_EQ(b.log, expected);
}

TEST(VirtualScheduler, HandlerRearmingItselfOrSwitchingItselfOff) {
    Bench b;
    Timer& once = b.add("once", 7, Timer::Mode::Repeating);
    once.setHandler([&](Timer& me) {
        b.log.push_back({b.s.now(), "once"});
        me.off();
    });
    Timer& self = b.add("self", 10, Timer::Mode::Repeating);
    self.setHandler([&](Timer& me) {
        b.log.push_back({b.s.now(), "self"});
        me.on(); // switching on inside its own tick: the next tick is one period later
    });
    b.s.advance(30);
    const std::vector<Fire> expected = {{7, "once"}, {10, "self"}, {20, "self"}, {30, "self"}};
    EXPECT_EQ(b.log, expected);
    EXPECT_EQ(self.fireCount(), 3u);
}

TEST(VirtualScheduler, StepFiresOneMomentAndReportsTheTimeAdvance) {
    Bench b;
    std::vector<std::pair<int64_t, int64_t>> spans;
    b.s.onTimeAdvance = [&](int64_t from, int64_t to) { spans.push_back({from, to}); };
    EXPECT_FALSE(b.s.step()); // nothing armed
    Timer& a = b.add("A", 25);
    Timer& c = b.add("C", 25);
    a.on();
    c.on();
    EXPECT_EQ(b.s.nextDue(), 25);
    EXPECT_TRUE(b.s.step());
    EXPECT_EQ(b.s.now(), 25);
    const std::vector<Fire> expected = {{25, "A"}, {25, "C"}};
    EXPECT_EQ(b.log, expected);
    b.s.advance(10); // nothing due: time still moves
    EXPECT_EQ(b.s.now(), 35);
    const std::vector<std::pair<int64_t, int64_t>> expectedSpans = {{0, 25}, {25, 35}};
    EXPECT_EQ(spans, expectedSpans);
}

TEST(VirtualScheduler, ADestroyedTimerIsForgotten) {
    Bench b;
    b.add("gone", 10, Timer::Mode::Repeating);
    Timer& kept = b.add("kept", 15, Timer::Mode::Repeating);
    b.timers.erase(b.timers.begin());
    EXPECT_EQ(b.s.nextDue(), 15);
    b.s.advance(30);
    ASSERT_EQ(b.log.size(), 2u);
    EXPECT_EQ(b.log[0].name, "kept");
    (void)kept;
}

// ---------------------------------------------------------------------------
// The program's scheduler (real time, Qt timers)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

TEST(QtScheduler, SwitchingOnAgainMovesTheDeadlineWithoutRestartingTheQtTimerEachTime) {
    QtScheduler s;
    Timer t(s, "walk", 50, Timer::Mode::Off);
    std::vector<qint64> fires;
    QElapsedTimer clock;
    clock.start();
    t.setHandler([&](Timer& me) {
        fires.push_back(clock.elapsed());
        me.off();
    });
    // Switched on again every 5 ms for 100 ms, as the walk timer is after every cursor step.
    qint64 lastOn = 0;
    while (clock.elapsed() < 100) {
        lastOn = clock.elapsed();
        t.on();
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    const uint64_t rearms = 100 / 5;
    while (fires.empty() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    ASSERT_EQ(fires.size(), 1u);
    // Never early: one full period after the last switch-on (timers count whole milliseconds).
    EXPECT_GE(fires[0], lastOn + 50 - 1);
    EXPECT_LE(s.qtimerStarts(), 5u) << "not one start per switch-on (" << rearms << ")";

    // A shorter deadline than the running countdown still restarts it.
    fires.clear();
    t.setPeriod(200);
    t.on();
    t.setPeriod(20);
    const qint64 armed = clock.elapsed();
    while (fires.empty() && clock.elapsed() < armed + 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_LT(fires[0] - armed, 200) << "the shorter period applied";
}

TEST(VirtualScheduler, SlackIsIgnoredInVirtualTime) {
    Bench b;
    Timer& t = b.add("display", 10);
    t.setSlack(6);
    t.on();
    b.s.advance(30);
    EXPECT_EQ(b.log, (std::vector<Fire>{{10, "display"}, {20, "display"}, {30, "display"}}));
}

namespace {

// Runs the event loop until done() or a generous real-time limit.
template <class Done> void runUntil(Done done, qint64 limitMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

TEST(QtScheduler, ASlackTimerFiresInTheWakeUpOfAnotherTimerAndNeverBeforeItsDeadline) {
    QtScheduler s;
    QElapsedTimer clock;
    clock.start();
    Timer tick(s, "tick", 5, Timer::Mode::Off);
    Timer display(s, "display", 10, Timer::Mode::Off);
    display.setSlack(6);
    qint64 lastTickNs = -1;
    tick.setHandler([&](Timer&) { lastTickNs = clock.nsecsElapsed(); });
    std::vector<qint64> displayNs;
    uint64_t shared = 0, sharedRightAfterATick = 0;
    display.setHandler([&](Timer&) {
        const qint64 now = clock.nsecsElapsed();
        displayNs.push_back(now);
        if (s.sharedFirings() > shared) {
            shared = s.sharedFirings();
            // In the tick's own wake-up: right after its handler.
            if (lastTickNs >= 0 && now - lastTickNs < 1000000) ++sharedRightAfterATick;
        }
    });
    const qint64 armedNs = clock.nsecsElapsed();
    tick.on();
    display.on();
    runUntil([&] { return displayNs.size() >= 30; });
    ASSERT_GE(displayNs.size(), 30u);

    // Never early: the k-th firing comes k periods or more after switching on
    // (deadlines one period apart; timers count whole milliseconds).
    for (size_t k = 0; k < displayNs.size(); ++k)
        EXPECT_GE(displayNs[k], armedNs + qint64(k + 1) * 10000000 - 1000000) << "firing " << k;
    // With a tick every 5 ms, a 6-ms slack lets nearly every firing share a
    // tick's wake-up; a loaded machine may let a few fall back to their own.
    EXPECT_GE(shared, displayNs.size() / 2) << "of " << displayNs.size();
    EXPECT_EQ(sharedRightAfterATick, shared);
}

TEST(QtScheduler, ASlackTimerAloneStillFiresEveryPeriod) {
    QtScheduler s;
    QElapsedTimer clock;
    clock.start();
    Timer display(s, "display", 20, Timer::Mode::Off);
    display.setSlack(6);
    std::vector<qint64> firesNs;
    display.setHandler([&](Timer&) { firesNs.push_back(clock.nsecsElapsed()); });
    const qint64 armedNs = clock.nsecsElapsed();
    display.on();
    runUntil([&] { return firesNs.size() >= 8; });
    ASSERT_GE(firesNs.size(), 8u);
    for (size_t k = 0; k < firesNs.size(); ++k)
        EXPECT_GE(firesNs[k], armedNs + qint64(k + 1) * 20000000 - 1000000) << "firing " << k;
    EXPECT_EQ(s.sharedFirings(), 0u) << "nothing else fired";
}

TEST(QtScheduler, ASharedFiringThatDestroysAnotherDueSlackTimerSkipsIt) {
    QtScheduler s;
    Timer tick(s, "tick", 5, Timer::Mode::Off);
    auto first = std::make_unique<Timer>(s, "first", 5, Timer::Mode::Off);
    auto second = std::make_unique<Timer>(s, "second", 5, Timer::Mode::Off);
    first->setSlack(20);
    second->setSlack(20);
    int firstFires = 0, secondFires = 0, ticks = 0;
    // Both are due when the tick fires; whichever fires first destroys the other.
    first->setHandler([&](Timer&) {
        ++firstFires;
        second.reset();
    });
    second->setHandler([&](Timer&) {
        ++secondFires;
        first.reset();
    });
    first->on();
    second->on();
    QThread::msleep(8);
    tick.setHandler([&](Timer& me) {
        ++ticks;
        me.off();
    });
    tick.on();
    runUntil([&] { return ticks > 0 && (!first || !second); });
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(firstFires + secondFires, 1) << "the destroyed one never fired";
    EXPECT_TRUE(!first != !second);
}

// A running timer's slack changes between firings (the cursor's moves do so):
// the next deadline stays where it was, and only how late it may come moves.
TEST(QtScheduler, ANewSlackAppliesToTheDeadlineAlreadyRunning) {
    struct Case {
        const char* what;
        int slackBefore, slackAfter;
        qint64 earliestMs, latestMs; // of the second firing, after switching on
    };
    // Alone, a timer with slack fires at its deadline plus the slack.
    const Case cases[] = {
        {"raised: the second firing waits out the new slack", 0, 40, 2 * 40 + 40 - 1, 10000},
        {"dropped: the second firing keeps its deadline", 40, 0, 2 * 40 - 1, 2 * 40 + 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QtScheduler s;
        QElapsedTimer clock;
        clock.start();
        Timer t(s, "t", 40, Timer::Mode::Off);
        t.setSlack(c.slackBefore);
        std::vector<qint64> firesMs;
        t.setHandler([&](Timer& me) {
            firesMs.push_back(clock.elapsed());
            if (firesMs.size() == 1) me.setSlack(c.slackAfter);
            if (firesMs.size() == 2) me.off();
        });
        const qint64 armed = clock.elapsed();
        t.on();
        runUntil([&] { return firesMs.size() >= 2; });
        ASSERT_EQ(firesMs.size(), 2u);
        EXPECT_GE(firesMs[1] - armed, c.earliestMs);
        EXPECT_LE(firesMs[1] - armed, c.latestMs);
    }
}

// A timer without slack whose deadline has passed fires in the wake-up of
// another: a slack dropped to 0 once the deadline is already behind costs no
// wake-up of its own (a move's last tick after a late one).
TEST(QtScheduler, ATimerWhoseSlackDropsAfterItsDeadlineFiresInTheSameWakeUp) {
    QtScheduler s;
    QElapsedTimer clock;
    clock.start();
    Timer first(s, "first", 40, Timer::Mode::Off);
    Timer second(s, "second", 30, Timer::Mode::Off);
    second.setSlack(30); // alone it would fire at 60
    qint64 firstNs = -1, secondNs = -1;
    uint64_t sharedBefore = 0;
    first.setHandler([&](Timer& me) {
        firstNs = clock.nsecsElapsed();
        me.off();
        sharedBefore = s.sharedFirings();
        second.setSlack(0); // its deadline (30) has passed
    });
    second.setHandler([&](Timer& me) {
        secondNs = clock.nsecsElapsed();
        me.off();
    });
    const qint64 armedNs = clock.nsecsElapsed();
    first.on();
    second.on();
    runUntil([&] { return firstNs >= 0 && secondNs >= 0; });
    ASSERT_GE(firstNs, 0);
    ASSERT_GE(secondNs, 0);
    EXPECT_GE(secondNs, firstNs);
    EXPECT_GE(secondNs - armedNs, 30000000 - 1000000);
    EXPECT_EQ(s.sharedFirings(), sharedBefore + 1) << "fired right after the first, not on a wake-up of its own";
}

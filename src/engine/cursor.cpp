// The cursor's one-step moves: one pixel per 5-ms tick, one grid step (100 ticks) a move.
#include "engine/board.h"
#include "engine/main_window.h"

namespace sonoquill {

namespace {
int64_t leftOf(QWidget* w) { return w->x(); }
int64_t topOf(QWidget* w) { return w->y(); }

// Between the tick that leaves a cell and the one that arrives on the next,
// the cursor stands on no point: no frame tick or walk step can tell when a
// tick in between came, and the screen shows one picture per display frame.
// Those ticks may therefore come up to one tick late, in the wake-up of the
// next one, which halves the program's wake-ups while the cursor moves. The
// first and the last tick of a move keep their deadlines.
constexpr int kMoveTickMs = 5;

void startMove(Timer& t) {
    t.setSlack(0);
    t.on();
}

// After a tick: may the next one come late?
void paceNextTick(Timer& t, bool nextArrives) { t.setSlack(t.isOn() && !nextArrives ? kMoveTickMs : 0); }
} // namespace

// All four directions share lastX, lastY and distance.
void main::redLeft() {
    lastX = leftOf(cRed);
    lastY = topOf(cRed);
    startMove(TimerRedLeft);
    distance = board::kGridStep;
}

void main::redDown() {
    lastX = leftOf(cRed);
    lastY = topOf(cRed);
    startMove(TimerRedDown);
    distance = board::kGridStep;
}

void main::redUp() {
    lastX = leftOf(cRed);
    lastY = topOf(cRed);
    startMove(TimerRedUp);
    distance = board::kGridStep;
}

void main::redRight() {
    lastX = leftOf(cRed);
    lastY = topOf(cRed);
    startMove(TimerRedRight);
    distance = board::kGridStep;
}

// Each tick reads its axis once; the end test switches the timer off and
// records the position, and the tick still makes its one-pixel step. The same
// test on the position just reached says whether the next tick arrives.
void main::TimerRedLeft_Action(Timer& t) {
    const int64_t a = leftOf(cRed);
    const auto ends = [this](int64_t at) { return at - 1 <= lastX - distance; };
    if (ends(a)) {
        t.off();
        lastX = leftOf(cRed);
        lastY = topOf(cRed);
    }
    cRed->move(int(a - 1), cRed->y());
    paceNextTick(t, ends(a - 1));
    TimerAuto.on();
}

void main::TimerRedRight_Action(Timer& t) {
    const int64_t a = leftOf(cRed);
    const auto ends = [this](int64_t at) { return lastX + distance <= at + 1; };
    if (ends(a)) {
        t.off();
        lastX = leftOf(cRed);
        lastY = topOf(cRed);
    }
    cRed->move(int(a + 1), cRed->y());
    paceNextTick(t, ends(a + 1));
    TimerAuto.on();
}

void main::TimerRedUp_Action(Timer& t) {
    const int64_t a = topOf(cRed);
    const auto ends = [this](int64_t at) { return at - 1 <= lastY - distance; };
    if (ends(a)) {
        t.off();
        lastX = leftOf(cRed);
        lastY = topOf(cRed);
    }
    cRed->move(cRed->x(), int(a - 1));
    paceNextTick(t, ends(a - 1));
    TimerAuto.on();
}

void main::TimerRedDown_Action(Timer& t) {
    const int64_t a = topOf(cRed);
    const auto ends = [this](int64_t at) { return lastY + distance <= at + 1; };
    if (ends(a)) {
        t.off();
        lastX = leftOf(cRed);
        lastY = topOf(cRed);
    }
    cRed->move(cRed->x(), int(a + 1));
    paceNextTick(t, ends(a + 1));
    TimerAuto.on();
}

bool main::homeRed() { return cRed->pos() == board::kHomeCell; }

bool main::counterRed() { return cRed->pos() == board::kCounterCell; }

// One grid step below, left of or right of the Atmo point.
bool main::sperre() {
    const int64_t bx = cBlue->x(), by = cBlue->y(), rx = cRed->x(), ry = cRed->y();
    if (bx == rx && ry == by + board::kGridStep) return true;
    if (by == ry && rx == bx - board::kGridStep) return true;
    if (by == ry && rx == bx + board::kGridStep) return true;
    return false;
}

} // namespace sonoquill

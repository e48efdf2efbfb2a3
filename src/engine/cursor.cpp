// The cursor's one-step moves: one pixel per 5-ms tick, one grid step (100 ticks) a move.
#include "engine/board.h"
#include "engine/main_window.h"

namespace sonoquill {

namespace {
int64_t leftOf(QWidget* w) { return w->x(); }
int64_t topOf(QWidget* w) { return w->y(); }
} // namespace

// All four directions share lastX, lastY and distance.
void main::redLeft() {
    lastX = leftOf(cRed);
    lastY = topOf(cRed);
    TimerRedLeft.on();
    distance = board::kGridStep;
}

void main::redDown() {
    lastX = leftOf(cRed);
    lastY = topOf(cRed);
    TimerRedDown.on();
    distance = board::kGridStep;
}

void main::redUp() {
    lastX = leftOf(cRed);
    lastY = topOf(cRed);
    TimerRedUp.on();
    distance = board::kGridStep;
}

void main::redRight() {
    lastX = leftOf(cRed);
    lastY = topOf(cRed);
    TimerRedRight.on();
    distance = board::kGridStep;
}

// Each tick reads its axis once; the end test switches the timer off and
// records the position, and the tick still makes its one-pixel step.
void main::TimerRedLeft_Action(Timer& t) {
    const int64_t a = leftOf(cRed);
    if (a - 1 <= lastX - distance) {
        t.off();
        lastX = leftOf(cRed);
        lastY = topOf(cRed);
    }
    cRed->move(int(a - 1), cRed->y());
    TimerAuto.on();
}

void main::TimerRedRight_Action(Timer& t) {
    const int64_t a = leftOf(cRed);
    if (lastX + distance <= a + 1) {
        t.off();
        lastX = leftOf(cRed);
        lastY = topOf(cRed);
    }
    cRed->move(int(a + 1), cRed->y());
    TimerAuto.on();
}

void main::TimerRedUp_Action(Timer& t) {
    const int64_t a = topOf(cRed);
    if (a - 1 <= lastY - distance) {
        t.off();
        lastX = leftOf(cRed);
        lastY = topOf(cRed);
    }
    cRed->move(cRed->x(), int(a - 1));
    TimerAuto.on();
}

void main::TimerRedDown_Action(Timer& t) {
    const int64_t a = topOf(cRed);
    if (lastY + distance <= a + 1) {
        t.off();
        lastX = leftOf(cRed);
        lastY = topOf(cRed);
    }
    cRed->move(cRed->x(), int(a + 1));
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

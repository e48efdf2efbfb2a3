#include "platform/timer.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace sonoquill {

Timer::Timer(Scheduler& scheduler, QString name, int periodMs, Mode mode)
    : scheduler_(scheduler), name_(std::move(name)), periodMs_(periodMs), mode_(Mode::Off) {
    setMode(mode);
}

Timer::~Timer() { scheduler_.forget(*this); }

void Timer::setMode(Mode mode) {
    mode_ = mode;
    if (mode_ == Mode::Repeating)
        scheduler_.arm(*this);
    else
        scheduler_.disarm(*this);
}

void Timer::setPeriod(int ms) {
    periodMs_ = ms;
    if (isOn()) scheduler_.arm(*this);
}

void Timer::setSlack(int ms) {
    if (ms == slackMs_) return;
    slackMs_ = ms;
    if (isOn()) scheduler_.slackChanged(*this);
}

void Timer::fire() {
    ++fires_;
    if (handler_) handler_(*this);
}

// --- QtScheduler -----------------------------------------------------------

namespace {
constexpr int64_t kNsPerMs = 1000000;
// Timers count whole milliseconds: a wait rounds to the nearest one, and a
// deadline less than half a millisecond ahead is due now.
int roundedMs(int64_t ns) { return int((ns + kNsPerMs / 2) / kNsPerMs); }
bool dueBy(int64_t dueNs, int64_t nowNs) { return dueNs - nowNs < kNsPerMs / 2; }
} // namespace

QtScheduler::QtScheduler() { clock_.start(); }

QtScheduler::~QtScheduler() {
    for (auto& [t, s] : timers_) delete s.qtimer;
}

int64_t QtScheduler::nowNs() const { return clock_.nsecsElapsed(); }

QtScheduler::Slot& QtScheduler::slotFor(Timer& t) {
    auto it = timers_.find(&t);
    if (it != timers_.end()) return it->second;
    auto* q = new QTimer;
    q->setTimerType(Qt::PreciseTimer);
    Timer* tp = &t;
    QObject::connect(q, &QTimer::timeout, [this, tp] { timeout(*tp); });
    Slot& s = timers_[&t];
    s.qtimer = q;
    return s;
}

void QtScheduler::start(Slot& s, int64_t now, int ms) {
    s.qtimer->start(ms);
    s.scheduledNs = now + int64_t(ms) * kNsPerMs;
    ++starts_;
}

void QtScheduler::wakeAt(Slot& s, int64_t now, int64_t wakeNs) {
    if (s.qtimer->isActive() && std::abs(wakeNs - s.scheduledNs) < kNsPerMs / 2) return;
    start(s, now, std::max(1, roundedMs(wakeNs - now)));
}

void QtScheduler::arm(Timer& t) {
    Slot& s = slotFor(t);
    const int64_t now = nowNs();
    s.dueNs = now + int64_t(t.period()) * kNsPerMs;
    // A later deadline on a running countdown needs no restart (see timeout()).
    if (s.qtimer->isActive() && s.dueNs + int64_t(t.slack()) * kNsPerMs >= s.scheduledNs) return;
    start(s, now, t.period() + t.slack());
}

void QtScheduler::timeout(Timer& t) {
    auto it = timers_.find(&t);
    if (it == timers_.end()) return;
    Slot& s = it->second;
    const int64_t now = nowNs();
    // A repeating QTimer counts on from its timeout.
    s.scheduledNs = now + int64_t(s.qtimer->interval()) * kNsPerMs;
    // The deadline moved while the countdown ran: wait out the rest.
    if (!dueBy(s.dueNs, now)) {
        wakeAt(s, now, s.dueNs + int64_t(t.slack()) * kNsPerMs);
        return;
    }
    fire(t, s, now); // may re-arm, disarm or destroy t
    fireDueTimers();
}

void QtScheduler::fire(Timer& t, Slot& s, int64_t now) {
    const int64_t period = int64_t(t.period()) * kNsPerMs;
    if (t.slack() > 0) {
        // Keep the deadlines one period apart. A next deadline already behind
        // by less than the slack comes in this wake-up too (a timer whose slack
        // is a whole period fires twice in one); one behind by more (a stalled
        // loop) starts afresh.
        const int64_t slack = int64_t(t.slack()) * kNsPerMs;
        s.dueNs += period;
        if (s.dueNs + slack < now) s.dueNs = now + period;
        wakeAt(s, now, s.dueNs + slack);
    } else {
        // Repeating from here: the next deadline is one period on.
        s.dueNs = now + period;
        if (s.qtimer->interval() != t.period()) start(s, now, t.period());
    }
    t.fire(); // may re-arm, disarm or destroy t: s is not used after this
}

void QtScheduler::fireDueTimers() {
    const int64_t now = nowNs();
    // A list of its own: a handler may run an event loop (a message box) in
    // which this runs again. A timer without slack whose deadline has passed
    // would time out in this pass of the event loop anyway.
    std::vector<Timer*> due;
    for (auto& [t, s] : timers_)
        if (s.qtimer->isActive() && dueBy(s.dueNs, now)) due.push_back(t);
    // A handler may switch any timer off or destroy it: look each one up again.
    for (Timer* t : due) {
        auto it = timers_.find(t);
        if (it == timers_.end() || !it->second.qtimer->isActive() || !dueBy(it->second.dueNs, now)) continue;
        ++shared_;
        fire(*t, it->second, now);
    }
}

void QtScheduler::slackChanged(Timer& t) {
    auto it = timers_.find(&t);
    if (it == timers_.end() || !it->second.qtimer->isActive()) return;
    Slot& s = it->second;
    wakeAt(s, nowNs(), s.dueNs + int64_t(t.slack()) * kNsPerMs);
}

void QtScheduler::disarm(Timer& t) {
    auto it = timers_.find(&t);
    if (it != timers_.end()) it->second.qtimer->stop();
}

void QtScheduler::forget(Timer& t) {
    auto it = timers_.find(&t);
    if (it == timers_.end()) return;
    it->second.qtimer->stop();
    it->second.qtimer->deleteLater();
    timers_.erase(it);
}

// --- VirtualScheduler ------------------------------------------------------

void VirtualScheduler::arm(Timer& t) { armed_[&t] = Entry{now_ + std::max(1, t.period()), seq_++}; }

void VirtualScheduler::disarm(Timer& t) { armed_.erase(&t); }
void VirtualScheduler::forget(Timer& t) { armed_.erase(&t); }

int64_t VirtualScheduler::nextDue() const {
    int64_t best = -1;
    for (auto& [t, e] : armed_)
        if (best < 0 || e.due < best) best = e.due;
    return best;
}

void VirtualScheduler::moveTo(int64_t t) {
    if (t > now_) {
        int64_t from = now_;
        now_ = t;
        if (onTimeAdvance) onTimeAdvance(from, t);
    }
}

bool VirtualScheduler::step() {
    int64_t due = nextDue();
    if (due < 0) return false;
    moveTo(due);
    // Fire each timer due now once, oldest arming first. A handler may arm,
    // disarm or re-arm any timer, so pick the next one afresh each time.
    uint64_t batchSeq = seq_;
    for (;;) {
        Timer* pick = nullptr;
        Entry best{std::numeric_limits<int64_t>::max(), std::numeric_limits<uint64_t>::max()};
        for (auto& [t, e] : armed_)
            if (e.due <= now_ && e.seq < batchSeq && e.seq < best.seq) {
                pick = t;
                best = e;
            }
        if (!pick) break;
        // Reschedule before firing: the handler may switch the timer off or on again.
        armed_[pick] = Entry{now_ + std::max(1, pick->period()), seq_++};
        pick->fire();
    }
    return true;
}

void VirtualScheduler::advance(int64_t ms) {
    const int64_t end = now_ + ms;
    for (;;) {
        int64_t due = nextDue();
        if (due < 0 || due > end) break;
        step();
    }
    moveTo(end);
}

} // namespace sonoquill

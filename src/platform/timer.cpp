#include "platform/timer.h"

#include <QTimer>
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

void Timer::fire() {
    ++fires_;
    if (handler_) handler_(*this);
}

// --- QtScheduler -----------------------------------------------------------

QtScheduler::~QtScheduler() {
    for (auto& [t, q] : timers_) delete q;
}

QTimer* QtScheduler::timerFor(Timer& t) {
    auto it = timers_.find(&t);
    if (it != timers_.end()) return it->second;
    auto* q = new QTimer;
    q->setTimerType(Qt::PreciseTimer);
    Timer* tp = &t;
    QObject::connect(q, &QTimer::timeout, [tp] { tp->fire(); });
    timers_[&t] = q;
    return q;
}

void QtScheduler::arm(Timer& t) { timerFor(t)->start(t.period()); }

void QtScheduler::disarm(Timer& t) {
    auto it = timers_.find(&t);
    if (it != timers_.end()) it->second->stop();
}

void QtScheduler::forget(Timer& t) {
    auto it = timers_.find(&t);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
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

#pragma once
// Timers of the user-interface thread. A Timer is either off or repeating; it
// has a period and a handler. Switching it on (even when it is already on)
// restarts its countdown. Timers run on a Scheduler: QtScheduler in the program
// (QTimer, Qt::PreciseTimer) and VirtualScheduler in tests and offline renders.
//
// A timer whose exact moment nobody hears or sees may be given slack: the
// program's scheduler then lets it fire up to that many milliseconds after its
// deadline, together with another timer that fires anyway, instead of waking
// the program on its own; its deadlines stay one period apart, so it fires as
// often as without slack. The slack may change between firings (it applies to
// the next deadline). Virtual time fires every timer on its deadline.
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;

namespace sonoquill {

class Scheduler;

class Timer {
public:
    enum class Mode { Off, Repeating };
    using Handler = std::function<void(Timer&)>;

    Timer(Scheduler& scheduler, QString name, int periodMs, Mode mode);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    const QString& name() const { return name_; }
    Mode mode() const { return mode_; }
    bool isOn() const { return mode_ == Mode::Repeating; }
    int period() const { return periodMs_; }

    // Repeating restarts the countdown; Off stops it.
    void setMode(Mode mode);
    void on() { setMode(Mode::Repeating); }
    void off() { setMode(Mode::Off); }
    // A new period restarts the countdown of a running timer.
    void setPeriod(int ms);
    void setHandler(Handler h) { handler_ = std::move(h); }
    // How late (ms) the timer may fire to share a wake-up; 0 = on its deadline.
    void setSlack(int ms);
    int slack() const { return slackMs_; }

    // Called by the scheduler when the timer is due.
    void fire();
    uint64_t fireCount() const { return fires_; }

private:
    Scheduler& scheduler_;
    QString name_;
    int periodMs_;
    Mode mode_;
    Handler handler_;
    int slackMs_ = 0;
    uint64_t fires_ = 0;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual void arm(Timer& t) = 0;    // (re)start the countdown of t
    virtual void disarm(Timer& t) = 0; // stop it
    virtual void forget(Timer& t) = 0; // t is being destroyed
    // t's slack changed while it runs; its deadline stays.
    virtual void slackChanged(Timer&) {}
};

// Re-arming a running timer only moves its deadline: the QTimer keeps its
// countdown, and when it comes due before the moved deadline it waits out the
// rest instead of firing. A timer switched on again after every 5-ms cursor
// step (the walk timer) thus costs one QTimer start per firing, not 200 a second.
//
// A timer with slack has its QTimer set to its deadline plus the slack, as a
// fallback; whenever another timer fires, every timer whose deadline has
// passed fires right after it, in the same wake-up. A slack timer's next
// deadline is one period after the last one (not after the late firing).
class QtScheduler : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    void arm(Timer& t) override;
    void disarm(Timer& t) override;
    void forget(Timer& t) override;
    void slackChanged(Timer& t) override;
    // QTimer starts so far (for measurements).
    uint64_t qtimerStarts() const { return starts_; }
    // Firings that shared another timer's wake-up.
    uint64_t sharedFirings() const { return shared_; }

private:
    struct Slot {
        QTimer* qtimer = nullptr;
        int64_t dueNs = 0;       // when the Timer should fire next
        int64_t scheduledNs = 0; // when the QTimer will time out next
    };
    Slot& slotFor(Timer& t);
    void start(Slot& s, int64_t nowNs, int ms);
    // Sets the QTimer to time out at wakeNs, unless it already does.
    void wakeAt(Slot& s, int64_t nowNs, int64_t wakeNs);
    void timeout(Timer& t);
    // Fires t now: sets its next deadline and the QTimer for it.
    void fire(Timer& t, Slot& s, int64_t nowNs);
    // Fires the timers whose deadlines have passed.
    void fireDueTimers();
    int64_t nowNs() const;
    std::map<Timer*, Slot> timers_;
    QElapsedTimer clock_;
    uint64_t starts_ = 0;
    uint64_t shared_ = 0;
};

// Virtual time in milliseconds. advance(ms) fires every due timer in time
// order; timers due at the same moment fire in the order they were armed.
class VirtualScheduler : public Scheduler {
public:
    void arm(Timer& t) override;
    void disarm(Timer& t) override;
    void forget(Timer& t) override;

    int64_t now() const { return now_; }
    // Fires everything due up to now()+ms, then sets now() to that.
    void advance(int64_t ms);
    // The time of the next due timer, or -1 when none is armed.
    int64_t nextDue() const;
    // Fires the timers due at exactly nextDue() (one event batch); returns false when nothing is armed.
    bool step();
    // Called with the new time before the timers due then fire (the offline renderer
    // renders the frames of the interval here).
    std::function<void(int64_t from, int64_t to)> onTimeAdvance;

private:
    struct Entry {
        int64_t due;
        uint64_t seq;
    };
    void moveTo(int64_t t);
    std::map<Timer*, Entry> armed_;
    int64_t now_ = 0;
    uint64_t seq_ = 0;
};

} // namespace sonoquill

#include "audio/watched_output.h"

#include "audio/default_output.h"
#include "audio/voice_mixer.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace sonoquill {

namespace {
using Clock = std::chrono::steady_clock;
// How often the sound server is asked whether the default output changed
// (and the first wait before a lost or missing device is looked for again).
constexpr auto kRetry = std::chrono::milliseconds(WatchedOutput::kRetryMs);

int64_t monotonicNs() noexcept {
    // clock_gettime on the monotonic clock is a vDSO read: no lock, no system call.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
// Who may run the mixer. The drive word is owner * 2 + busy.
// Idle: the player has nothing to play and asked for the stream to close, so
// neither the device nor the silent clock runs the mixer (commands wait in
// its ring until the stream is back).
enum Owner : int { Nobody = 0, Silent = 1, Device = 2, Idle = 3 };
} // namespace

struct WatchedOutput::Shared {
    // The buffer size of the stream (what the device granted); a step up
    // after repeated underruns changes it, on the worker.
    std::atomic<int> frames{512};
    Log log;
    DeviceRetry::Timing retryTiming;
    std::atomic<int> tries{0}; // looks for a device after the first

    // Decided once: by the first open, or by the UI giving up waiting for it.
    std::mutex mutex;
    std::condition_variable answered;
    bool firstDone = false;
    bool firstOpened = false;
    QString firstError;
    int rate = 0; // 0 until decided

    std::atomic<int> drive{Silent * 2};
    std::atomic<VoiceMixer*> mixer{nullptr};
    std::atomic<bool> quit{false};
    std::atomic<bool> deviceUp{false};
    std::atomic<bool> workerDone{false};
    // Idle stream: asked for by suspend()/resume(), applied by the worker.
    std::atomic<bool> idleWanted{false};
    bool idleApplied = false; // guarded by mutex
    // Another buffer size: asked for by setBufferFrames(), applied by the
    // worker (0: nothing asked). `resized` counts the sizes applied.
    std::atomic<int> framesWanted{0};
    int resized = 0; // guarded by mutex

    // Underruns of the device's stream, counted on its callback: a pull that
    // began later than the buffer before it plus the one queued behind it
    // could cover, so the device ran dry meanwhile. The first pulls of a
    // fresh stream come as the server fills its buffer, at no steady pace, so
    // they are not judged. The worker resets the pace before each (re)open
    // starts the callback.
    static constexpr int kSettlingPulls = 8;
    std::atomic<int64_t> periodNs{0};
    std::atomic<int64_t> lastPullNs{0};
    std::atomic<int> pullsSinceOpen{0};
    std::atomic<uint64_t> underruns{0};

    void countPull() noexcept {
        const int64_t now = monotonicNs();
        const int64_t period = periodNs.load(std::memory_order_relaxed);
        const int pulls = pullsSinceOpen.load(std::memory_order_relaxed);
        if (pulls >= kSettlingPulls && now - lastPullNs.load(std::memory_order_relaxed) > 2 * period + period / 2)
            underruns.fetch_add(1, std::memory_order_relaxed);
        lastPullNs.store(now, std::memory_order_relaxed);
        if (pulls < kSettlingPulls) pullsSinceOpen.store(pulls + 1, std::memory_order_relaxed);
    }
    std::condition_variable wakeWorker;
    std::condition_variable idleChanged;
    // The silent clock sleeps here while someone else holds the drive, instead
    // of waking every buffer to find the mixer taken.
    std::mutex clockMutex;
    std::condition_variable clockWake;

    void wakeClock() {
        { std::lock_guard lock(clockMutex); } // a clock between its test and its wait gets the notify
        clockWake.notify_all();
    }

    void want(bool idle) {
        {
            std::lock_guard lock(mutex);
            idleWanted.store(idle);
        }
        wakeWorker.notify_all();
    }

    // Audio threads: run the mixer if `who` holds the drive, else silence.
    void pull(Owner who, float* out, int n) noexcept {
        int expected = who * 2;
        if (!drive.compare_exchange_strong(expected, who * 2 + 1, std::memory_order_acq_rel)) {
            std::memset(out, 0, size_t(n) * 2 * sizeof(float));
            return;
        }
        if (VoiceMixer* m = mixer.load(std::memory_order_acquire))
            m->process(out, n);
        else
            std::memset(out, 0, size_t(n) * 2 * sizeof(float));
        drive.store(who * 2, std::memory_order_release);
    }

    // Worker/UI: moves the drive from `from` to `to` once `from` is not inside the mixer.
    void handOver(Owner from, Owner to) {
        for (;;) {
            int expected = from * 2;
            if (drive.compare_exchange_weak(expected, to * 2, std::memory_order_acq_rel)) {
                wakeClock();
                return;
            }
            if (expected / 2 != from) return; // someone else holds it already
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    static void callback(void* self, Uint8* stream, int len) {
        auto* s = static_cast<Shared*>(self);
        s->countPull();
        s->pull(Device, reinterpret_cast<float*>(stream), len / int(2 * sizeof(float)));
    }
};

namespace {

// The worker's side: SDL up, the device open or not.
class Worker {
public:
    explicit Worker(std::shared_ptr<WatchedOutput::Shared> s) : s_(std::move(s)), retry_(s_->retryTiming) {}

    void run() {
        // SDL reports devices that come and go as events; they queue only
        // while its event part is up.
        eventsUp_ = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
        openFirst();
        while (waitForWork()) {
            const auto now = Clock::now();
            const bool added = deviceAdded();
            followIdleRequest(now);
            if (const int frames = s_->framesWanted.exchange(0)) resize(frames, idle_);
            if (query_) query_->poll(); // kept current while idle too
            if (idle_) continue;
            if (device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
                loseDevice(now);
            } else if (device_ == 0 && (now >= nextTry_ || added)) {
                if (added) retry_.deviceAdded();
                lookForDevice(now);
            } else if (device_ != 0 && now >= nextDefaultCheck_) {
                followDefault(now);
            }
        }
        close();
        query_.reset();
        if (sdlUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (eventsUp_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
        s_->workerDone.store(true);
    }

private:
    // The first open decides the mixer's rate, unless the UI stopped waiting
    // for it and fixed one of its own.
    void openFirst() {
        QString why;
        const bool first = open(&why);
        {
            std::lock_guard lock(s_->mutex);
            if (s_->rate == 0) s_->rate = first ? have_.freq : 0;
            s_->firstDone = true;
            s_->firstOpened = first;
            s_->firstError = why;
        }
        s_->answered.notify_all();
        if (first) {
            // The UI may have fixed another rate meanwhile: then open again at that one.
            if (rateNow() != have_.freq) {
                close();
                open(&why);
            } else {
                play();
            }
        }
        nextTry_ = Clock::now() + (first ? retry_.timing().first : retry_.failed());
        nextDefaultCheck_ = Clock::now() + kRetry;
    }

    // Sleeps until something is asked for, or for a short round; false to quit.
    bool waitForWork() {
        std::unique_lock lock(s_->mutex);
        s_->wakeWorker.wait_for(lock, std::chrono::milliseconds(50), [&] {
            return s_->quit.load() || s_->idleWanted.load() != idle_ || s_->framesWanted.load() != 0;
        });
        return !s_->quit.load();
    }

    // Closes the stream while nothing sounds, so the sound server idles too,
    // and opens it again when asked.
    void followIdleRequest(Clock::time_point now) {
        if (s_->idleWanted.load() == idle_) return;
        idle_ = !idle_;
        QString why;
        if (idle_) {
            close();
            s_->handOver(Silent, Idle); // nobody runs the mixer
        } else if (!open(&why)) {
            // Gone meanwhile: the silent clock keeps time, retries as for a lost device.
            s_->handOver(Idle, Silent);
            lost_ = true;
            retry_.lost();
            nextTry_ = now + retry_.failed();
        }
        {
            std::lock_guard lock(s_->mutex);
            s_->idleApplied = idle_;
        }
        s_->idleChanged.notify_all();
    }

    void loseDevice(Clock::time_point now) {
        close();
        lost_ = true;
        retry_.lost();
        const auto wait = retry_.failed();
        say(QString("Audio: output device lost; playing silently, trying again every %1 s, less often after %2 s")
                .arg(std::chrono::duration<double>(wait).count())
                .arg(std::chrono::duration_cast<std::chrono::seconds>(retry_.timing().quickFor).count()));
        nextTry_ = now + wait;
    }

    void lookForDevice(Clock::time_point now) {
        s_->tries.fetch_add(1);
        QString why;
        if (!open(&why, /*restartSdl=*/true)) {
            nextTry_ = now + retry_.failed();
            return;
        }
        retry_.found();
        say(QString("Audio: output device %1 (%2)").arg(lost_ ? "back" : "found", deviceName_));
        lost_ = false;
    }

    // Whether SDL reported an output device added since the last round.
    bool deviceAdded() {
        if (!eventsUp_) return false;
        bool any = false;
        SDL_Event events[8];
        int n = 0;
        while ((n = SDL_PeepEvents(events, 8, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED)) > 0)
            for (int i = 0; i < n; ++i)
                if (events[i].type == SDL_AUDIODEVICEADDED && !events[i].adevice.iscapture) any = true;
        return any;
    }

    // SDL's audio part (re)started: it reports every device it finds as
    // added, which is no news to the open that follows.
    void audioStarted() {
        if (eventsUp_) SDL_FlushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
    }

    // A new default output: keep our stream where the sound server moved it,
    // else move there ourselves.
    void followDefault(Clock::time_point now) {
        // Wait for the server's answers to catch up with what it reported.
        const bool asking = query_ && query_->description().size() > 0;
        if (asking && !query_->settled() && now < nextDefaultCheck_ + std::chrono::seconds(1)) return;
        nextDefaultCheck_ = now + kRetry;
        const QString name = currentDefault();
        if (name.isEmpty() || deviceName_.isEmpty() || name == deviceName_) return;
        if (asking && query_->oursOnDefault() == true) {
            // The server moved our stream there by itself: reopening would
            // only cut a gap into the sound.
            say("Audio: the default output is now " + name + "; the sound server moved us there");
            deviceName_ = name;
            return;
        }
        say("Audio: the default output is now " + name + "; moving there");
        close();
        QString why;
        if (!open(&why)) {
            retry_.lost();
            nextTry_ = now; // try again at once on the next rounds
        }
    }

    int rateNow() {
        std::lock_guard lock(s_->mutex);
        return s_->rate;
    }

    void say(const QString& line) {
        if (s_->log) s_->log(line);
    }

    // The default output as the sound server names it now, where we can ask
    // it; else as SDL last heard of it.
    QString currentDefault() {
        const QString asked = query_ ? query_->description() : QString();
        return asked.isEmpty() ? defaultName() : asked;
    }

    QString defaultName() {
        char* name = nullptr;
        SDL_AudioSpec format{};
        QString out;
        if (SDL_GetDefaultAudioInfo(&name, &format, 0) == 0 && name) out = QString::fromUtf8(name);
        SDL_free(name);
        return out;
    }

    // Opens the default output; with `restartSdl` a failed open brings SDL's
    // audio down and up once and tries again (a restarted sound server is
    // only found by a fresh connection).
    bool open(QString* why, bool restartSdl = false) {
        if (!sdlUp_) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                *why = QString::fromUtf8(SDL_GetError());
                return false;
            }
            sdlUp_ = true;
            audioStarted();
        }
        if (openDevice(why)) return true;
        if (!restartSdl) return false;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlUp_ = false;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            *why = QString::fromUtf8(SDL_GetError());
            return false;
        }
        sdlUp_ = true;
        audioStarted();
        return openDevice(why);
    }

    bool openDevice(QString* why) {
        const int fixed = rateNow();
        SDL_AudioSpec want{};
        want.freq = fixed;
        if (fixed == 0) {
            // Ask for the device's own rate so nothing resamples after our mixer.
            want.freq = 48000;
            SDL_AudioSpec deviceSpec{};
            char* deviceName = nullptr;
            if (SDL_GetDefaultAudioInfo(&deviceName, &deviceSpec, 0) == 0 && deviceSpec.freq > 0)
                want.freq = deviceSpec.freq;
            SDL_free(deviceName);
        }
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = Uint16(s_->frames);
        want.callback = &WatchedOutput::Shared::callback;
        want.userdata = s_.get();
        // Once the mixer's rate is fixed the device must take it (SDL converts).
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have_, fixed == 0 ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE : 0);
        if (device_ == 0) {
            *why = QString::fromUtf8(SDL_GetError());
            return false;
        }
        s_->frames.store(have_.samples); // what the device granted
        s_->periodNs.store(int64_t(have_.samples) * 1000000000 / std::max(1, have_.freq));
        s_->pullsSinceOpen.store(0);
        if (!query_) query_ = DefaultOutputQuery::forSdlDriver();
        deviceName_ = currentDefault();
        if (fixed != 0) play();
        return true;
    }

    // Another buffer size, same rate: the open stream closes and opens again
    // with it (an idle one takes it at its next open).
    void resize(int frames, bool idle) {
        s_->frames.store(frames);
        if (!idle && device_ != 0) {
            close();
            QString why;
            open(&why); // should the device refuse, it is lost and looked for again as usual
        }
        {
            std::lock_guard lock(s_->mutex);
            ++s_->resized;
        }
        s_->idleChanged.notify_all();
    }

    void play() {
        s_->handOver(Idle, Device);
        s_->handOver(Silent, Device);
        s_->deviceUp.store(true);
        SDL_PauseAudioDevice(device_, 0);
    }

    void close() {
        if (device_ == 0) return;
        s_->handOver(Device, Silent);
        s_->deviceUp.store(false);
        SDL_CloseAudioDevice(device_); // waits for a running callback to return
        device_ = 0;
    }

    std::shared_ptr<WatchedOutput::Shared> s_;
    DeviceRetry retry_;
    bool eventsUp_ = false;
    bool idle_ = false; // the stream is closed because nothing sounds
    bool lost_ = false; // the device went away; the next open says it is back
    Clock::time_point nextTry_, nextDefaultCheck_;
    bool sdlUp_ = false;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec have_{};
    QString deviceName_;
    // Asks the sound server for its default (SDL alone misses a change of
    // the default while nothing else changes); made at the first open.
    std::unique_ptr<DefaultOutputQuery> query_;
};

// The silent clock: pulls buffers at the device's pace while it holds the drive.
void silentClock(std::shared_ptr<WatchedOutput::Shared> s, int rate) {
    // Room for the largest buffer the stream may step up to.
    std::vector<float> scratch(size_t(std::max(s->frames.load(), WatchedOutput::kLargestFrames)) * 2);
    auto next = Clock::now();
    while (!s->quit.load(std::memory_order_relaxed)) {
        if (s->drive.load(std::memory_order_acquire) / 2 != Silent) {
            // The device (or nobody, while the stream is closed) drives the mixer.
            std::unique_lock lock(s->clockMutex);
            s->clockWake.wait(lock,
                              [&] { return s->quit.load() || s->drive.load(std::memory_order_acquire) / 2 == Silent; });
            next = Clock::now();
            continue;
        }
        const int frames = std::min(s->frames.load(std::memory_order_relaxed), int(scratch.size() / 2));
        s->pull(Silent, scratch.data(), frames);
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / rate));
        const auto now = Clock::now();
        // After a long stall (a suspended machine) do not race to catch up.
        if (next < now - std::chrono::seconds(1)) next = now;
        std::this_thread::sleep_until(next);
    }
}

} // namespace

std::unique_ptr<WatchedOutput> WatchedOutput::create(int bufferFrames, int fallbackRate, int waitMs, Log log,
                                                     DeviceRetry::Timing retry) {
    std::unique_ptr<WatchedOutput> out(new WatchedOutput);
    auto s = std::make_shared<Shared>();
    s->frames.store(bufferFrames);
    s->log = std::move(log);
    s->retryTiming = retry;
    out->s_ = s;
    // Detached, holding its own share of the state: a worker stuck inside a
    // hung sound server can be left behind at quit with nothing it touches gone.
    std::thread([s] { Worker(s).run(); }).detach();
    std::unique_lock lock(s->mutex);
    out->firstAnswered_ = s->answered.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return s->firstDone; });
    if (out->firstAnswered_) {
        out->firstError_ = s->firstError;
        if (!s->firstOpened) s->rate = fallbackRate;
    } else {
        s->rate = fallbackRate;
    }
    return out;
}

WatchedOutput::~WatchedOutput() {
    // Nobody drives the mixer from here on; the device's callback and the
    // silent clock only write silence until they notice `quit`.
    s_->quit.store(true);
    s_->wakeClock();
    s_->handOver(Silent, Nobody);
    s_->handOver(Device, Nobody);
    s_->mixer.store(nullptr);
    // Give the worker a moment to close the device; one stuck in a hung
    // server is left to finish on its own (it holds its own share of the state).
    for (int i = 0; i < 50 && !s_->workerDone.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int WatchedOutput::sampleRate() const {
    std::lock_guard lock(s_->mutex);
    return s_->rate;
}

int WatchedOutput::bufferFrames() const { return s_->frames.load(); }

uint64_t WatchedOutput::underruns() const { return s_->underruns.load(std::memory_order_relaxed); }

bool WatchedOutput::setBufferFrames(int frames) {
    if (frames <= 0 || frames > kLargestFrames) return false;
    std::unique_lock lock(s_->mutex);
    const int before = s_->resized;
    s_->framesWanted.store(frames);
    s_->wakeWorker.notify_all();
    // A worker that does not answer (stuck in a hung sound server) takes the
    // size when it comes back; the caller logs only a size applied.
    return s_->idleChanged.wait_for(lock, std::chrono::seconds(1), [&] { return s_->resized != before; });
}

bool WatchedOutput::hasDevice() const { return s_->deviceUp.load(); }

int WatchedOutput::deviceTries() const { return s_->tries.load(); }

bool WatchedOutput::suspend() {
    s_->want(true);
    std::unique_lock lock(s_->mutex);
    // A worker that does not answer (stuck in a hung sound server) keeps the
    // stream as it is; the caller then stops asking.
    if (s_->idleChanged.wait_for(lock, std::chrono::seconds(1), [&] { return s_->idleApplied; })) return true;
    lock.unlock();
    s_->want(false);
    return false;
}

void WatchedOutput::resume() { s_->want(false); }

void WatchedOutput::start(VoiceMixer* mixer) {
    s_->mixer.store(mixer, std::memory_order_release);
    const int rate = sampleRate();
    std::thread([s = s_, rate] { silentClock(s, rate); }).detach();
}

} // namespace sonoquill

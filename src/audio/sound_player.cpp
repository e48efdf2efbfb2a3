#include "audio/sound_player.h"

#include "audio/audio_output.h"
#include "audio/decode_pool.h"
#include "audio/decoder.h"
#include "audio/master_tap.h"
#include "audio/owner_thread.h"
#include "audio/sample_cache.h"
#include "audio/sample_stream.h"
#include "audio/volume.h"
#include "audio/watched_output.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace sonoquill {

// Keeps a device stream closed while nothing sounds, and steps the buffer up
// once when the device underruns repeatedly.
//
// Threads: wake() and takeNote() belong to the UI thread; the guard's own
// thread polls the mixer ten times a second while the stream runs and sleeps
// while it is closed. Neither ever touches the audio thread's data: they only
// read the mixer's atomics, and the output's suspend() returns only once no
// pull runs.
class IdleGuard {
public:
    IdleGuard(VoiceMixer& mixer, AudioOutput& output, const PlayerOptions& options)
        : mixer_(mixer), output_(output), options_(options) {
        thread_ = std::thread([this] { run(); });
    }
    ~IdleGuard() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    // UI thread, after every command: a closed stream reopens at once. The
    // fence pairs with the one in run(): either this call sees the stream
    // suspended, or the guard sees the command and does not suspend. The
    // guard never holds the mutex while the output closes (which may wait on
    // a sound server that has stopped answering), so this never waits for it:
    // a command that arrives mid-close leaves a note, and the guard reopens
    // as soon as the close returns.
    void wake() {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!suspended_.load(std::memory_order_seq_cst)) return;
        std::lock_guard lock(mutex_);
        if (!suspended_.load(std::memory_order_seq_cst)) return;
        if (closing_) {
            reopenAfterClose_ = true;
            return;
        }
        resumeLocked();
        cv_.notify_all();
    }

    // The stream is closed (not merely about to close).
    bool suspended() const { return closed_.load(std::memory_order_acquire); }

    // UI thread: the line to log about a buffer step, once; empty otherwise.
    QString takeNote() {
        if (!noteReady_.load(std::memory_order_acquire)) return {};
        std::lock_guard lock(mutex_);
        noteReady_.store(false, std::memory_order_relaxed);
        return std::exchange(note_, QString());
    }

private:
    using Clock = std::chrono::steady_clock;

    void resumeLocked() {
        // The stream starts wherever the next sound is: fade the output in.
        mixer_.requestFadeIn();
        output_.resume();
        closed_.store(false, std::memory_order_release);
        suspended_.store(false, std::memory_order_seq_cst);
    }

    void checkUnderruns(Clock::time_point now) {
        if (stepped_ || output_.bufferFrames() >= options_.fallbackBufferFrames) return;
        const uint64_t count = output_.underruns();
        if (count - windowBase_ >= uint64_t(std::max(1, options_.underrunsBeforeFallback))) {
            const int before = output_.bufferFrames();
            stepped_ = true;
            mixer_.requestFadeIn();
            if (output_.setBufferFrames(options_.fallbackBufferFrames)) {
                note_ = QStringLiteral("Audio: the output underran %1 times with %2-frame buffers; using %3 frames")
                            .arg(count - windowBase_)
                            .arg(before)
                            .arg(output_.bufferFrames());
                noteReady_.store(true, std::memory_order_release);
            }
            return;
        }
        if (now - windowStart_ >= std::chrono::milliseconds(options_.underrunWindowMs)) {
            windowStart_ = now;
            windowBase_ = count;
        }
    }

    void run() {
        std::unique_lock lock(mutex_);
        bool canSuspend = options_.idleSuspendMs >= 0;
        auto idleSince = Clock::now();
        windowStart_ = idleSince;
        while (!quit_) {
            if (suspended_.load(std::memory_order_relaxed)) {
                cv_.wait(lock, [this] { return quit_ || !suspended_.load(std::memory_order_relaxed); });
                idleSince = Clock::now();
                windowStart_ = idleSince;
                windowBase_ = output_.underruns();
                continue;
            }
            cv_.wait_for(lock, std::chrono::milliseconds(100)); // woken early only to quit or resume
            if (quit_) break;
            const auto now = Clock::now();
            checkUnderruns(now);
            if (mixer_.activeVoices() != 0 || mixer_.commandsPending() || mixer_.tapHasSink()) {
                idleSince = now;
                continue;
            }
            if (!canSuspend || now - idleSince < std::chrono::milliseconds(options_.idleSuspendMs)) continue;
            suspended_.store(true, std::memory_order_seq_cst);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            closing_ = true;
            lock.unlock();
            const bool closed = output_.suspend();
            lock.lock();
            closing_ = false;
            const bool reopen = std::exchange(reopenAfterClose_, false);
            if (!closed) {
                suspended_.store(false, std::memory_order_seq_cst);
                canSuspend = false; // this output keeps pulling anyway
                continue;
            }
            // No pull runs now, so what the mixer shows is final: a command
            // that slipped in before wake() could see the flag, or that came
            // while the stream closed, reopens it at once.
            closed_.store(true, std::memory_order_release);
            if (reopen || mixer_.activeVoices() != 0 || mixer_.commandsPending() || mixer_.tapHasSink()) resumeLocked();
        }
    }

    VoiceMixer& mixer_;
    AudioOutput& output_;
    const PlayerOptions options_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool quit_ = false;
    bool closing_ = false;               // the guard is inside output_.suspend(), without the mutex
    bool reopenAfterClose_ = false;      // a command came meanwhile
    std::atomic<bool> suspended_{false}; // set before the stream closes (see wake())
    std::atomic<bool> closed_{false};
    // Guard thread only.
    bool stepped_ = false;
    Clock::time_point windowStart_;
    uint64_t windowBase_ = 0;
    // Guarded by mutex_.
    QString note_;
    std::atomic<bool> noteReady_{false};
    std::thread thread_;
};

// The UI-thread side of the player: the voice mixer, the command backlog and the
// book-keeping that keeps decoded data alive while any voice may still read it.
class PlayerCore {
public:
    PlayerCore(const VoiceMixerConfig& config, int64_t cacheBytes) : voiceMixer(config), cache(cacheBytes) {}

    VoiceMixer voiceMixer;
    // Everything below runs on the thread that created the player.
    OwnerThread owner;
    IdleGuard* guard = nullptr;      // device players: reopens a suspended stream on every command
    StreamReader* streams = nullptr; // fills the windows of samples that stream from disk
    SampleCache cache;
    // Decodes a file again after its data was let go (null when it no longer opens).
    std::function<SampleDataPtr(const QString& path)> reload;

    LogSink* log = nullptr;
    int64_t replacedByDecoder = 0;

    std::shared_ptr<PlayerSound> makeSound(std::weak_ptr<PlayerCore> self, const QString& name, const QString& path,
                                           SampleDataPtr data) {
        checks_.push_back(DecodeCheck{name, data});
        checkDecodes();
        const uint32_t id = ++lastSoundId_;
        std::shared_ptr<PlayerSound> sound(new PlayerSound(std::move(self), id, name, data));
        entries_[id] = Entry{std::move(data), 0, sound.get(), path, {}};
        cache.touch(id);
        trimCache(id);
        return sound;
    }

    void play(PlayerSound& s, bool looping) {
        Entry& e = entries_.at(s.id_);
        if (!e.data) {
            // Let go by the cache: decode it again (it plays from its first block).
            e.data = reload ? reload(e.path) : nullptr;
            s.data_ = e.data;
        }
        cache.touch(s.id_);
        trimCache(s.id_);
        if (!e.data) {
            s.playing_ = false; // the file has gone meanwhile: nothing to play
            return;
        }
        s.serial_ = ++lastSerial_;
        s.playing_ = true;
        ++e.voices;
        MixCommand c;
        c.kind = looping ? MixCommand::PlayLooping : MixCommand::Play;
        c.soundId = s.id_;
        c.serial = s.serial_;
        c.gain = gainForVolume(s.volume_);
        c.data = e.data.get();
        if (e.data->isStreamHead() && streams) {
            // A long file: this voice reads the head and a window of its own.
            SampleDataPtr window = streams->open(e.path, e.data, looping);
            c.data = window.get();
            e.windows.emplace(s.serial_, std::move(window));
        }
        c.group = s.group_;
        send(c);
    }

    void stop(PlayerSound& s) {
        s.playing_ = false;
        MixCommand c;
        c.kind = MixCommand::Stop;
        c.soundId = s.id_;
        send(c);
    }

    void setGain(PlayerSound& s) {
        MixCommand c;
        c.kind = MixCommand::SetGain;
        c.soundId = s.id_;
        c.gain = gainForVolume(s.volume_);
        send(c);
    }

    // The Sound object is gone: its voices fade out, and its data is released
    // here on the UI thread once the voice mixer has reported every voice ended.
    void forget(PlayerSound& s) {
        auto it = entries_.find(s.id_);
        if (it == entries_.end()) return;
        it->second.sound = nullptr;
        if (it->second.voices > 0) {
            stop(s);
        } else {
            if (it->second.data) it->second.data->abandon();
            cache.forget(it->first);
            entries_.erase(it);
        }
    }

    // Lets go of the decoded data of the samples used least recently and not
    // sounding, until the rest fits the budget. `keep` (just drawn) stays.
    void trimCache(uint32_t keep) {
        const auto victims = cache.victims(
            [this](uint32_t id) {
                auto it = entries_.find(id);
                return it == entries_.end() || !it->second.data ? int64_t(0) : SampleCache::bytesOf(*it->second.data);
            },
            [this](uint32_t id) {
                auto it = entries_.find(id);
                return it != entries_.end() && it->second.voices == 0;
            },
            keep);
        for (uint32_t id : victims) {
            Entry& e = entries_.at(id);
            e.data->abandon(); // a decode still running stops at its next block
            e.data.reset();
            if (e.sound) e.sound->data_.reset();
            ++evictions;
        }
    }
    int64_t evictions = 0;

    int64_t cachedBytes() const {
        int64_t total = 0;
        for (const auto& [id, e] : entries_) {
            if (e.data) total += SampleCache::bytesOf(*e.data);
            for (const auto& [serial, window] : e.windows) total += SampleCache::bytesOf(*window);
        }
        return total;
    }

    // Files whose decode has ended: say once what had to be repaired.
    void checkDecodes() {
        for (auto it = checks_.begin(); it != checks_.end();) {
            if (!it->data->finished()) {
                ++it;
                continue;
            }
            if (const int64_t n = it->data->replacedSamples()) {
                replacedByDecoder += n;
                if (log)
                    log->line(
                        QStringLiteral("Audio: %1: %2 non-finite samples replaced with silence").arg(it->name).arg(n));
            }
            it = checks_.erase(it);
        }
    }

    void pollReports() {
        if (!checks_.empty()) checkDecodes();
        MixReport r;
        while (voiceMixer.nextReport(r)) {
            auto it = entries_.find(r.soundId);
            if (it == entries_.end()) continue;
            Entry& e = it->second;
            --e.voices;
            if (auto w = e.windows.find(r.serial); w != e.windows.end()) {
                w->second->abandon(); // the reader stops filling it and lets it go
                e.windows.erase(w);
            }
            if (e.sound && e.sound->serial_ == r.serial) e.sound->playing_ = false;
            if (!e.sound && e.voices == 0) {
                if (e.data) e.data->abandon();
                cache.forget(it->first);
                entries_.erase(it);
            }
        }
        if (guard && log) {
            const QString note = guard->takeNote();
            if (!note.isEmpty()) log->line(note);
        }
    }

    void flushBacklog() {
        while (!backlog_.empty() && voiceMixer.send(backlog_.front())) backlog_.pop_front();
    }

private:
    struct Entry {
        SampleDataPtr data;
        int voices = 0;               // play commands sent minus end reports received
        PlayerSound* sound = nullptr; // null once the Sound object is gone
        QString path;                 // to decode it again after the cache let it go
        // Streamed files: the window of each voice, by serial, until its end report.
        std::unordered_map<uint32_t, SampleDataPtr> windows;
    };

    void send(const MixCommand& c) {
        // Reading reports first keeps the report ring from ever filling (see VoiceMixer).
        pollReports();
        flushBacklog();
        // A full command ring (the audio side stalled, or an offline player
        // not rendering) must not lose commands: they wait here, in order.
        if (!backlog_.empty() || !voiceMixer.send(c)) backlog_.push_back(c);
        if (guard) guard->wake();
    }

    struct DecodeCheck {
        QString name;
        SampleDataPtr data;
    };
    std::vector<DecodeCheck> checks_;
    std::unordered_map<uint32_t, Entry> entries_;
    std::deque<MixCommand> backlog_;
    uint32_t lastSoundId_ = 0;
    uint32_t lastSerial_ = 0;
};

// ---------------------------------------------------------------------------

PlayerSound::PlayerSound(std::weak_ptr<PlayerCore> core, uint32_t id, QString name, SampleDataPtr data)
    : core_(std::move(core)), id_(id), name_(std::move(name)), data_(std::move(data)) {}

PlayerSound::~PlayerSound() {
    if (auto core = core_.lock()) {
        core->owner.check("PlayerSound::~PlayerSound");
        core->forget(*this);
    }
}

void PlayerSound::play() {
    if (auto core = core_.lock()) {
        core->owner.check("PlayerSound::play");
        core->play(*this, false);
    }
}

void PlayerSound::playLooping() {
    if (auto core = core_.lock()) {
        core->owner.check("PlayerSound::playLooping");
        core->play(*this, true);
    }
}

void PlayerSound::stop() {
    if (auto core = core_.lock()) {
        core->owner.check("PlayerSound::stop");
        core->stop(*this);
    }
    playing_ = false;
}

bool PlayerSound::isPlaying() const {
    auto core = core_.lock();
    if (!core) return false;
    core->owner.check("PlayerSound::isPlaying");
    core->pollReports();
    return playing_;
}

void PlayerSound::setVolume(int volume) {
    volume_ = clampVolume(volume);
    if (auto core = core_.lock()) {
        core->owner.check("PlayerSound::setVolume");
        core->setGain(*this);
    }
}

// ---------------------------------------------------------------------------

SoundPlayer::SoundPlayer(const PlayerOptions& options, int sampleRate, std::unique_ptr<AudioOutput> output,
                         bool hasDevice)
    : options_(options), output_(std::move(output)), hasDevice_(hasDevice), log_(options.log) {
    VoiceMixerConfig config;
    config.sampleRate = sampleRate;
    config.maxVoices = options.maxVoices;
    core_ = std::make_shared<PlayerCore>(config, options.cacheBytes);
    tap_ = std::make_unique<MasterTap>(sampleRate, int64_t(std::max(0, options.keepSeconds)) * sampleRate);
    core_->voiceMixer.setMasterTap(tap_.get());
    pool_ = std::make_unique<DecodePool>(options.decodeThreads, sampleRate);
    streams_ = std::make_unique<StreamReader>(sampleRate, output_ != nullptr);
    core_->streams = streams_.get();
    core_->reload = [this](const QString& path) { return decode(path); };
    core_->log = options.log;
    if (output_) {
        core_->voiceMixer.requestFadeIn(); // like every later restart of the stream
        output_->start(&core_->voiceMixer);
        guard_ = std::make_unique<IdleGuard>(core_->voiceMixer, *output_, options_);
        core_->guard = guard_.get();
        tap_->setAttachHook([guard = guard_.get()] { guard->wake(); });
    }
}

SoundPlayer::~SoundPlayer() {
    core_->guard = nullptr;
    if (tap_) tap_->setAttachHook({});
    guard_.reset();
    output_.reset(); // no audio thread touches the voice mixer after this
    core_->streams = nullptr;
    streams_.reset();
    pool_.reset();
    core_.reset(); // Sounds still held elsewhere turn into silent handles
}

std::unique_ptr<SoundPlayer> SoundPlayer::createOffline(const PlayerOptions& options) {
    return std::unique_ptr<SoundPlayer>(new SoundPlayer(options, options.sampleRate, nullptr, false));
}

std::unique_ptr<SoundPlayer> SoundPlayer::createWithDevice(LogSink& log, const PlayerOptions& options) {
    // The device opens on a worker (see WatchedOutput): a hung sound server
    // costs the UI thread at most this wait, and the mixer runs on a silent
    // clock until a device answers. What the worker has to say later reaches
    // the log on the UI thread, and only while this player exists.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> token = alive;
    auto output =
        WatchedOutput::create(options.bufferFrames, 48000, kFirstOpenWaitMs, [token, &log](const QString& line) {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) return;
            QMetaObject::invokeMethod(
                app,
                [token, &log, line] {
                    if (token.lock()) log.line(line);
                },
                Qt::QueuedConnection);
        });
    const bool hasDevice = output->firstAnswered() && output->firstError().isEmpty();
    if (output->firstAnswered() && !hasDevice)
        log.line(QStringLiteral("Audio: no output device (%1); sounds play silently").arg(output->firstError()));
    else if (!output->firstAnswered())
        log.line(QStringLiteral("Audio: the sound server does not answer; sounds play silently until it does"));
    const int rate = output->sampleRate();
    PlayerOptions withLog = options;
    withLog.log = &log;
    std::unique_ptr<SoundPlayer> player(new SoundPlayer(withLog, rate, std::move(output), hasDevice));
    player->alive_ = std::move(alive);
    return player;
}

std::unique_ptr<SoundPlayer> SoundPlayer::createWithOutput(std::unique_ptr<AudioOutput> output, LogSink& log,
                                                           const PlayerOptions& options) {
    const int rate = output->sampleRate();
    PlayerOptions withLog = options;
    withLog.log = &log;
    return std::unique_ptr<SoundPlayer>(new SoundPlayer(withLog, rate, std::move(output), true));
}

SoundPtr SoundPlayer::open(const QString& path) {
    core_->owner.check("SoundPlayer::open");
    lastOpenError_.clear();
    SampleDataPtr data = decode(path, &lastOpenError_);
    if (!data) return nullptr;
    return core_->makeSound(core_, QFileInfo(path).fileName(), path, std::move(data));
}

SampleDataPtr SoundPlayer::decode(const QString& path, QString* why) {
    std::unique_ptr<ProbedFile> file = probeSoundFile(path, why);
    if (!file) return nullptr;
    QString cannot;
    if (!file->prepareConversion(sampleRate(), cannot)) {
        if (log_)
            log_->line(QStringLiteral("Audio: cannot convert %1 from %2 Hz to %3 Hz (%4); not playing it")
                           .arg(QFileInfo(path).fileName())
                           .arg(file->sampleRate())
                           .arg(sampleRate())
                           .arg(cannot));
        return nullptr;
    }
    auto data = std::make_shared<SampleData>();
    // Too long for its share of the budget: only the head is decoded, the
    // rest streams from disk while it plays.
    if (StreamReader::shouldStream(convertedLength(file->headerFrames(), file->sampleRate(), sampleRate()),
                                   options_.cacheBytes))
        data->keepHeadOnly(file->sampleRate());
    if (options_.synchronousDecode) {
        decodeSoundFile(*file, sampleRate(), *data);
    } else {
        pool_->submit(std::move(file), data);
    }
    return data;
}

int64_t SoundPlayer::cachedBytes() const { return core_->cachedBytes(); }
int64_t SoundPlayer::cacheEvictions() const { return core_->evictions; }

void SoundPlayer::render(float* interleavedStereo, int frames) {
    core_->owner.check("SoundPlayer::render");
    if (output_) return; // a device player is driven by its device
    core_->flushBacklog();
    // Windows of streamed samples are filled here, ahead of the voices,
    // rather than by a thread: the render never waits on a reader's luck.
    // A ring leads its voice by several blocks; longer calls go in pieces.
    constexpr int kPiece = int(SampleData::kBlockFrames) * 2;
    while (frames > 0) {
        const int n = std::min(frames, kPiece);
        streams_->fillAll();
        core_->voiceMixer.process(interleavedStereo, n);
        interleavedStereo += 2 * n;
        frames -= n;
    }
    core_->pollReports();
}

void SoundPlayer::waitUntilDecoded() {
    core_->owner.check("SoundPlayer::waitUntilDecoded");
    pool_->waitIdle();
}

void SoundPlayer::pollReports() {
    core_->owner.check("SoundPlayer::pollReports");
    core_->pollReports();
}

bool SoundPlayer::outputSuspended() const { return guard_ && guard_->suspended(); }
int SoundPlayer::outputBufferFrames() const { return output_ ? output_->bufferFrames() : 0; }
uint64_t SoundPlayer::outputUnderruns() const { return output_ ? output_->underruns() : 0; }
int SoundPlayer::sampleRate() const { return core_->voiceMixer.sampleRate(); }
int SoundPlayer::fadeFrames() const { return core_->voiceMixer.fadeFrames(); }
int SoundPlayer::glideFrames() const { return core_->voiceMixer.glideFrames(); }
uint64_t SoundPlayer::clippedSamples() const { return core_->voiceMixer.clippedSamples(); }
void SoundPlayer::takePeaks(float& left, float& right) { core_->voiceMixer.takePeaks(left, right); }
int SoundPlayer::activeVoices() const { return core_->voiceMixer.activeVoices(); }

void SoundPlayer::enableGroups(int groups, int maxFrames) {
    core_->owner.check("SoundPlayer::enableGroups");
    if (!output_) core_->voiceMixer.enableGroups(groups, maxFrames);
}
const float* SoundPlayer::groupOutput(int group) const { return core_->voiceMixer.groupOutput(group); }
void SoundPlayer::setLog(LogSink* log) {
    core_->owner.check("SoundPlayer::setLog");
    core_->log = log;
    log_ = log;
}

int64_t SoundPlayer::replacedSamples() {
    core_->owner.check("SoundPlayer::replacedSamples");
    core_->checkDecodes();
    return core_->replacedByDecoder + int64_t(core_->voiceMixer.nonFiniteSamples());
}

} // namespace sonoquill

#include "audio/sound_player.h"

#include "audio/audio_output.h"
#include "audio/decode_pool.h"
#include "audio/decoder.h"
#include "audio/master_tap.h"
#include "audio/owner_thread.h"
#include "audio/volume.h"
#include "platform/log.h"

#include <QFileInfo>
#include <algorithm>
#include <deque>
#include <unordered_map>

namespace sonoquill {

// The UI-thread side of the player: the voice mixer, the command backlog and the
// book-keeping that keeps decoded data alive while any voice may still read it.
class PlayerCore {
public:
    explicit PlayerCore(const VoiceMixerConfig& config) : voiceMixer(config) {}

    VoiceMixer voiceMixer;
    // Everything below runs on the thread that created the player.
    OwnerThread owner;

    std::shared_ptr<PlayerSound> makeSound(std::weak_ptr<PlayerCore> self, const QString& name, SampleDataPtr data) {
        const uint32_t id = ++lastSoundId_;
        std::shared_ptr<PlayerSound> sound(new PlayerSound(std::move(self), id, name, data));
        entries_[id] = Entry{std::move(data), 0, sound.get()};
        return sound;
    }

    void play(PlayerSound& s, bool looping) {
        s.serial_ = ++lastSerial_;
        s.playing_ = true;
        Entry& e = entries_.at(s.id_);
        ++e.voices;
        MixCommand c;
        c.kind = looping ? MixCommand::PlayLooping : MixCommand::Play;
        c.soundId = s.id_;
        c.serial = s.serial_;
        c.gain = gainForVolume(s.volume_);
        c.data = e.data.get();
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
            it->second.data->abandon();
            entries_.erase(it);
        }
    }

    void pollReports() {
        MixReport r;
        while (voiceMixer.nextReport(r)) {
            auto it = entries_.find(r.soundId);
            if (it == entries_.end()) continue;
            Entry& e = it->second;
            --e.voices;
            if (e.sound && e.sound->serial_ == r.serial) e.sound->playing_ = false;
            if (!e.sound && e.voices == 0) {
                e.data->abandon();
                entries_.erase(it);
            }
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
    };

    void send(const MixCommand& c) {
        // Reading reports first keeps the report ring from ever filling (see VoiceMixer).
        pollReports();
        flushBacklog();
        // A full command ring (the audio side stalled, or an offline player
        // not rendering) must not lose commands: they wait here, in order.
        if (!backlog_.empty() || !voiceMixer.send(c)) backlog_.push_back(c);
    }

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
    core_ = std::make_shared<PlayerCore>(config);
    tap_ = std::make_unique<MasterTap>(sampleRate, int64_t(std::max(0, options.keepSeconds)) * sampleRate);
    core_->voiceMixer.setMasterTap(tap_.get());
    pool_ = std::make_unique<DecodePool>(options.decodeThreads, sampleRate);
    if (output_) output_->start(&core_->voiceMixer);
}

SoundPlayer::~SoundPlayer() {
    output_.reset(); // no audio thread touches the voice mixer after this
    pool_.reset();
    core_.reset(); // Sounds still held elsewhere turn into silent handles
}

std::unique_ptr<SoundPlayer> SoundPlayer::createOffline(const PlayerOptions& options) {
    return std::unique_ptr<SoundPlayer>(new SoundPlayer(options, options.sampleRate, nullptr, false));
}

std::unique_ptr<SoundPlayer> SoundPlayer::createWithDevice(LogSink& log, const PlayerOptions& options) {
    QString error;
    std::unique_ptr<AudioOutput> output = SdlOutput::open(options.bufferFrames, error);
    const bool hasDevice = output != nullptr;
    if (!output) {
        log.line(QStringLiteral("Audio: no output device (%1); sounds play silently").arg(error));
        output = std::make_unique<SilentOutput>(options.sampleRate, options.bufferFrames);
    }
    const int rate = output->sampleRate();
    PlayerOptions withLog = options;
    withLog.log = &log;
    return std::unique_ptr<SoundPlayer>(new SoundPlayer(withLog, rate, std::move(output), hasDevice));
}

SoundPtr SoundPlayer::open(const QString& path) {
    core_->owner.check("SoundPlayer::open");
    std::unique_ptr<ProbedFile> file = probeSoundFile(path);
    if (!file) return nullptr;
    QString why;
    if (!file->prepareConversion(sampleRate(), why)) {
        if (log_)
            log_->line(QStringLiteral("Audio: cannot convert %1 from %2 Hz to %3 Hz (%4); not playing it")
                           .arg(QFileInfo(path).fileName())
                           .arg(file->sampleRate())
                           .arg(sampleRate())
                           .arg(why));
        return nullptr;
    }
    auto data = std::make_shared<SampleData>();
    if (options_.synchronousDecode) {
        decodeSoundFile(*file, sampleRate(), *data);
    } else {
        pool_->submit(std::move(file), data);
    }
    return core_->makeSound(core_, QFileInfo(path).fileName(), std::move(data));
}

void SoundPlayer::render(float* interleavedStereo, int frames) {
    core_->owner.check("SoundPlayer::render");
    if (output_) return; // a device player is driven by its device
    core_->flushBacklog();
    core_->voiceMixer.process(interleavedStereo, frames);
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

} // namespace sonoquill

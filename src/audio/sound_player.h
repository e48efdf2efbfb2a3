#pragma once
// The sound player: opens files into Sounds and mixes them, either in real
// time on the audio device or offline on demand (same VoiceMixer, same code path).
//
// Threads (legend: docs/architecture.md): "UI thread" is the thread that created the player; debug builds
// stop when one of its UI-thread methods (or a method of a Sound it handed
// out) is called from any other thread. The VoiceMixer runs on the audio
// thread (or inside render()); files decode on the decode pool's workers.
#include "audio/voice_mixer.h"
#include "platform/sound.h"

#include <memory>

namespace sonoquill {

class LogSink;
class AudioOutput;
class DecodePool;
class PlayerCore;
class MasterTap;
class IdleGuard;
class StreamReader;

struct PlayerOptions {
    int sampleRate = 44100;          // offline players; a device player uses the device's rate
    int bufferFrames = 256;          // device buffer; a device that underruns repeatedly steps up to this...
    int fallbackBufferFrames = 512;  // ...size, once
    int underrunsBeforeFallback = 8; // underruns within underrunWindowMs that trigger the step
    int underrunWindowMs = 10000;
    // A device player closes its stream after this long with no voice and no
    // command, so the sound server idles; the next command reopens it (about
    // a millisecond) and the output fades in. Negative: never.
    int idleSuspendMs = 1500;
    int maxVoices = 128;
    int decodeThreads = 2; // a new file never waits for a free worker behind one long decode
    // Decode the whole file inside open(): renders then never depend on how
    // fast a worker thread happened to be (offline, bit-identical output).
    bool synchronousDecode = false;
    // Budget for decoded samples; beyond it, samples not sounding are let go
    // least recently used first and decoded again at their next play. A file
    // longer than a share of it streams from disk (see StreamReader).
    int64_t cacheBytes = int64_t(512) << 20;
    // Where the player writes why it refused a file (none: it refuses silently).
    // A device player writes to the log it was created with.
    LogSink* log = nullptr;
    // How many seconds of the master output the tap keeps in memory (0: none).
    int keepSeconds = 0;
};

// The Sound handed out by SoundPlayer. Tests and tools may look at its data.
class PlayerSound : public Sound {
public:
    // UI thread, all of them (see Sound).
    ~PlayerSound() override;
    void play() override;
    void playLooping() override;
    void stop() override;
    bool isPlaying() const override;
    void setVolume(int volume) override;
    int volume() const override { return volume_; }
    QString name() const override { return name_; }

    // UI thread: the decoded data (its reader side, see SampleData), while
    // the sound holds some: the cache may let it go between plays.
    const SampleData& data() const { return *data_; }
    // UI thread: the mix group its next voices also sum into (stems of an offline render).
    void setMixGroup(int group) { group_ = uint8_t(group); }
    bool holdsData() const { return data_ != nullptr; }

private:
    friend class PlayerCore;
    PlayerSound(std::weak_ptr<PlayerCore> core, uint32_t id, QString name, SampleDataPtr data);

    std::weak_ptr<PlayerCore> core_;
    uint32_t id_;
    QString name_;
    SampleDataPtr data_;
    int volume_ = 100; // the loader's default
    bool playing_ = false;
    uint32_t serial_ = 0; // of the voice that decides isPlaying
    uint8_t group_ = 0;
};

class SoundPlayer : public SoundOpener {
public:
    // UI thread (it becomes the player's UI thread): renders only when render() is called.
    static std::unique_ptr<SoundPlayer> createOffline(const PlayerOptions& options = {});
    // UI thread (it becomes the player's UI thread): plays on SDL's default
    // output device, opened on a worker thread (the UI waits at most
    // kFirstOpenWaitMs for it). Without one it keeps going silently at
    // real-time pace and writes one line to `log` saying so; a lost device is
    // reopened by itself (see WatchedOutput).
    static constexpr int kFirstOpenWaitMs = 500;
    static std::unique_ptr<SoundPlayer> createWithDevice(LogSink& log, const PlayerOptions& options = {});
    // UI thread: stops the audio thread first, then the decode workers.
    ~SoundPlayer() override;

    // UI thread (see SoundOpener). Also nullptr, with a line in the log, when
    // the file's rate cannot be converted to the player's.
    SoundPtr open(const QString& path) override;
    QString lastOpenError() const override { return lastOpenError_; }

    // Where the player says what it had to repair (non-finite samples
    // replaced with silence, once per file). A device player writes to the
    // log it was made with; null keeps quiet. UI thread.
    void setLog(LogSink* log);
    // Non-finite samples replaced so far: by the decoder in every file opened,
    // plus any the master stage still caught. UI thread.
    int64_t replacedSamples();

    // UI thread, offline players only: the next `frames` frames, interleaved
    // stereo. The mix runs right here, so this thread is also the audio thread.
    void render(float* interleavedStereo, int frames);
    // UI thread: blocks until every opened file is fully decoded.
    void waitUntilDecoded();
    // UI thread: reads the voice mixer's reports (voices ended) and releases the
    // data of dropped Sounds whose last voice has gone. Every Sound call and
    // render() already does this; a UI timer may call it to free memory sooner.
    void pollReports();

    // Any thread: fixed at creation.
    int sampleRate() const;
    bool isOffline() const { return !output_; }
    bool hasDevice() const { return hasDevice_; }
    int fadeFrames() const;
    int glideFrames() const;
    // Any thread (the meters): samples clamped on the master bus so far.
    uint64_t clippedSamples() const;
    // Any thread (the meters): master bus peaks since the last call.
    void takePeaks(float& left, float& right);
    // Any thread: voices the voice mixer still runs, fading ones included, as of
    // its last buffer (a statistic, not a substitute for isPlaying()).
    int activeVoices() const;
    // Any thread: the master output as the device gets it, its history and
    // capture (each method of MasterTap says its thread).
    MasterTap& masterTap() { return *tap_; }
    // UI thread, offline players only, before rendering: `groups` stem buffers
    // beside the mix (see VoiceMixer::enableGroups); read them after each render().
    void enableGroups(int groups, int maxFrames);
    const float* groupOutput(int group) const;
    // Any thread: device players close the stream for lack of anything to play.
    bool outputSuspended() const;
    // Any thread: the output's buffer size now (frames) and the underruns it counted.
    int outputBufferFrames() const;
    uint64_t outputUnderruns() const;

    // UI thread. Tests and tools: a player on any output (it must pull in real time or
    // be driven by the caller); `log` must outlive the player.
    static std::unique_ptr<SoundPlayer> createWithOutput(std::unique_ptr<AudioOutput> output, LogSink& log,
                                                         const PlayerOptions& options = {});
    // Decoded data held now, and how often the cache has let a sample go.
    int64_t cachedBytes() const;
    int64_t cacheEvictions() const;

private:
    SoundPlayer(const PlayerOptions& options, int sampleRate, std::unique_ptr<AudioOutput> output, bool hasDevice);
    // Probes and decodes (at once, or on the pool); null when it does not open.
    SampleDataPtr decode(const QString& path, QString* why = nullptr);

    PlayerOptions options_;
    std::unique_ptr<MasterTap> tap_; // outlives the output that feeds it
    std::shared_ptr<PlayerCore> core_;
    std::unique_ptr<DecodePool> pool_;
    std::unique_ptr<StreamReader> streams_;
    std::unique_ptr<AudioOutput> output_;
    std::unique_ptr<IdleGuard> guard_;
    bool hasDevice_ = false;
    QString lastOpenError_;
    std::shared_ptr<int> alive_; // lets late device messages know the player is gone
    LogSink* log_ = nullptr;
};

} // namespace sonoquill

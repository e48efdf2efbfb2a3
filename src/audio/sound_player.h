#pragma once
// The sound player: opens files into Sounds and mixes them, either in real
// time on the audio device or offline on demand (same mixer, same code path).
//
// Threads: open(), the Sound methods, render() and the meter getters belong to
// the UI thread. The mixer runs on the audio thread (or inside render()); file
// decoding runs on worker threads.
#include "audio/sound.h"
#include "audio/voice_mixer.h"

#include <memory>

namespace sonoquill {

class LogSink;
class AudioOutput;
class DecodePool;
class PlayerCore;
class IdleGuard;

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
};

// The Sound handed out by SoundPlayer. Tests and tools may look at its data.
class PlayerSound : public Sound {
public:
    ~PlayerSound() override;
    void play() override;
    void playLooping() override;
    void stop() override;
    bool isPlaying() const override;
    void setVolume(int volume) override;
    int volume() const override { return volume_; }
    QString name() const override { return name_; }

    const SampleData& data() const { return *data_; }

private:
    friend class PlayerCore;
    class IdleGuard;
    PlayerSound(std::weak_ptr<PlayerCore> core, uint32_t id, QString name, SampleDataPtr data);

    std::weak_ptr<PlayerCore> core_;
    uint32_t id_;
    QString name_;
    SampleDataPtr data_;
    int volume_ = 100; // the loader's default
    bool playing_ = false;
    uint32_t serial_ = 0; // of the voice that decides isPlaying
};

class SoundPlayer : public SoundOpener {
public:
    // Renders only when render() is called.
    static std::unique_ptr<SoundPlayer> createOffline(const PlayerOptions& options = {});
    // Plays on SDL's default output device. Without one it keeps going
    // silently at real-time pace and writes one line to `log` saying so.
    static std::unique_ptr<SoundPlayer> createWithDevice(LogSink& log, const PlayerOptions& options = {});
    ~SoundPlayer() override;

    SoundPtr open(const QString& path) override;

    // Offline players only: the next `frames` frames, interleaved stereo.
    void render(float* interleavedStereo, int frames);
    // Blocks until every opened file is fully decoded.
    void waitUntilDecoded();
    // Reads the mixer's reports (voices ended) and releases the data of
    // dropped Sounds whose last voice has gone. Every Sound call and render()
    // already does this; a UI timer may call it to free memory sooner.
    void pollReports();

    int sampleRate() const;
    bool isOffline() const { return !output_; }
    bool hasDevice() const { return hasDevice_; }
    int fadeFrames() const;
    int glideFrames() const;
    // Master bus meters (UI thread).
    uint64_t clippedSamples() const;
    void takePeaks(float& left, float& right);
    // Voices the mixer still runs, fading ones included.
    int activeVoices() const;
    // Device players: the stream is closed for lack of anything to play.
    bool outputSuspended() const;
    // The output's buffer size now (frames) and the underruns it counted.
    int outputBufferFrames() const;
    uint64_t outputUnderruns() const;

    // Tests and tools: a player on any output (it must pull in real time or
    // be driven by the caller); `log` must outlive the player.
    static std::unique_ptr<SoundPlayer> createWithOutput(std::unique_ptr<AudioOutput> output, LogSink& log,
                                                         const PlayerOptions& options = {});

private:
    SoundPlayer(const PlayerOptions& options, int sampleRate, std::unique_ptr<AudioOutput> output, bool hasDevice,
                LogSink* log = nullptr);

    PlayerOptions options_;
    std::shared_ptr<PlayerCore> core_;
    std::unique_ptr<DecodePool> pool_;
    std::unique_ptr<AudioOutput> output_;
    std::unique_ptr<IdleGuard> guard_;
    LogSink* log_ = nullptr;
    bool hasDevice_ = false;
};

} // namespace sonoquill

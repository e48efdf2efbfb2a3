#pragma once
// What drives the VoiceMixer in real time: the SDL2 default output device, or —
// when there is no device at all — a silent thread that pulls buffers at the
// same pace, so sounds still start, run their length and end.
//
// Threads: an output is created, started and destroyed on the player's UI
// thread. Once started, its audio thread (SDL's callback thread or the silent
// output's own thread) is the only caller of VoiceMixer::process().
#include <QString>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace sonoquill {

class VoiceMixer;

class AudioOutput {
public:
    // UI thread: returns only when the audio thread no longer runs.
    virtual ~AudioOutput() = default;
    // Any thread: the rate the device runs at, fixed once opened.
    virtual int sampleRate() const = 0;
    // Any thread: the buffer size the device granted (it may step up once).
    virtual int bufferFrames() const = 0;
    // UI thread, once: starts pulling audio from `mixer` (which must outlive this output).
    virtual void start(VoiceMixer* mixer) = 0;

    // Idle handling (any thread but the audio thread; the player serialises
    // the calls). suspend() stops pulling so that nothing streams while
    // nothing sounds; when it returns, no pull is running or will run until
    // resume(). False when this output cannot stop (it keeps pulling).
    virtual bool suspend() { return false; }
    virtual void resume() {}
    // Pulls that came later than the audio already queued could cover.
    virtual uint64_t underruns() const { return 0; }
    // Reopens with `frames`-frame buffers (same rate); false when it cannot.
    virtual bool setBufferFrames(int) { return false; }
};

class SdlOutput : public AudioOutput {
public:
    // UI thread: nullptr (with `error` set) when SDL has no usable output device.
    static std::unique_ptr<SdlOutput> open(int bufferFrames, QString& error);
    ~SdlOutput() override;
    int sampleRate() const override { return rate_; }
    int bufferFrames() const override { return frames_.load(std::memory_order_relaxed); }
    void start(VoiceMixer* mixer) override;
    // Closes the stream: SDL2 keeps feeding a paused device silence, so only
    // a closed stream lets the sound server idle. Reopening takes about a
    // millisecond.
    bool suspend() override;
    void resume() override;
    uint64_t underruns() const override { return underruns_.load(std::memory_order_relaxed); }
    bool setBufferFrames(int frames) override;

private:
    SdlOutput() = default;
    // Opens the default device; `allowRateChange` only for the first open,
    // later opens keep the rate the mixer runs at.
    bool openStream(int frames, bool allowRateChange, QString& error);
    void closeStream();
    // Audio thread (SDL's): never locks, allocates or logs.
    static void callback(void* self, unsigned char* stream, int len) noexcept;
    unsigned device_ = 0;
    int rate_ = 0;
    std::atomic<int> frames_{0}; // read by any thread, written by whoever (re)opens
    std::atomic<VoiceMixer*> mixer_{nullptr};
    // Audio thread: when the previous pull began (ns, monotonic) and how many
    // pulls this stream has made, up to kSettlingPulls.
    static constexpr int kSettlingPulls = 8;
    int64_t lastPullNs_ = 0;
    int pullsSinceOpen_ = 0;
    int64_t periodNs_ = 0;
    std::atomic<uint64_t> underruns_{0};
};

class SilentOutput : public AudioOutput {
public:
    // UI thread: allocates the scratch buffer its audio thread mixes into.
    SilentOutput(int sampleRate, int bufferFrames);
    ~SilentOutput() override;
    int sampleRate() const override { return rate_; }
    int bufferFrames() const override { return frames_; }
    void start(VoiceMixer* mixer) override;

private:
    int rate_;
    int frames_;
    std::vector<float> scratch_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

} // namespace sonoquill

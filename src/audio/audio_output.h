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
    // UI thread, once: starts pulling audio from `mixer` (which must outlive this output).
    virtual void start(VoiceMixer* mixer) = 0;
};

class SdlOutput : public AudioOutput {
public:
    // UI thread: nullptr (with `error` set) when SDL has no usable output device.
    static std::unique_ptr<SdlOutput> open(int bufferFrames, QString& error);
    ~SdlOutput() override;
    int sampleRate() const override { return rate_; }
    void start(VoiceMixer* mixer) override;

private:
    SdlOutput() = default;
    // Audio thread (SDL's): never locks, allocates or logs.
    static void callback(void* self, unsigned char* stream, int len) noexcept;
    unsigned device_ = 0;
    int rate_ = 0;
    std::atomic<VoiceMixer*> mixer_{nullptr};
};

class SilentOutput : public AudioOutput {
public:
    // UI thread: allocates the scratch buffer its audio thread mixes into.
    SilentOutput(int sampleRate, int bufferFrames);
    ~SilentOutput() override;
    int sampleRate() const override { return rate_; }
    void start(VoiceMixer* mixer) override;

private:
    int rate_;
    int frames_;
    std::vector<float> scratch_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

} // namespace sonoquill

#pragma once
// What drives the mixer in real time: the SDL2 default output device, or —
// when there is no device at all — a silent thread that pulls buffers at the
// same pace, so sounds still start, run their length and end.
#include <QString>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace sonoquill {

class VoiceMixer;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual int sampleRate() const = 0;
    virtual int bufferFrames() const = 0;
    // Starts pulling audio from `mixer` (which must outlive this output).
    virtual void start(VoiceMixer* mixer) = 0;
};

class SdlOutput : public AudioOutput {
public:
    // nullptr (with `error` set) when SDL has no usable output device.
    static std::unique_ptr<SdlOutput> open(int bufferFrames, QString& error);
    ~SdlOutput() override;
    int sampleRate() const override { return rate_; }
    int bufferFrames() const override { return frames_; }
    void start(VoiceMixer* mixer) override;

private:
    SdlOutput() = default;
    static void callback(void* self, unsigned char* stream, int len);
    unsigned device_ = 0;
    int rate_ = 0;
    int frames_ = 0;
    std::atomic<VoiceMixer*> mixer_{nullptr};
};

class SilentOutput : public AudioOutput {
public:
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

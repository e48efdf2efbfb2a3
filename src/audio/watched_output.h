#pragma once
// The output device, kept alive by a worker thread.
//
// Nothing here that can wait on the sound server runs on the UI thread: SDL's
// audio start-up, the first open and every reopen happen on the worker. The
// mixer is driven by whichever of two clocks holds the drive:
//   - the device's callback, while the device plays;
//   - a silent clock thread at the same pace otherwise (no device yet, a hung
//     sound server, a lost device), so the composer's sounds still start, run
//     their length and end, and no voice is left hanging.
// The worker notices a lost device (sound server restarted, USB or Bluetooth
// device gone), says so once, hands the drive to the silent clock and opens
// the default device again, every 2 s at first and less often while none is
// found (device_retry.h; a device the system reports as added is tried at
// once); it also follows a change of the
// default device (asking the sound server, see default_output.h). The
// hand-over is one atomic compare-and-swap on each side: the audio threads
// never lock, and never run the mixer at the same time.
//
// The device's callback counts underruns; the player steps the buffer up
// once after repeated ones (setBufferFrames), and the worker reopens the
// stream with the larger size.
//
// Threads (legend: docs/architecture.md): create(), start() and the destructor
// belong to the UI thread; sampleRate(), bufferFrames(), underruns() and
// hasDevice() may be asked from any thread; suspend(), resume() and
// setBufferFrames() from any thread but the audio threads (the player's idle
// guard calls them); the rest is the worker's and the audio threads'.
#include "audio/audio_output.h"
#include "audio/device_retry.h"

#include <QString>
#include <functional>
#include <memory>

namespace sonoquill {

class WatchedOutput : public AudioOutput {
public:
    using Log = std::function<void(const QString&)>;
    static constexpr int kRetryMs = 2000;
    // The largest buffer the stream takes (frames).
    static constexpr int kLargestFrames = 8192;

    // Starts the worker and waits at most `waitMs` for the first open: when
    // it answers in time the mixer runs at the device's own rate (nothing
    // resamples after us), otherwise at `fallbackRate` and the device,
    // whenever it opens, converts. `log` is called on the worker thread.
    // `retry`: when a missing device is looked for again.
    static std::unique_ptr<WatchedOutput> create(int bufferFrames, int fallbackRate, int waitMs, Log log,
                                                 DeviceRetry::Timing retry = {});
    ~WatchedOutput() override;

    int sampleRate() const override;
    int bufferFrames() const override;
    uint64_t underruns() const override;
    // Reopens the stream with `frames`-frame buffers on the worker and waits
    // for it (at most a second); false when the worker did not answer.
    bool setBufferFrames(int frames) override;
    void start(VoiceMixer* mixer) override;
    // Any thread but the worker: close the stream while nothing sounds (waits
    // for the worker, at most a second) and open it again (returns at once;
    // commands wait in the mixer's ring until the device pulls).
    bool suspend() override;
    void resume() override;

    // True while a device plays the mixer.
    bool hasDevice() const;
    // Tries to open a device after the first one.
    int deviceTries() const;
    // Whether the first open answered within the wait, and why it failed if it did.
    bool firstAnswered() const { return firstAnswered_; }
    QString firstError() const { return firstError_; }

    struct Shared;

private:
    WatchedOutput() = default;
    std::shared_ptr<Shared> s_;
    bool firstAnswered_ = false;
    QString firstError_;
};

} // namespace sonoquill

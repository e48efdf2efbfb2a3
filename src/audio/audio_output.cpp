/*
 * Two ways to drive the VoiceMixer. SdlOutput opens the default device for float stereo at the
 * device's own rate, and SDL's callback thread pulls each buffer from the mixer. SilentOutput has
 * no device: its own thread calls the mixer once per buffer period, with the output discarded into
 * a scratch buffer.
 */
#include "audio/audio_output.h"

#include "audio/voice_mixer.h"

#include <SDL.h>
#include <chrono>
#include <cstring>

namespace sonoquill {

// On failure `error` holds SDL's message and the result is null.
std::unique_ptr<SdlOutput> SdlOutput::open(int bufferFrames, QString& error) {
    // Audio only: SDL's video subsystem would fight Qt for the display.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = QString::fromUtf8(SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<SdlOutput> out(new SdlOutput);

    // Ask for the device's own rate so nothing resamples after our voice mixer.
    int preferredRate = 48000;
    SDL_AudioSpec deviceSpec{};
    char* deviceName = nullptr;
    // If the default device cannot be queried, 48000 Hz is requested.
    if (SDL_GetDefaultAudioInfo(&deviceName, &deviceSpec, 0) == 0 && deviceSpec.freq > 0)
        preferredRate = deviceSpec.freq;
    SDL_free(deviceName);

    SDL_AudioSpec want{};
    want.freq = preferredRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = Uint16(bufferFrames);
    want.callback = &SdlOutput::callback;
    want.userdata = out.get();
    SDL_AudioSpec have{};
    // Only a frequency change is allowed, so SDL may grant another rate; rate_ takes what was
    // granted, while format and channels stay as requested.
    out->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (out->device_ == 0) {
        error = QString::fromUtf8(SDL_GetError());
        // Balances the SDL_InitSubSystem call above when the device does not open.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    out->rate_ = have.freq;
    return out;
}

SdlOutput::~SdlOutput() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_); // waits for a running callback to return
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlOutput::start(VoiceMixer* mixer) {
    // The release store pairs with the acquire load in callback(), so the mixer's setup is visible
    // before the first pull. Until this call the device is paused.
    mixer_.store(mixer, std::memory_order_release);
    SDL_PauseAudioDevice(device_, 0);
}

void SdlOutput::callback(void* self, unsigned char* stream, int len) noexcept {
    auto* out = static_cast<SdlOutput*>(self);
    VoiceMixer* mixer = out->mixer_.load(std::memory_order_acquire);
    // A frame is two floats (8 bytes), so for example 4096 bytes give 512 frames.
    const int frames = len / int(2 * sizeof(float));
    if (mixer) {
        mixer->process(reinterpret_cast<float*>(stream), frames);
    } else {
        std::memset(stream, 0, size_t(len));
    }
}

SilentOutput::SilentOutput(int sampleRate, int bufferFrames)
    : rate_(sampleRate), frames_(bufferFrames), scratch_(size_t(bufferFrames) * 2) {}

SilentOutput::~SilentOutput() {
    // The flag is checked once per loop, so join() can wait up to one period.
    quit_.store(true);
    if (thread_.joinable()) thread_.join();
}

void SilentOutput::start(VoiceMixer* mixer) {
    thread_ = std::thread([this, mixer]() noexcept {
        using clock = std::chrono::steady_clock;
        // One buffer's duration, for example 512 frames at 48000 Hz ≈ 10.67 ms.
        const auto period =
            std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(double(frames_) / rate_));
        auto next = clock::now();
        while (!quit_.load(std::memory_order_relaxed)) {
            mixer->process(scratch_.data(), frames_);
            // The deadline advances from the previous one, not from the present time, so
            // processing time does not accumulate as drift.
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
}

} // namespace sonoquill

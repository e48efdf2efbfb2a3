#include "audio/audio_output.h"

#include "audio/voice_mixer.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace sonoquill {

namespace {

int64_t monotonicNs() noexcept {
    // clock_gettime on the monotonic clock is a vDSO read: no lock, no system call.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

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
    if (SDL_GetDefaultAudioInfo(&deviceName, &deviceSpec, 0) == 0 && deviceSpec.freq > 0)
        preferredRate = deviceSpec.freq;
    SDL_free(deviceName);
    out->rate_ = preferredRate;
    if (!out->openStream(bufferFrames, true, error)) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return out;
}

bool SdlOutput::openStream(int frames, bool allowRateChange, QString& error) {
    SDL_AudioSpec want{};
    want.freq = rate_;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = Uint16(frames);
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // Without the rate-change flag SDL converts, should the device's rate have changed meanwhile.
    const unsigned device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowRateChange ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE : 0);
    if (device == 0) {
        error = QString::fromUtf8(SDL_GetError());
        return false;
    }
    rate_ = have.freq;
    frames_ = have.samples; // what the device granted
    periodNs_ = int64_t(frames_) * 1000000000 / std::max(1, rate_);
    pullsSinceOpen_ = 0; // the audio thread is not running yet
    device_ = device;
    if (mixer_.load(std::memory_order_acquire)) SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlOutput::closeStream() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_); // waits for a running callback to return
    device_ = 0;
}

SdlOutput::~SdlOutput() {
    if (device_ != 0) closeStream();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::start(VoiceMixer* mixer) {
    mixer_.store(mixer, std::memory_order_release);
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

bool SdlOutput::suspend() {
    closeStream();
    return true;
}

void SdlOutput::resume() {
    if (device_ != 0) return;
    QString error;
    // Should the device have gone meanwhile, the player stays silent until it reopens.
    openStream(frames_, false, error);
}

bool SdlOutput::setBufferFrames(int frames) {
    const bool wasOpen = device_ != 0;
    closeStream();
    const int before = frames_;
    frames_ = frames;
    if (!wasOpen) return true;
    QString error;
    if (openStream(frames, false, error)) return true;
    frames_ = before;
    return openStream(before, false, error);
}

void SdlOutput::callback(void* self, unsigned char* stream, int len) noexcept {
    auto* out = static_cast<SdlOutput*>(self);
    // An underrun: this pull began later than the buffer before it plus the
    // one queued behind it could cover, so the device ran dry meanwhile.
    // The first pulls of a fresh stream come as the server fills its buffer,
    // at no steady pace, so they are not judged.
    const int64_t now = monotonicNs();
    if (out->pullsSinceOpen_ >= kSettlingPulls && now - out->lastPullNs_ > 2 * out->periodNs_ + out->periodNs_ / 2)
        out->underruns_.fetch_add(1, std::memory_order_relaxed);
    out->lastPullNs_ = now;
    if (out->pullsSinceOpen_ < kSettlingPulls) ++out->pullsSinceOpen_;

    VoiceMixer* mixer = out->mixer_.load(std::memory_order_acquire);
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
    quit_.store(true);
    if (thread_.joinable()) thread_.join();
}

void SilentOutput::start(VoiceMixer* mixer) {
    thread_ = std::thread([this, mixer]() noexcept {
        using clock = std::chrono::steady_clock;
        const auto period =
            std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(double(frames_) / rate_));
        auto next = clock::now();
        while (!quit_.load(std::memory_order_relaxed)) {
            mixer->process(scratch_.data(), frames_);
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
}

} // namespace sonoquill

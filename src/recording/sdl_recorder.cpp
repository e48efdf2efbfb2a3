#include "recording/sdl_recorder.h"

#include "platform/log.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace sonoquill {

float peakToDbfs(int peak) noexcept {
    if (peak <= 0) return -160.0f;
    const double db = 20.0 * std::log10(double(peak) / 32768.0);
    return float(std::clamp(db, -160.0, 0.0));
}

std::unique_ptr<OsRecorder> SdlRecorder::create(LogSink* log) { return std::make_unique<SdlRecorder>(log); }

SdlRecorder::SdlRecorder(LogSink* log) : log_(log) {}

SdlRecorder::~SdlRecorder() {
    closeDevice();
    writer_.finish();
}

bool SdlRecorder::init(const QString& path, const RecorderSettings& s, QString* error) {
    const bool supported = s.formatId == kLinearPcmFormatId && s.sampleRate == 44100.0 && s.channels == 2 &&
                           s.bitDepth == 16 && !s.isFloat && !s.isBigEndian;
    if (!supported) {
        if (error) *error = "unsupported recording settings";
        return false;
    }
    QString why;
    if (!writer_.create(path, &why)) {
        if (error) *error = why;
        return false;
    }
    initialised_ = true;
    return true;
}

bool SdlRecorder::prepareToRecord() {
    if (!initialised_) return false;
    if (device_ != 0) return true;
    if (!sdlUp_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        sdlUp_ = true;
    }
    SDL_AudioSpec want{};
    want.freq = WavCaptureWriter::kSampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = WavCaptureWriter::kChannels;
    want.samples = 1024;
    want.callback = &SdlRecorder::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts the device's own format to ours.
    device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    return device_ != 0;
}

bool SdlRecorder::record() {
    if (!prepareToRecord()) return false;
    if (recording_) return true;
    endCause_ = RecordingEnd::None;
    endReported_ = false;
    if (!writer_.start()) return false;
    loudnessLogged_ = false;
    recording_ = true;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlRecorder::callback(void* self, unsigned char* stream, int len) noexcept {
    auto* me = static_cast<SdlRecorder*>(self);
    const int frames = len / int(sizeof(int16_t) * WavCaptureWriter::kChannels);
    me->writer_.push(reinterpret_cast<const int16_t*>(stream), frames);
}

void SdlRecorder::closeDevice() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_); // returns after a running callback has finished
        device_ = 0;
    }
    // Hold SDL's audio only while recording: the output's worker can then
    // bring it down and up again to reach a restarted sound server.
    if (sdlUp_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlUp_ = false;
    }
}

void SdlRecorder::stop() {
    closeDevice();
    writer_.finish();
    logLoudness();
    recording_ = false;
    reportEndIfAny();
}

void SdlRecorder::logLoudness() {
    if (loudnessLogged_) return;
    loudnessLogged_ = true;
    if (log_)
        log_->line("REC: finished, " + QString::number(writer_.framesWritten()) + " frames, loudness " +
                   loudnessText(writer_.loudness()));
}

void SdlRecorder::reportEndIfAny() {
    if (endReported_ || !writer_.failed()) return;
    endReported_ = true;
    if (log_) log_->line("REC: recording ended: " + writer_.error());
}

bool SdlRecorder::isRecording() {
    if (recording_ && !writer_.running()) {
        // The writer gave up (disk full, file gone): end capture and say why once.
        endByItself(RecordingEnd::WriteFailed, QString());
    } else if (recording_ && device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
        // The input went away (the sound server stopped, the device was
        // unplugged). SDL would go on delivering silence to keep time, and
        // the take would grow with nothing: end it here, file finished.
        // (The status is two atomics: nothing here waits on the server.)
        endByItself(RecordingEnd::InputLost, QStringLiteral("the input device is gone"));
    }
    return recording_;
}

void SdlRecorder::endByItself(RecordingEnd cause, const QString& why) {
    closeDevice();
    writer_.finish();
    logLoudness();
    recording_ = false;
    endCause_ = cause;
    if (!why.isEmpty() && !endReported_) {
        endReported_ = true;
        if (log_) log_->line("REC: recording ended: " + why);
    }
    reportEndIfAny();
}

void SdlRecorder::updateMeters() {
    int l = 0, r = 0;
    writer_.takePeaks(l, r);
    meter_[0] = peakToDbfs(l);
    meter_[1] = peakToDbfs(r);
}

float SdlRecorder::peakPowerForChannel(int channel) {
    if (!metering_ || channel < 0 || channel > 1) return -160.0f;
    return meter_[channel];
}

} // namespace sonoquill

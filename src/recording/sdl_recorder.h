#pragma once
// The operating system's recorder on this platform: the default audio input
// through SDL2 capture, written to WAV by WavCaptureWriter.
//
// SDL converts whatever the input delivers to 16-bit stereo at 44100 Hz, so
// the file always has the six settings the recorder object asks for. The
// capture callback only hands frames to the writer (no locks, no
// allocation); the file work happens on the writer's thread.
//
// Threads (legend: docs/architecture.md): every public method belongs to the UI thread (the recorder
// object's); the capture callback runs on SDL's capture thread.
#include "recording/mac_system_recorder.h"
#include "recording/wav_capture_writer.h"

#include <memory>

namespace sonoquill {

class LogSink;

class SdlRecorder : public OsRecorder {
public:
    // UI thread: the log gets a line when a recording ends on its own (a write error).
    explicit SdlRecorder(LogSink* log = nullptr);
    // UI thread: closes the capture device before the writer finishes.
    ~SdlRecorder() override;

    // UI thread, all of the OsRecorder messages:
    // Refuses settings other than 16-bit little-endian integer PCM, 44100 Hz,
    // stereo; creates the file (false when the path cannot be written).
    bool init(const QString& path, const RecorderSettings& settings, QString* error) override;
    void setMeteringEnabled(bool on) override { metering_ = on; }
    bool isMeteringEnabled() override { return metering_; }
    // Opens the default capture device, paused.
    bool prepareToRecord() override;
    // Starts capture and the writer; false when no capture device opens.
    bool record() override;
    // Ends capture, drains what is left and finishes the file.
    void stop() override;
    bool isRecording() override;
    void updateMeters() override;
    float peakPowerForChannel(int channel) override;
    RecordingEnd endCause() override { return endCause_; }

    // UI thread: why the recording ended by itself, empty while all is well.
    QString writeError() const { return writer_.error(); }
    // Any thread.
    int64_t framesWritten() const noexcept { return writer_.framesWritten(); }

    // UI thread: the factory the program hands to the recorder object.
    static std::unique_ptr<OsRecorder> create(LogSink* log);

private:
    // Capture thread (SDL's): only hands the frames to the writer.
    static void callback(void* self, unsigned char* stream, int len) noexcept;
    void closeDevice();
    void reportEndIfAny();
    void endByItself(RecordingEnd cause, const QString& why);
    void logLoudness(); // once per recording, after the writer finished

    LogSink* log_ = nullptr;
    WavCaptureWriter writer_;
    bool initialised_ = false;
    bool metering_ = false;
    bool sdlUp_ = false;
    unsigned device_ = 0; // SDL_AudioDeviceID
    bool recording_ = false;
    bool endReported_ = false;
    bool loudnessLogged_ = true; // nothing recorded yet
    RecordingEnd endCause_ = RecordingEnd::None;
    float meter_[2] = {-160.0f, -160.0f};
};

// Any thread: dBFS of a 16-bit peak: 0 at full scale, -160 for silence.
float peakToDbfs(int peak) noexcept;

} // namespace sonoquill

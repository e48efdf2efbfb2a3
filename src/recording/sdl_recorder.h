#pragma once
// The operating system's recorder on this platform: the default audio input
// through SDL2 capture, written to WAV by WavCaptureWriter.
//
// SDL converts whatever the input delivers to 16-bit stereo at 44100 Hz, so
// the file always has the six settings the recorder object asks for. The
// capture callback only hands frames to the writer (no locks, no
// allocation); the file work happens on the writer's thread.
#include "recording/mac_system_recorder.h"
#include "recording/wav_capture_writer.h"

#include <memory>

namespace sonoquill {

class LogSink;

class SdlRecorder : public OsRecorder {
public:
    // The log gets a line when a recording ends on its own (a write error).
    explicit SdlRecorder(LogSink* log = nullptr);
    ~SdlRecorder() override;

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

    // Why the recording ended by itself, empty while all is well.
    QString writeError() const { return writer_.error(); }
    int64_t framesWritten() const { return writer_.framesWritten(); }

    // The factory the program hands to the recorder object.
    static std::unique_ptr<OsRecorder> create(LogSink* log);

private:
    static void callback(void* self, unsigned char* stream, int len);
    void closeDevice();
    void reportEndIfAny();
    void endByItself(RecordingEnd cause, const QString& why);

    LogSink* log_ = nullptr;
    WavCaptureWriter writer_;
    bool initialised_ = false;
    bool metering_ = false;
    bool sdlUp_ = false;
    unsigned device_ = 0; // SDL_AudioDeviceID
    bool recording_ = false;
    bool endReported_ = false;
    RecordingEnd endCause_ = RecordingEnd::None;
    float meter_[2] = {-160.0f, -160.0f};
};

// dBFS of a 16-bit peak: 0 at full scale, -160 for silence.
float peakToDbfs(int peak);

} // namespace sonoquill

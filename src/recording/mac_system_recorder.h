#pragma once
// The recorder object the main window keeps in `recorder`. It drives the
// operating system's recorder (OsRecorder) with fixed WAV settings and
// writes a diagnostic line for every step of a start.
//
// Threads (legend: docs/architecture.md): the recorder object, the OsRecorder it drives and every method
// below belong to the UI thread; only the OsRecorder's own capture machinery
// runs elsewhere.
#include "platform/log.h"
#include "platform/platform.h"

#include <QFileInfo>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace sonoquill {

// The operating system's format id for linear PCM: the four characters
// 'lpcm' read as one big-endian 32-bit number.
constexpr int64_t kLinearPcmFormatId = ('l' << 24) | ('p' << 16) | ('c' << 8) | 'm';
static_assert(kLinearPcmFormatId == 1819304813);

// The six settings a recording is made with.
struct RecorderSettings {
    int64_t formatId = 0;  // kLinearPcmFormatId
    double sampleRate = 0; // 44100
    int64_t channels = 0;  // 2
    int64_t bitDepth = 0;  // 16
    bool isFloat = false;
    bool isBigEndian = false;
};

// Why a recording ended by itself (IsRecording turned false without a stop).
enum class RecordingEnd {
    None,        // it did not, or the recorder cannot tell
    WriteFailed, // the file could not grow (disk full, file gone); what was written is finished
    InputLost,   // the input device went away (sound server stopped, device unplugged)
};

// The operating system's recorder: the messages the recorder object sends.
// UI thread, every one of them.
class OsRecorder {
public:
    virtual ~OsRecorder() = default;
    // initWithURL:settings:error: — false = nil; *error set = an error object came back.
    virtual bool init(const QString& path, const RecorderSettings& settings, QString* error) = 0;
    virtual void setMeteringEnabled(bool on) = 0;
    virtual bool isMeteringEnabled() = 0;
    virtual bool prepareToRecord() = 0;
    virtual bool record() = 0;
    virtual void stop() = 0;
    virtual bool isRecording() = 0;
    virtual void updateMeters() = 0;
    virtual float peakPowerForChannel(int channel) = 0; // dBFS, -160 for silence
    // After isRecording turned false by itself: why. The file is finished by then.
    virtual RecordingEnd endCause() { return RecordingEnd::None; }
};

class MacSystemRecorder {
public:
    using Factory = std::function<std::unique_ptr<OsRecorder>()>;
    // UI thread: an empty factory records the default input through SDL2; an
    // empty documents folder means the user's Documents.
    MacSystemRecorder(LogSink& log, Clock& clock, Factory makeOsRecorder, QString documentsDir = QString());
    virtual ~MacSystemRecorder();

    // UI thread, all of them.
    virtual bool StartRecording();
    virtual void StopRecording();
    virtual bool IsRecording();
    virtual void EnableMetering();
    virtual double PeakPower(int64_t channel);
    virtual void UpdateMeters();
    virtual bool IsMeteringEnabled();
    // Why the latest recording ended by itself; None while it runs or after a stop.
    RecordingEnd EndCause() { return mRecorder ? mRecorder->endCause() : RecordingEnd::None; }

    std::optional<QFileInfo> LastFile() const { return mLastFile; }
    std::optional<QFileInfo> TargetFile;

    // Any thread: "Sonoquill_" + YYYY-MM-DD_HH-MM-SS + ".wav" for the given local time.
    static QString SuggestedName(const QDateTime& t);

protected:
    // "Sonoquill_" + timestamp + ".wav" in Documents/"Sonoquill Recordings",
    // creating the folder; throws when that is impossible.
    QFileInfo DefaultTarget();
    // Writes the diagnostic line, drops the recorder, answers false.
    bool fail(const QString& line);
    static const char* boolText(bool b) { return b ? "True" : "False"; }

    std::unique_ptr<OsRecorder> mRecorder;
    std::optional<QFileInfo> mLastFile;
    LogSink& log_;
    Clock& clock_;
    Factory make_;
    QString documents_;
};

} // namespace sonoquill

#pragma once
// Keeping what the program plays, without any loop-back device: the direct
// capture of the master output to a 24-bit WAV, and saving the last minutes
// the master tap holds in memory. Both write into the recordings folder the
// record button uses (Documents/"Sonoquill Recordings").
//
// Threads (legend: docs/architecture.md): every method belongs to the UI thread. The capture's frames come
// from the audio thread through takeMix() (lock-free, into the writer's ring);
// a save of the last minutes runs on a worker thread of its own and reports
// through the callback given to saveLastMinutes(), on that worker thread.
#include "audio/master_tap.h"
#include "recording/wav_capture_writer.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace sonoquill {

class Clock;
class LogSink;

// Documents/"Sonoquill Recordings" (documents empty: the user's Documents).
QString recordingsFolder(const QString& documents = QString());
// The same, created when missing; empty (with a reason) when that fails.
QString makeRecordingsFolder(const QString& documents, QString* why);

class MixCapture : public MixSink {
public:
    MixCapture(MasterTap& tap, LogSink& log, Clock& clock, QString documents = QString());
    ~MixCapture() override; // finishes a running capture and waits for a save

    // Where the recordings folder is looked for (empty: the user's Documents).
    const QString& documents() const { return documents_; }

    // ---- direct capture ----
    // Starts writing the master output to Sonoquill_<stamp>.wav; false with a
    // reason when the folder or the file cannot be made.
    bool start(QString* why);
    // Drains, finishes the file, logs what was dropped. Harmless when not running.
    void stop();
    bool running() const { return running_; }
    // The writer stopped by itself (disk full, file gone): true once, with the
    // reason; the file is already finished then. Call stop() afterwards.
    bool failed(QString* why) const;
    QString file() const { return file_; }
    // Seconds of audio taken so far (at the output's rate).
    double seconds() const;
    // Frames taken from the tap, and frames the writer has put into the file.
    int64_t framesTaken() const { return framesTaken_.load(std::memory_order_relaxed); }
    int64_t framesWritten() const { return writer_.framesWritten(); }

    // ---- the last minutes ----
    struct SaveResult {
        bool ok = false;
        QString file;
        int64_t frames = 0;
        QString error;
        LoudnessFigures loudness; // of what the file holds, measured on the saving worker
    };
    using SaveDone = std::function<void(const SaveResult&)>;
    bool historyEnabled() const { return tap_.keepFrames() > 0; }
    bool canSaveLastMinutes() const { return historyEnabled() && tap_.heardSomething(); }
    // Takes the moment of the call as the end and starts writing what the
    // history holds up to it on a worker; returns at once. False (and `done`
    // is not called) when nothing is held, a save still runs or the folder
    // cannot be made.
    bool saveLastMinutes(SaveDone done, QString* why);
    bool saving() const { return saving_.load(std::memory_order_acquire); }
    void waitForSave();

    // Audio thread.
    void takeMix(const float* interleavedStereo, int frames) noexcept override;

private:
    static SaveResult writeHistory(MasterTap& tap, const QString& path, int64_t first, int64_t end);
    QString freeName(const QString& folder, const QString& name) const;

    MasterTap& tap_;
    LogSink& log_;
    Clock& clock_;
    QString documents_;

    WavCaptureWriter writer_;
    bool running_ = false;
    QString file_;
    std::atomic<int64_t> framesTaken_{0};

    std::thread saver_;
    std::atomic<bool> saving_{false};
};

} // namespace sonoquill

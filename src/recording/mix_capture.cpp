/*
 * Keeps the mix in two ways, both writing into the recordings folder. In the first, start()
 * creates the folder, picks a file name that is not taken, creates and starts a 24-bit writer, and
 * only then attaches itself to the tap. From that point the audio thread pushes frames through
 * takeMix(), and stop() detaches before finishing the writer. In the second, saveLastMinutes()
 * fixes a frame range [first, end) of the tap's history at the moment of the call. A std::thread
 * then runs writeHistory() to write that range as 16-bit WAV through libsndfile, clears saving_,
 * and calls the caller's callback on the worker. The destructor stops any capture and joins that
 * worker.
 */
#include "recording/mix_capture.h"

#include "platform/log.h"
#include "platform/platform.h"
#include "recording/mac_system_recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sndfile.h>

#include <algorithm>
#include <vector>

namespace sonoquill {

// An empty argument falls back to the user's Documents location from QStandardPaths.
QString recordingsFolder(const QString& documents) {
    const QString docs =
        documents.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : documents;
    return QDir(docs).filePath("Sonoquill Recordings");
}

QString makeRecordingsFolder(const QString& documents, QString* why) {
    const QString folder = recordingsFolder(documents);
    // mkpath also succeeds when the folder already exists. The isDir check makes sure a directory
    // is what gets returned.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        if (why) *why = QCoreApplication::translate("Sonoquill", "Der Ordner %1 lässt sich nicht anlegen.").arg(folder);
        return QString();
    }
    return folder;
}

// The capture format is fixed here, at the tap's sample rate and 24 bits, so it must match the
// rate the tap delivers in takeMix().
MixCapture::MixCapture(MasterTap& tap, LogSink& log, Clock& clock, QString documents)
    : tap_(tap), log_(log), clock_(clock), documents_(std::move(documents)),
      writer_(WavCaptureWriter::Format{tap.sampleRate(), 24}) {}

// stop() detaches the tap and finishes the file. The worker captures `this` and the tap, so it
// must be joined before members go away.
MixCapture::~MixCapture() {
    stop();
    waitForSave();
}

// When "x.wav" exists, this tries "x-2.wav", then "x-3.wav", and so on, returning the first free
// one. completeBaseName keeps inner dots, so "a.b.wav" becomes "a.b-2.wav".
QString MixCapture::freeName(const QString& folder, const QString& name) const {
    // Two takes within the same second must not overwrite each other.
    QDir dir(folder);
    if (!dir.exists(name)) return dir.filePath(name);
    const QFileInfo f(name);
    for (int i = 2;; ++i) {
        const QString alt = f.completeBaseName() + "-" + QString::number(i) + "." + f.suffix();
        if (!dir.exists(alt)) return dir.filePath(alt);
    }
}

bool MixCapture::start(QString* why) {
    if (running_) {
        if (why) *why = QCoreApplication::translate("Sonoquill", "Ein Mitschnitt läuft bereits.");
        return false;
    }
    const QString folder = makeRecordingsFolder(documents_, why);
    if (folder.isEmpty()) return false;
    const QString path = freeName(folder, MacSystemRecorder::SuggestedName(clock_.now()));
    QString reason;
    if (!writer_.create(path, &reason) || !writer_.start()) {
        if (why)
            *why = QCoreApplication::translate("Sonoquill", "%1 lässt sich nicht schreiben (%2).").arg(path, reason);
        return false;
    }
    file_ = path;
    framesTaken_.store(0, std::memory_order_relaxed);
    running_ = true;
    // Attaching comes last, so takeMix() never pushes into a writer that has not started. The
    // counter is also reset before any audio arrives.
    tap_.attach(this);
    log_.line("Capture: started " + QDir::toNativeSeparators(path) + " (" + QString::number(tap_.sampleRate()) +
              " Hz, 24-bit)");
    return true;
}

void MixCapture::stop() {
    if (!running_) return;
    // Finishing only after the detach means pushFloat() can no longer run while the writer
    // finishes.
    tap_.detach(); // the audio thread has left takeMix() when this returns
    writer_.finish();
    running_ = false;
    // Measured by the writer thread as it wrote; the "finished" line stays the last one.
    log_.line("Capture: loudness of " + QDir::toNativeSeparators(file_) + ": " + loudnessText(writer_.loudness()));
    QString line = "Capture: finished " + QDir::toNativeSeparators(file_) + ", " +
                   QString::number(writer_.framesWritten()) + " frames, " + QString::number(writer_.framesDropped()) +
                   " dropped";
    if (writer_.failed()) line += ", ended by: " + writer_.error();
    log_.line(line);
}

// Reports nothing once stopped, so a failure reaches the caller only while the capture still runs.
bool MixCapture::failed(QString* why) const {
    if (!running_ || !writer_.failed()) return false;
    if (why) *why = writer_.error();
    return true;
}

// Counts every frame handed to the writer, whether or not it kept it. For example, 96000 frames at
// 48000 Hz gives 2.0.
double MixCapture::seconds() const {
    return double(framesTaken_.load(std::memory_order_relaxed)) / double(tap_.sampleRate());
}

void MixCapture::takeMix(const float* interleavedStereo, int frames) noexcept {
    writer_.pushFloat(interleavedStereo, frames);
    framesTaken_.fetch_add(frames, std::memory_order_relaxed);
}

bool MixCapture::saveLastMinutes(SaveDone done, QString* why) {
    if (saving()) {
        if (why) *why = QCoreApplication::translate("Sonoquill", "Die letzten Minuten werden gerade gesichert.");
        return false;
    }
    // The moment of the command is the end of what is saved.
    const int64_t end = tap_.framesSeen();
    const int64_t first = tap_.oldestKept(end);
    if (!historyEnabled() || end <= first) {
        if (why)
            *why =
                QCoreApplication::translate("Sonoquill", "Es wurde noch nichts gespielt, das gesichert werden könnte.");
        return false;
    }
    const QString folder = makeRecordingsFolder(documents_, why);
    if (folder.isEmpty()) return false;
    QString name = MacSystemRecorder::SuggestedName(clock_.now());
    // Inserts the suffix before the last four characters, so a name ending in ".wav" keeps that
    // ending, as in "x.wav" becoming "x_rückblick.wav".
    name.insert(name.size() - 4, QString::fromUtf8("_rückblick"));
    const QString path = freeName(folder, name);

    // saving() was false, so the previous worker has already written its file. This join waits at
    // most for its callback.
    if (saver_.joinable()) saver_.join(); // the previous worker has finished
    // Set before the thread starts, so a second call arriving at once is refused by the check at
    // the top.
    saving_.store(true, std::memory_order_release);
    MasterTap* tap = &tap_;
    saver_ = std::thread([this, tap, path, first, end, done = std::move(done)] {
        const SaveResult r = writeHistory(*tap, path, first, end);
        // Cleared before the callback runs, so the callback itself may start the next save.
        saving_.store(false, std::memory_order_release);
        if (done) done(r);
    });
    return true;
}

void MixCapture::waitForSave() {
    if (saver_.joinable()) saver_.join();
}

// Reads the range in chunks of 65536 stereo frames. Ten seconds at 48000 Hz, which is 480000
// frames, gives seven full chunks and one of 21248 frames. Loudness is measured only on chunks
// that reached the file.
MixCapture::SaveResult MixCapture::writeHistory(MasterTap& tap, const QString& path, int64_t first, int64_t end) {
    SaveResult r;
    r.file = path;
    SF_INFO info{};
    info.samplerate = tap.sampleRate();
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) {
        // A null handle makes libsndfile report the error of the failed open.
        r.error = QString::fromUtf8(sf_strerror(nullptr));
        return r;
    }
    constexpr int kChunk = 65536;
    std::vector<int16_t> block(size_t(kChunk) * 2);
    // Measured here, on the worker, as the file holds it.
    LoudnessMeter meter(tap.sampleRate(), 2);
    std::vector<float> asFloat(block.size());
    for (int64_t at = first; at < end;) {
        const int n = int(std::min<int64_t>(kChunk, end - at));
        // A false return means that part of the history was already overwritten. What was written
        // before it stays in the file, and ok stays false.
        if (!tap.readHistory(at, n, block.data())) {
            // Only a writer stalled for many seconds gets overtaken by the audio.
            r.error = QCoreApplication::translate("Sonoquill",
                                                  "Die Wiedergabe hat den Speicher überholt, bevor er gesichert war.");
            break;
        }
        if (sf_writef_short(f, block.data(), n) != n) {
            r.error = QString::fromUtf8(sf_strerror(f));
            break;
        }
        // Scales 16-bit samples into [-1, 1) for the meter, so -32768 becomes -1.0.
        for (size_t i = 0; i < size_t(n) * 2; ++i) asFloat[i] = float(block[i]) * (1.0f / 32768.0f);
        meter.add(asFloat.data(), n);
        at += n;
        r.frames += n;
    }
    // A close error is reported only when nothing failed earlier, so the first cause is the one
    // kept.
    if (sf_close(f) != 0 && r.error.isEmpty())
        r.error = QCoreApplication::translate("Sonoquill", "Die Datei ließ sich nicht abschließen.");
    r.ok = r.error.isEmpty();
    r.loudness = meter.figures();
    return r;
}

} // namespace sonoquill

/*
 * Wraps an OsRecorder made by a factory into a start-stop recorder for the main window.
 * StartRecording chooses the file, then makes and initialises a fresh OsRecorder with fixed 16-bit
 * stereo PCM settings, enables metering and starts it, logging each step. Every failure drops the
 * recorder, so the query methods then answer false or -160. After a stop, or a recording that
 * ended by itself, the recorder is kept, so IsRecording and EndCause can still ask it until the
 * next start replaces it.
 */
#include "recording/mac_system_recorder.h"

#include "recording/sdl_recorder.h"

#include <QDir>
#include <QStandardPaths>
#include <exception>
#include <stdexcept>

namespace sonoquill {

MacSystemRecorder::MacSystemRecorder(LogSink& log, Clock& clock, Factory makeOsRecorder, QString documentsDir)
    : log_(log), clock_(clock), make_(std::move(makeOsRecorder)), documents_(std::move(documentsDir)) {
    if (documents_.isEmpty()) documents_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // No factory given: the default input through SDL2.
    if (!make_) make_ = [this] { return SdlRecorder::create(&log_); };
}

MacSystemRecorder::~MacSystemRecorder() = default;

QString MacSystemRecorder::SuggestedName(const QDateTime& t) {
    QString stamp = t.toString("yyyy-MM-dd HH:mm:ss");
    // Colons become hyphens and the space an underscore, so the name holds neither.
    stamp.replace(":", "-").replace(" ", "_");
    return "Sonoquill_" + stamp + ".wav";
}

QFileInfo MacSystemRecorder::DefaultTarget() {
    // The exceptions thrown here are caught in StartRecording, which logs them and answers false.
    if (documents_.isEmpty() || !QFileInfo(documents_).isDir())
        throw std::runtime_error("Documents folder not found: " + documents_.toStdString());
    QDir docs(documents_);
    const QString folder = "Sonoquill Recordings";
    // An existing folder is reused; mkdir makes only this one level.
    if (!docs.exists(folder) && !docs.mkdir(folder))
        throw std::runtime_error("could not create folder " + docs.filePath(folder).toStdString());
    return QFileInfo(QDir(docs.filePath(folder)).filePath(SuggestedName(clock_.now())));
}

bool MacSystemRecorder::StartRecording() {
    try {
        // mLastFile is set before anything can fail, so LastFile names the chosen file even after
        // a failed start; TargetFile stays set for later starts.
        mLastFile = TargetFile ? *TargetFile : DefaultTarget();
        const QString path = QDir::toNativeSeparators(mLastFile->absoluteFilePath());
        log_.line("REC: Target file = " + path);

        // The file URL: without a path there is nothing to record to.
        if (mLastFile->filePath().isEmpty()) return fail("REC: ERROR url=nil");

        // Linear PCM ('lpcm'), 44100 Hz, two channels, 16-bit little-endian integers.
        const RecorderSettings settings{kLinearPcmFormatId, 44100.0, 2, 16, false, false};

        std::unique_ptr<OsRecorder> made = make_();
        if (!made) return fail("REC: ERROR alloc=nil");

        QString error; // null = no error object came back
        if (!made->init(path, settings, &error)) return fail("REC: ERROR init returned nil");
        // An error text counts as failure even when init answered true.
        if (!error.isNull()) return fail("REC: ERROR init err<>nil");

        // Only a fully initialised recorder replaces the previous one.
        mRecorder = std::move(made);
        log_.line("REC: mRecorder OK");

        mRecorder->setMeteringEnabled(true);
        log_.line("REC: metering enabled called");
        log_.line(QString("REC: isMeteringEnabled=") + boolText(mRecorder->isMeteringEnabled()));
        // Only logged: a recorder that could not prepare may still record.
        log_.line(QString("REC: prepareToRecord=") + boolText(mRecorder->prepareToRecord()));

        const bool recording = mRecorder->record();
        log_.line(QString("REC: record=") + boolText(recording));
        // A refusal keeps the recorder object, so IsRecording asks it and hears NO.
        if (!recording) return false;

        UpdateMeters();
        const double L = PeakPower(0);
        const double R = PeakPower(1);
        log_.line("REC: first meters L=" + QString::number(L) + " R=" + QString::number(R));
        return true;
    } catch (const std::exception& e) { log_.line("REC: EXCEPTION " + QString::fromUtf8(e.what())); } catch (...) {
        log_.line("REC: EXCEPTION unknown error");
    }
    // Reached only through an exception.
    mRecorder.reset();
    return false;
}

bool MacSystemRecorder::fail(const QString& line) {
    log_.line(line);
    mRecorder.reset();
    return false;
}

void MacSystemRecorder::StopRecording() {
    if (mRecorder) mRecorder->stop();
}
bool MacSystemRecorder::IsRecording() { return mRecorder && mRecorder->isRecording(); }
void MacSystemRecorder::EnableMetering() {
    if (mRecorder) mRecorder->setMeteringEnabled(true);
}
double MacSystemRecorder::PeakPower(int64_t channel) {
    // -160 is the interface's value for silence.
    return mRecorder ? double(mRecorder->peakPowerForChannel(int(channel))) : -160.0;
}
void MacSystemRecorder::UpdateMeters() {
    if (mRecorder) mRecorder->updateMeters();
}
bool MacSystemRecorder::IsMeteringEnabled() { return mRecorder && mRecorder->isMeteringEnabled(); }

} // namespace sonoquill

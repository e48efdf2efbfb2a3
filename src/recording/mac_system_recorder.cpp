#include "recording/mac_system_recorder.h"

#include <QStandardPaths>

namespace sonoquill {

MacSystemRecorder::MacSystemRecorder(LogSink& log, Clock& clock, Factory makeOsRecorder, QString documentsDir)
    : log_(log), clock_(clock), make_(std::move(makeOsRecorder)), documents_(std::move(documentsDir)) {
    if (documents_.isEmpty())
        documents_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

MacSystemRecorder::~MacSystemRecorder() = default;

QString MacSystemRecorder::SuggestedName(const QDateTime& t) {
    QString stamp = t.toString("yyyy-MM-dd HH:mm:ss");
    stamp.replace(":", "-").replace(" ", "_");
    return "Sonoquill_" + stamp + ".wav";
}

bool MacSystemRecorder::StartRecording() { return false; }  // filled in by the recording work
void MacSystemRecorder::StopRecording() { if (mRecorder) mRecorder->stop(); }
bool MacSystemRecorder::IsRecording() { return mRecorder && mRecorder->isRecording(); }
void MacSystemRecorder::EnableMetering() { if (mRecorder) mRecorder->setMeteringEnabled(true); }
double MacSystemRecorder::PeakPower(int64_t channel) {
    return mRecorder ? double(mRecorder->peakPowerForChannel(int(channel))) : -160.0;
}
void MacSystemRecorder::UpdateMeters() { if (mRecorder) mRecorder->updateMeters(); }
bool MacSystemRecorder::IsMeteringEnabled() { return mRecorder && mRecorder->isMeteringEnabled(); }

} // namespace sonoquill

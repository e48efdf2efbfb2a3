// The record button, the recording clock, and folding the controls away.
#include "engine/board.h"
#include "engine/main_window.h"

#include "platform/text.h"
#include "platform/translated.h"
#include "recording/mac_system_recorder.h"

#include <QFileInfo>

namespace sonoquill {

bool main::cRecordTaste_MouseDown(int, int) {
    // The button toggles: while recording, a click stops it and returns the window to the composer
    // layout; otherwise it asks for a file and starts.
    if (recorder->IsRecording()) {
        recorder->StopRecording();
        cRecordTaste->setBackdrop(resources_->record_off());
        GroupBox2->setVisible(true);
        TimerRecord.off();
        TimerWaveForm.off();
        cWaveForm->repaint();
        // kComposerHeight folds the recording strip away; a start widens the window to
        // kFullHeight.
        setHeight(board::kComposerHeight);
        GroupBox3->setVisible(true);
        cWaveForm->setVisible(false);
        // Set through translated::set so the hint follows a later language switch.
        translated::set(LabelHinweis, "text",
                        QT_TRANSLATE_NOOP("Sonoquill", "Starte den Composer und zeichne das Ergebnis auf."));
        label_recordFile->setVisible(false);
        label_recordFile->setText("");
        // A header-only file means no audio arrived.
        if (auto f = recorder->LastFile()) {
            QFileInfo fresh(f->filePath());
            // A canonical PCM WAV header is 44 bytes, so a file no larger holds no samples; a file
            // that does not exist raises no message.
            if (fresh.exists() && fresh.size() <= 44)
                platform_.dialogs.message(QCoreApplication::translate("Sonoquill",
                                                                      "Aufnahme ist leer/stumm (nur WAV-Header). Bitte "
                                                                      "BlackHole/Mic-Rechte prüfen."));
        }
        return true;
    }

    const QString suggested = MacSystemRecorder::SuggestedName(platform_.clock.now());
    const auto chosen =
        platform_.dialogs.saveFile(QCoreApplication::translate("Sonoquill", "Aufnahme speichern als…"), suggested);
    // A cancelled save dialog leaves everything as it was.
    if (!chosen) return true;
    recorder->TargetFile = QFileInfo(*chosen);

    // IsRecording is asked only after a true start, as a second check that the recorder really
    // runs.
    const bool ok = recorder->StartRecording() && recorder->IsRecording();
    if (!ok) {
        cRecordTaste->setBackdrop(resources_->record_off());
        GroupBox2->setVisible(false);
        TimerRecord.off();
        platform_.dialogs.message(QCoreApplication::translate(
            "Sonoquill", "Aufnahme konnte nicht gestartet werden (Mic-Rechte / BlackHole-Eingabe prüfen)."));
        return true;
    }

    if (auto f = recorder->LastFile()) {
        label_recordFile->setText(f->fileName());
        label_recordFile->setVisible(true);
        translated::set(LabelHinweis, "text", QT_TRANSLATE_NOOP("Sonoquill", "Aufnahme ist gestartet:"));
    } else {
        label_recordFile->setText("");
    }
    cRecordTaste->setBackdrop(resources_->record_on());
    GroupBox2->setVisible(true);
    stu->setText("00");
    min->setText("00");
    sec->setText("00");
    // The start time is kept in seconds; the clock tick subtracts it from the current seconds.
    recordStartUs = platform_.clock.microseconds() / 1000000.0;
    TimerRecord.on();
    setHeight(board::kFullHeight);
    GroupBox3->setVisible(true);
    cWaveForm->setVisible(true);
    // The meter strip starts empty for each recording.
    wave.clear();
    TimerWaveForm.on();
    cWaveForm->repaint();
    return true;
}

void main::TimerRecord_Action(Timer& t) {
    if (recorder && recorder->IsRecording()) {
        // Whole seconds since the start, split for the display: 3725 gives hours 1, minutes 2,
        // seconds 5.
        const auto elapsed = int64_t(platform_.clock.microseconds() / 1000000.0 - recordStartUs);
        stu->setText(twoDigits(elapsed / 3600));
        min->setText(twoDigits((elapsed % 3600) / 60));
        sec->setText(twoDigits(elapsed % 60));
    } else {
        // Recording stopped while this timer was still on: either by itself, or through
        // StopRecord, which leaves TimerRecord running; endedByItself tells these apart by the
        // meter strip timer, which StopRecord has already switched off.
        t.off();
        cRecordTaste->setBackdrop(resources_->record_off());
        endedByItself();
    }
}

// A recording the recorder ended by itself, for a reason it knows (the disk
// filled up, the input device went away): the file is finished and readable.
// The controls go back to idle as after a click on the record button, and
// the user is told why, instead of a window that still says "Aufnahme ist
// gestartet" over a clock that has stopped.
void main::endedByItself() {
    // Only while the window shows a recording (the meter strip runs exactly then).
    if (!TimerWaveForm.isOn()) return;
    // When the recorder names no cause, the window stays in its recording layout and no message
    // appears.
    const RecordingEnd cause = recorder->EndCause();
    if (cause == RecordingEnd::None) return;
    GroupBox2->setVisible(true);
    TimerWaveForm.off();
    cWaveForm->repaint();
    setHeight(800);
    GroupBox3->setVisible(true);
    cWaveForm->setVisible(false);
    translated::set(LabelHinweis, "text",
                    QT_TRANSLATE_NOOP("Sonoquill", "Starte den Composer und zeichne das Ergebnis auf."));
    label_recordFile->setVisible(false);
    label_recordFile->setText("");
    // A recording without a known file still gets its message, with an empty name in the quotes.
    const QString file = recorder->LastFile() ? recorder->LastFile()->fileName() : QString();
    platform_.dialogs.message(
        cause == RecordingEnd::InputLost
            ? QCoreApplication::translate("Sonoquill",
                                          "Die Aufnahme wurde beendet: Das Aufnahmegerät ist nicht mehr verfügbar. "
                                          "Das bis dahin Aufgenommene ist in „%1“ gesichert.")
                  .arg(file)
            : QCoreApplication::translate("Sonoquill",
                                          "Die Aufnahme wurde beendet: Die Datei kann nicht weiter wachsen "
                                          "(Datenträger voll?). Das bis dahin Aufgenommene ist in „%1“ gesichert.")
                  .arg(file));
}

void main::StopRecord() {
    // Nothing to do when no recording runs, so the hint text stays as it was.
    if (!recorder || !recorder->IsRecording()) return;
    recorder->StopRecording();
    cRecordTaste->setBackdrop(resources_->record_off());
    translated::set(LabelHinweis, "text", QT_TRANSLATE_NOOP("Sonoquill", "Die Aufnahme wurde sicher beendet."));
    label_recordFile->setText("");
    label_recordFile->setVisible(false);
    TimerWaveForm.off();
    cWaveForm->setVisible(false);
    // Unlike a click on the record button, this hides all three group boxes and tells the user the
    // recording was ended safely.
    GroupBox2->setVisible(false);
    GroupBox3->setVisible(false);
    GroupBox4->setVisible(false);
    setHeight(board::kComposerHeight);
}

void main::UpdateRecordingUIAfterStart() {
    // The device check runs shell commands on this thread and may block for up to
    // devices::kReportTimeoutMs.
    const bool found = HasBlackHoleInstalled();
    // GroupBox4 is shown only when the loop-back driver was found.
    GroupBox4->setVisible(found);
    translated::set(
        LabelHinweis, "text",
        found ? QT_TRANSLATE_NOOP("Sonoquill", "'BlackHole 2ch' ist installiert.")
              : QT_TRANSLATE_NOOP("Sonoquill", "Recording: Für Aufnahmen bitte 'BlackHole 2ch' installieren."));
}

} // namespace sonoquill

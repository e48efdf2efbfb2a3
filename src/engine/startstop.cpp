// Starting, stopping and quitting the composer.
#include "engine/board.h"
#include "engine/main_window.h"
#include "platform/translated.h"

#include "recording/mac_system_recorder.h"

#include <QApplication>

namespace sonoquill {

// The caption of the start button is the only running state, so one button both starts and stops;
// on stop the recording ends before the timers and sounds are shut down.
void main::pbStart_Action() {
    if (!composerRunning()) {
        StartComposer();
    } else {
        StopRecord();
        StopComposer();
    }
}

// Anything that sets pbStart to another caption makes the composer count as stopped; the scope's
// colours depend on this too.
bool main::composerRunning() const { return pbStart->text() == "Stop"; }

void main::StartComposer() {
    pbStart->setText("Stop");
    UpdateRecordingUIAfterStart();
    label_recordFile->setVisible(false);
    // Event_Open sets this label to "0" and every start sets it to "1", so the jingle plays only
    // on the first start after opening; a missing jingle is skipped.
    if (LabelStartCheck->text() == "0")
        if (SoundPtr jingle = resources_->start_quendalor()) jingle->play();
    GroupBox2->setVisible(true);
    GroupBox3->setVisible(true);
    GroupBoxSpenden->setVisible(false);
    TimerRecord.on();
    cRed->setVisible(true);
    cRed->move(board::kHomeCell);
    TimerAuto.on();
    UpdateTimer.on();
    randomAtmo();
    setBackdrop(resources_->leiterplatte3());
    // The running-time fields count up from here in laufzeit once TimerZeit ticks.
    sec1->setText("00");
    min1->setText("00");
    stu1->setText("00");
    TimerZeit.on();
    GroupBoxSpenden->setVisible(false);
    TimerHorizont.on();
    TimerAmplitude.on();
    AmplitudeSlider->setValue(50);
    LabelStartCheck->setText("1");
    emit composerChanged();
}

void main::StopComposer() {
    pbStart->setText("Start");
    TimerAuto.off();
    UpdateTimer.off();
    TimerRecord.off();
    zeitReset();
    translated::set(LabelHinweis, "text",
                    QT_TRANSLATE_NOOP("Sonoquill", "Starte den Composer und zeichne das Ergebnis auf."));
    // The lamp and the board backdrop are reset only when the lamp is showing its lit picture.
    if (cBirne->shows(resources_->birne_an())) {
        cBirne->setBackdrop(resources_->birne_aus());
        setBackdrop(resources_->leiterplatte3());
    }
    cRed->move(board::kHomeCell);
    // All bank samples and the built-in beeps stop before the remaining timers are switched off.
    soundOut();
    TimerRedDown.off();
    TimerRedUp.off();
    TimerRedLeft.off();
    TimerRedRight.off();
    TimerZeit.off();
    GroupBoxSpenden->setVisible(true);
    TimerHorizont.off();
    TimerAmplitude.off();
    AmplitudeSlider->setValue(0);
    GroupBox2->setVisible(false);
    GroupBox3->setVisible(false);
    GroupBox4->setVisible(false);
    GroupBoxSpenden->setVisible(true);
    emit composerChanged();
}

// The small toggle below the window only flips its own picture and caption.
bool main::cStartStop_MouseDown(int, int) {
    // The state is read from the picture it shows, so the caption and picture always flip
    // together.
    if (cStartStop->shows(resources_->green13())) {
        cStartStop->setBackdrop(resources_->red13());
        label_start->setText("start");
    } else {
        cStartStop->setBackdrop(resources_->green13());
        label_start->setText("stop");
    }
    return false;
}

void main::pbBeenden_Action() {
    if (recorder && recorder->IsRecording()) recorder->StopRecording();
    // Closing runs the close query too; it asks the recorder again and finds it stopped.
    close();
    // Exits the event loop with code 0 after the window has closed.
    QApplication::exit(0);
}

// Runs before every close, by the close box or on quitting; the close always goes ahead.
bool main::Event_CancelClose(bool) {
    // The recorder stops before the mix capture is finished.
    if (recorder && recorder->IsRecording()) recorder->StopRecording();
    finishMixCapture();
    return false;
}

} // namespace sonoquill

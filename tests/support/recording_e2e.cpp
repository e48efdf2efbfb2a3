/*
 * Drives the real window through one recording and checks the file that results. RealWindow builds
 * the platform with the real device player, a Qt scheduler, a process runner and an SDL recorder
 * factory, but with dialogs that answer the target path and a log kept in memory. Building it also
 * opens and shows the window. checkRecordButtonEndToEnd presses Start, clicks record twice around
 * a few seconds of real time, presses Stop, and reads the WAV back with readWav.
 */
#include "support/recording_e2e.h"

#include "recording/mac_system_recorder.h"
#include "recording/sdl_recorder.h"
#include "support/wav_facts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>

namespace sonoquill::test {

// A nested loop runs until the single-shot timer quits it, so other timers and callbacks fire
// meanwhile.
void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sends only the press, at (5,5) in the control's coordinates, and delivers it synchronously.
void click(QWidget* w) {
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

// Members start in declaration order, so log exists before createWithDevice uses it and audio
// exists before platform stores *audio. The recorder factory captures this and reaches log only
// when it is called.
RealWindow::RealWindow(const QString& target)
    : audio(SoundPlayer::createWithDevice(log)), platform{scheduler,
                                                          random,
                                                          clock,
                                                          shell,
                                                          dialogs,
                                                          urls,
                                                          log,
                                                          *audio,
                                                          Paths{QStringLiteral(SONOQUILL_BUILD_DIR) + "/resources",
                                                                QStringLiteral(SONOQUILL_BUILD_DIR)},
                                                          [this] { return SdlRecorder::create(&log); }},
      w(std::make_unique<sonoquill::main>(platform)) {
    // The answer is set before open, so any save dialog from then on gets the target path.
    dialogs.answer = target;
    w->open();
    w->show();
}

// The window goes first, then the player, so the player outlives everything that reached it
// through the platform.
RealWindow::~RealWindow() {
    w.reset();
    audio.reset();
}

void checkRecordButtonEndToEnd(const QString& target) {
    RealWindow r(target);
    main& w = *r.w;

    w.pbStart->click();
    ASSERT_EQ(w.pbStart->text(), "Stop");
    ASSERT_FALSE(w.GroupBox4->isHidden()) << "pactl should list the BlackHole 2ch sink";
    EXPECT_EQ(w.LabelHinweis->text(), "'BlackHole 2ch' ist installiert.");

    click(w.cRecordTaste);
    ASSERT_TRUE(w.recorder->IsRecording()) << r.log.lines.join('\n').toStdString();
    EXPECT_TRUE(r.dialogs.messages.isEmpty());
    // The window grows to 900 while recording and returns to 800 after the second click.
    EXPECT_EQ(w.Height(), 900);
    EXPECT_EQ(w.label_recordFile->text(), QFileInfo(target).fileName());
    EXPECT_TRUE(r.log.lines.contains("REC: record=True"));

    pump(3500);
    EXPECT_TRUE(w.recorder->IsRecording());
    // 3.5 s at five samples a second would give about 17; at least five are required.
    EXPECT_GE(w.wave.size(), 5u) << "the level meter samples five times a second";

    click(w.cRecordTaste);
    EXPECT_FALSE(w.recorder->IsRecording());
    EXPECT_EQ(w.Height(), 800);
    EXPECT_TRUE(r.dialogs.messages.isEmpty()) << r.dialogs.messages.join('\n').toStdString();
    w.pbStart->click();

    const WavFacts f = readWav(target);
    ASSERT_TRUE(f.readable);
    EXPECT_EQ(f.rate, 44100);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_GT(QFileInfo(target).size(), 44);
    // More than 44100 frames means more than one second at 44100 Hz.
    EXPECT_GT(f.frames, 44100) << "a few seconds were recorded";
    // The start jingle and the Atmo loop came back through the monitor: far
    // above silence (1000 is about -30 dBFS).
    EXPECT_GT(f.peak, 1000) << r.log.lines.join('\n').toStdString();
    // The meter saw it too.
    EXPECT_TRUE(std::any_of(w.wave.begin(), w.wave.end(), [](double v) { return v > 0; }));
}

} // namespace sonoquill::test

// Recording end to end against a real sound server: a private headless
// PulseAudio with a null sink described as "BlackHole 2ch" (the default sink,
// its monitor the default source), the window with the real player, the real
// recorder and the real process runner, and the WAV file read back.
#include "app/signals.h"
#include "audio/sound_player.h"
#include "engine/main_window.h"
#include "platform/platform.h"
#include "recording/mac_system_recorder.h"
#include "recording/pcm_wav_file.h"
#include "recording/sdl_recorder.h"
#include "support/fakes.h"
#include "support/recording_e2e.h"

#include "support/wav_facts.h"
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// Set in the child process that records until it is killed.
const char* kChildTargetVar = "SONOQUILL_E2E_RECORD_TO";

QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(15000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// A PulseAudio of our own: private runtime folder, no user configuration,
// anonymous clients on its unix socket. Stopped by its PID.
class PulseServer {
public:
    bool start(QString* why) {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() ||
            QStandardPaths::findExecutable("pactl").isEmpty()) {
            *why = "pulseaudio or pactl is not installed (apt-get install pulseaudio pulseaudio-utils)";
            return false;
        }
        if (!runtime_.isValid() || chmod(runtime_.path().toLocal8Bit().constData(), 0700) != 0) {
            *why = "no private runtime folder";
            return false;
        }
        // Server and clients (pactl, SDL in this process and in children) meet here.
        setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
        setenv("PULSE_SERVER", ("unix:" + runtime_.path() + "/pulse/native").toLocal8Bit().constData(), 1);
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);

        int rc = -1;
        const QString out = run("pulseaudio",
                                {"--daemonize=yes", "--exit-idle-time=-1", "--disallow-exit=yes", "--use-pid-file=yes",
                                 "-n", "--load=module-native-protocol-unix auth-anonymous=1"},
                                &rc);
        if (rc != 0) {
            *why = "pulseaudio did not start: " + out;
            return false;
        }
        QFile pidFile(runtime_.path() + "/pulse/pid");
        if (pidFile.open(QIODevice::ReadOnly)) pid_ = pidFile.readAll().trimmed().toInt();
        if (pid_ <= 0) {
            *why = "pulseaudio wrote no pid file";
            return false;
        }
        startWatchdog();
        // Without norewinds SDL's playback stalls on a null sink. The space in
        // the description is escaped for PulseAudio's own argument parser.
        const QList<QStringList> setup{
            {"load-module", "module-null-sink", "sink_name=BlackHole_2ch", "norewinds=1",
             "sink_properties=device.description=\"BlackHole\\ 2ch\""},
            {"set-default-sink", "BlackHole_2ch"},
            {"set-default-source", "BlackHole_2ch.monitor"},
        };
        for (const QStringList& args : setup) {
            const QString o = run("pactl", args, &rc);
            if (rc != 0) {
                *why = "pactl " + args.join(' ') + ": " + o;
                return false;
            }
        }
        return true;
    }

    void stop() {
        if (watchdog_ > 0) {
            kill(watchdog_, SIGKILL);
            waitpid(watchdog_, nullptr, 0);
            watchdog_ = 0;
        }
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && kill(pid_, 0) == 0; ++i) QThread::msleep(50);
        pid_ = 0;
    }
    ~PulseServer() { stop(); }

private:
    // The daemon is not our child: should this test process die without
    // running its destructors (a crash, a sanitizer abort), a small watchdog
    // process, told by the kernel when we are gone, ends the server instead.
    void startWatchdog() {
        const pid_t parent = getpid();
        const pid_t server = pid_;
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        const pid_t child = fork();
        if (child == 0) {
            // Only async-signal-safe calls from here on.
            sigprocmask(SIG_BLOCK, &term, nullptr);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() == parent) {
                int sig = 0;
                sigwait(&term, &sig);
            }
            kill(server, SIGTERM);
            _exit(0);
        }
        watchdog_ = child;
    }

    QTemporaryDir runtime_;
    pid_t pid_ = 0;
    pid_t watchdog_ = 0;
};

class RecordingE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The child process uses the server its parent started.
        if (getenv(kChildTargetVar)) return;
        server_ = new PulseServer;
        if (!server_->start(&why_)) {
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server_; // kill -TERM by PID and wait for it to go
        server_ = nullptr;
    }
    void SetUp() override {
        if (!getenv(kChildTargetVar) && !server_) FAIL() << "no sound server: " << why_.toStdString();
    }

    static PulseServer* server_;
    static QString why_;
};

PulseServer* RecordingE2E::server_ = nullptr;
QString RecordingE2E::why_;

} // namespace

TEST_F(RecordingE2E, RecordsTheProgramsOwnSoundThroughTheLoopBackDevice) {
    QTemporaryDir tmp;
    checkRecordButtonEndToEnd(QDir(tmp.path()).filePath("e2e take.wav"));
}

// Runs only in the child process started by the next test: records into the
// file it is told and keeps going until it is killed.
TEST_F(RecordingE2E, DISABLED_RecordUntilKilled) {
    const char* target = getenv(kChildTargetVar);
    ASSERT_TRUE(target);
    RealWindow r(QString::fromLocal8Bit(target));
    main& w = *r.w;
    w.pbStart->click();
    click(w.cRecordTaste);
    ASSERT_TRUE(w.recorder->IsRecording()) << r.log.lines.join('\n').toStdString();
    printf("RECORDING\n");
    fflush(stdout);
    pump(60000);
}

TEST_F(RecordingE2E, AKilledRecordingLeavesAReadableFile) {
    QTemporaryDir tmp;
    const QString target = QDir(tmp.path()).filePath("killed.wav");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildTargetVar, target);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=RecordingE2E.DISABLED_RecordUntilKilled"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    for (int i = 0; i < 300 && !out.contains("RECORDING") && child.state() == QProcess::Running; ++i) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("RECORDING")) << out.toStdString() << child.readAllStandardError().toStdString();

    // Let the header be rewritten a few times, then kill without warning.
    QThread::msleep(2500);
    kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const WavFacts f = readWav(target);
    ASSERT_TRUE(f.readable);
    EXPECT_EQ(f.rate, 44100);
    EXPECT_EQ(f.channels, 2);
    EXPECT_GT(f.frames, 0);
    // What the header counts is on disk.
    EXPECT_LE(f.frames * 4, QFileInfo(target).size());
}

// ---- Signals and lost devices --------------------------------------------------

// Runs only in the child process started by the next test: records, and ends
// the way the program ends on SIGTERM, SIGINT or SIGHUP.
TEST_F(RecordingE2E, DISABLED_RecordUntilSignalled) {
    const char* target = getenv(kChildTargetVar);
    ASSERT_TRUE(target);
    RealWindow r(QString::fromLocal8Bit(target));
    quitOnTerminationSignals(r.w.get(), r.log);
    main& w = *r.w;
    w.pbStart->click();
    click(w.cRecordTaste);
    ASSERT_TRUE(w.recorder->IsRecording()) << r.log.lines.join('\n').toStdString();
    printf("RECORDING\n");
    fflush(stdout);
    pump(60000); // ends early when the signal quits the event loops
    EXPECT_FALSE(w.recorder->IsRecording());
    printf("%s\n", r.log.lines.join('\n').toLocal8Bit().constData());
}

TEST_F(RecordingE2E, ASignalFinishesTheRecordingAndEndsTheProgramWithExitCode0) {
    QTemporaryDir tmp;
    const QString target = QDir(tmp.path()).filePath("signalled.wav");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildTargetVar, target);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=RecordingE2E.DISABLED_RecordUntilSignalled"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    for (int i = 0; i < 300 && !out.contains("RECORDING") && child.state() == QProcess::Running; ++i) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("RECORDING")) << out.toStdString() << child.readAllStandardError().toStdString();
    QThread::msleep(1700);
    kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(15000));
    out += child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("Quitting on SIGTERM")) << out.toStdString();

    // Finished, not merely readable: the header counts every byte on disk.
    const WavFacts f = readWav(target);
    ASSERT_TRUE(f.readable);
    EXPECT_GT(f.frames, 44100 / 2);
    EXPECT_EQ(QFileInfo(target).size(), PcmWavFile::kHeaderBytes + f.frames * 4);
}

// Stops the shared sound server and starts it again.
TEST_F(RecordingE2E, AfterTheSoundServerRestartsTheSoundComesBackAndTheComposerNeverStopped) {
    QTemporaryDir tmp;
    RealWindow r(QDir(tmp.path()).filePath("after restart.wav"));
    main& w = *r.w;
    ASSERT_TRUE(r.audio->hasDevice());
    w.pbStart->click();
    pump(1000);
    server_->stop();
    auto waitForLog = [&](const QString& start, int ms) {
        for (int i = 0; i < ms / 100; ++i) {
            for (const QString& l : r.log.lines)
                if (l.startsWith(start)) return true;
            pump(100);
        }
        return false;
    };
    ASSERT_TRUE(waitForLog("Audio: output device lost", 5000)) << r.log.lines.join('\n').toStdString();
    EXPECT_EQ(r.log.lines.filter("output device lost").size(), 1) << "said once";
    // Meanwhile the composer plays on its silent clock: a short sound still
    // runs its length and ends, the running time goes on.
    SoundPtr beep = w.resources().beep01();
    ASSERT_TRUE(beep);
    beep->play();
    const QString before = w.sec1->text();
    pump(2500);
    EXPECT_FALSE(beep->isPlaying()) << "a sound started without a device still ends";
    EXPECT_NE(w.sec1->text(), before);
    EXPECT_EQ(w.pbStart->text(), "Stop");

    ASSERT_TRUE(server_->start(&why_)) << why_.toStdString();
    ASSERT_TRUE(waitForLog("Audio: output device back", 8000)) << r.log.lines.join('\n').toStdString();
    EXPECT_EQ(r.log.lines.filter("output device lost").size(), 1);

    // The sound reaches the server again: record its monitor while beeping.
    click(w.cRecordTaste);
    ASSERT_TRUE(w.recorder->IsRecording()) << r.log.lines.join('\n').toStdString();
    for (int i = 0; i < 6; ++i) {
        beep->play();
        pump(400);
    }
    click(w.cRecordTaste);
    w.pbStart->click();
    const WavFacts f = readWav(QDir(tmp.path()).filePath("after restart.wav"));
    ASSERT_TRUE(f.readable);
    EXPECT_GT(f.peak, 1000) << r.log.lines.join('\n').toStdString();
}

// Last in this file: it stops the shared sound server (and starts it again).
TEST_F(RecordingE2E, StoppingTheSoundServerEndsTheRecordingWithAFinishedFileAndAMessage) {
    QTemporaryDir tmp;
    const QString target = QDir(tmp.path()).filePath("server gone.wav");
    {
        RealWindow r(target);
        main& w = *r.w;
        w.pbStart->click();
        click(w.cRecordTaste);
        ASSERT_TRUE(w.recorder->IsRecording()) << r.log.lines.join('\n').toStdString();
        pump(1500);
        server_->stop();
        for (int i = 0; i < 50 && r.dialogs.messages.isEmpty(); ++i) pump(200);
        ASSERT_EQ(r.dialogs.messages.size(), 1) << r.log.lines.join('\n').toStdString();
        EXPECT_TRUE(r.dialogs.messages[0].contains(QString::fromUtf8("Aufnahmegerät")));
        EXPECT_FALSE(w.recorder->IsRecording());
        EXPECT_EQ(w.Height(), 800);
        EXPECT_EQ(w.LabelHinweis->text(), "Starte den Composer und zeichne das Ergebnis auf.");
        EXPECT_TRUE(r.log.lines.contains("REC: recording ended: the input device is gone"));
        // The take did not go on growing with silence after the server had gone.
        const qint64 size = QFileInfo(target).size();
        pump(1000);
        EXPECT_EQ(QFileInfo(target).size(), size);
        const WavFacts f = readWav(target);
        ASSERT_TRUE(f.readable);
        EXPECT_GT(f.frames, 0);
        EXPECT_EQ(size, PcmWavFile::kHeaderBytes + f.frames * 4);
    }
    ASSERT_TRUE(server_->start(&why_)) << why_.toStdString();
}

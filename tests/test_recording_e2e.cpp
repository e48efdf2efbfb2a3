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

#include "audio/master_tap.h"
#include "support/tones.h"
#include "support/wav_facts.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <functional>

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

// ---- Following the default output -------------------------------------------

// A null sink of the test's own, unloaded again when it goes.
class NullSink {
public:
    NullSink(const QString& name, const QString& description) {
        int rc = -1;
        const QString out = run("pactl",
                                {"load-module", "module-null-sink", "sink_name=" + name, "norewinds=1",
                                 "sink_properties=device.description=" + description},
                                &rc);
        if (rc == 0) module_ = out.trimmed().toInt();
    }
    ~NullSink() {
        if (module_ >= 0) run("pactl", {"unload-module", QString::number(module_)});
    }
    bool loaded() const { return module_ >= 0; }

private:
    int module_ = -1;
};

// The streams playing on the server, each as the name of the sink it plays on
// (the test's monitor recordings are source outputs and do not count).
QStringList sinkInputSinks() {
    QHash<QString, QString> sinkByIndex;
    for (const QString& line : run("pactl", {"list", "short", "sinks"}).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() > 1) sinkByIndex.insert(f[0], f[1]);
    }
    QStringList out;
    for (const QString& line : run("pactl", {"list", "short", "sink-inputs"}).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() > 1) out << sinkByIndex.value(f[1], "sink #" + f[1]);
    }
    return out;
}

QString firstSinkInputIndex() { return run("pactl", {"list", "short", "sink-inputs"}).section('\t', 0, 0).trimmed(); }

// What the sinks' monitors hear while `during` runs (the event loop keeps
// turning inside it), as mono float at kMonitorRate.
constexpr int kMonitorRate = 44100;
std::vector<std::vector<float>> recordMonitors(const QStringList& sinks, const std::function<void()>& during) {
    std::vector<std::unique_ptr<QProcess>> recorders;
    for (const QString& sink : sinks) {
        auto p = std::make_unique<QProcess>();
        p->start("pacat", {"--record", "--raw", "--device=" + sink + ".monitor", "--format=float32le",
                           QString("--rate=%1").arg(kMonitorRate), "--channels=1", "--latency-msec=20"});
        p->waitForStarted(5000);
        recorders.push_back(std::move(p));
    }
    pump(300); // the recording streams are up
    during();
    std::vector<std::vector<float>> out;
    for (auto& p : recorders) {
        p->terminate();
        p->waitForFinished(5000);
        const QByteArray raw = p->readAllStandardOutput();
        std::vector<float> mono(size_t(raw.size()) / sizeof(float));
        memcpy(mono.data(), raw.constData(), mono.size() * sizeof(float));
        out.push_back(std::move(mono));
    }
    return out;
}

// The test tone's level in each 50-ms block of a recording.
constexpr double kToneHz = 1000;
std::vector<double> toneBlocks(const std::vector<float>& mono) {
    const size_t block = kMonitorRate / 20;
    std::vector<double> out;
    for (size_t at = 0; at + block <= mono.size(); at += block)
        out.push_back(toneAmplitude(mono.data() + at, block, kToneHz, kMonitorRate));
    return out;
}

// The loudest of the last `last` blocks (all of them by default).
double loudest(const std::vector<double>& blocks, size_t last = SIZE_MAX) {
    const auto from = blocks.end() - std::ptrdiff_t(std::min(last, blocks.size()));
    return from == blocks.end() ? 0.0 : *std::max_element(from, blocks.end());
}

// From the first block where the tone is heard to the end: the longest run of
// blocks below half its steady level (0: it never dropped out).
int longestDropout(const std::vector<double>& blocks, double steady) {
    int longest = 0, run = 0;
    bool heard = false;
    for (double b : blocks) {
        heard = heard || b > steady / 2;
        if (!heard) continue;
        run = b < steady / 2 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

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

namespace {
// Runs the disabled test `name` of this binary as a child program recording
// into `target`, and returns once it says it records (what it printed is in `out`).
void startRecordingChild(QProcess& child, const char* name, const QString& target, QByteArray& out) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildTargetVar, target);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", QString("--gtest_filter=RecordingE2E.DISABLED_") + name});
    ASSERT_TRUE(child.waitForStarted(10000));
    for (int i = 0; i < 300 && !out.contains("RECORDING") && child.state() == QProcess::Running; ++i) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("RECORDING")) << out.toStdString() << child.readAllStandardError().toStdString();
}
} // namespace

TEST_F(RecordingE2E, AKilledRecordingLeavesAReadableFile) {
    QTemporaryDir tmp;
    const QString target = QDir(tmp.path()).filePath("killed.wav");
    QProcess child;
    QByteArray out;
    startRecordingChild(child, "RecordUntilKilled", target, out);
    if (HasFatalFailure()) return;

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

// The default output changes twice while the composer runs and the player
// loops a tone. A PulseAudio of today moves a stream that was left to the
// default by itself: then the program ends up there too, with one stream and
// the tone going on. A stream the user once put on a sink of its own is left
// where it is by the server: then only the program's own following brings
// the sound to the new default.
TEST_F(RecordingE2E, ThePlayerFollowsAChangeOfTheDefaultOutputAndTheComposerNeverStops) {
    NullSink speakers("Speakers", "Speakers"), headphones("Headphones", "Headphones"), tv("Television", "Television");
    ASSERT_TRUE(speakers.loaded() && headphones.loaded() && tv.loaded());
    // Whatever happens, later tests find the server's own default again.
    struct DefaultBack {
        ~DefaultBack() { run("pactl", {"set-default-sink", "BlackHole_2ch"}); }
    } defaultBack;
    run("pactl", {"set-default-sink", "Speakers"});

    QTemporaryDir tmp;
    const QString tone = QDir(tmp.path()).filePath("tone.wav");
    ASSERT_TRUE(writeTone(tone, kToneHz, 1.0));
    RealWindow r(QDir(tmp.path()).filePath("unused.wav"));
    main& w = *r.w;
    ASSERT_TRUE(r.audio->hasDevice()) << r.log.lines.join('\n').toStdString();
    w.pbStart->click();
    SoundPtr loop = r.audio->open(tone);
    ASSERT_TRUE(loop);
    loop->playLooping();
    pump(500);
    ASSERT_EQ(sinkInputSinks(), QStringList{"Speakers"});

    const MasterTap& tap = r.audio->masterTap();
    const int rate = r.audio->sampleRate();
    QElapsedTimer wall;
    wall.start();
    const int64_t framesAtStart = tap.framesSeen();
    const QString clockAtStart = w.sec1->text();
    auto movedTo = [&](const QString& sink) {
        return r.log.lines.filter("Audio: the default output is now " + sink + "; ").size();
    };
    auto waitForMove = [&](const QString& sink) {
        for (int i = 0; i < 60 && movedTo(sink) == 0; ++i) pump(100);
        pump(500); // the new stream settles
    };

    // 1. Left to the default: the server moves the stream, the program sees
    //    it there and keeps it (a reopen would only cut a gap into the sound).
    const QString stream = firstSinkInputIndex();
    auto heard = recordMonitors({"Speakers", "Headphones"}, [&] {
        run("pactl", {"set-default-sink", "Headphones"});
        waitForMove("Headphones");
        pump(700);
    });
    EXPECT_TRUE(r.log.lines.contains("Audio: the default output is now Headphones; the sound server moved us there"))
        << r.log.lines.join('\n').toStdString();
    EXPECT_EQ(movedTo("Headphones"), 1);
    EXPECT_EQ(sinkInputSinks(), QStringList{"Headphones"}) << "one stream, on the new default";
    EXPECT_EQ(firstSinkInputIndex(), stream) << "the same stream";
    const std::vector<double> onHeadphones = toneBlocks(heard[1]);
    const double steady = loudest(onHeadphones);
    EXPECT_GT(steady, 0.05) << "the tone reaches the new default";
    const int dropout = longestDropout(onHeadphones, steady);
    printf("default change followed by the server: tone %.3f on the new sink, longest dropout %d ms\n", steady,
           dropout * 50);
    EXPECT_LE(dropout, 2) << "no silence worth the name while the stream changes sink";
    const auto onSpeakersAfter = toneBlocks(heard[0]);
    ASSERT_GE(onSpeakersAfter.size(), 10u);
    EXPECT_LT(loudest(onSpeakersAfter, 10), 0.005) << "nothing of ours is left on the old default";

    // 2. Pinned to a sink by the user, then the default changes: the server
    //    leaves the stream alone, the program moves to the default by itself.
    const QString pinned = firstSinkInputIndex();
    ASSERT_FALSE(pinned.isEmpty());
    int rc = -1;
    run("pactl", {"move-sink-input", pinned, "Television"}, &rc);
    ASSERT_EQ(rc, 0);
    pump(300);
    ASSERT_EQ(sinkInputSinks(), QStringList{"Television"});
    heard = recordMonitors({"Television", "Speakers"}, [&] {
        run("pactl", {"set-default-sink", "Speakers"});
        waitForMove("Speakers");
        pump(700);
    });
    EXPECT_TRUE(r.log.lines.contains("Audio: the default output is now Speakers; moving there"))
        << r.log.lines.join('\n').toStdString();
    EXPECT_EQ(movedTo("Speakers"), 1);
    EXPECT_EQ(sinkInputSinks(), QStringList{"Speakers"}) << "one stream, on the new default";
    const auto onSpeakers = toneBlocks(heard[1]);
    ASSERT_GE(onSpeakers.size(), 10u);
    EXPECT_GT(loudest(onSpeakers, 10), 0.05) << "the tone plays on the new default";
    const auto onTv = toneBlocks(heard[0]);
    ASSERT_GE(onTv.size(), 10u);
    EXPECT_GT(loudest(onTv), 0.05) << "it played on the pinned sink before";
    EXPECT_LT(loudest(onTv, 10), 0.005) << "and is gone from there now";

    // Neither the player nor the composer ever stopped.
    EXPECT_TRUE(loop->isPlaying());
    EXPECT_EQ(w.pbStart->text(), "Stop");
    EXPECT_NE(w.sec1->text(), clockAtStart);
    const double seconds = wall.elapsed() / 1000.0;
    const double played = double(tap.framesSeen() - framesAtStart) / rate;
    printf("%.2f s of audio mixed in %.2f s\n", played, seconds);
    EXPECT_GT(played, seconds / 2) << "the mixer ran all along";
    EXPECT_TRUE(r.log.lines.filter("output device lost").isEmpty()) << r.log.lines.join('\n').toStdString();
    loop->stop();
    w.pbStart->click();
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
    QByteArray out;
    startRecordingChild(child, "RecordUntilSignalled", target, out);
    if (HasFatalFailure()) return;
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

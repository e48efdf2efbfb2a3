// The recorder object, the WAV writer under it, the record button and the
// level meter strip.
#include "recording/mac_system_recorder.h"
#include "recording/sdl_recorder.h"
#include "recording/wav_capture_writer.h"
#include "support/fake_recorder.h"
#include "support/harness.h"

#include "support/wav_facts.h"
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// Bundles a memory log, a fake clock and a shared script for the fake OS recorder. The script is
// shared so a test can change its answers after make().
struct RecorderRig {
    RecorderRig() : script(std::make_shared<RecorderScript>()) {}
    // Each call replaces the previous recorder. With no documents folder given, the temp folder is
    // used.
    MacSystemRecorder& make(QString documents = QString()) {
        if (documents.isEmpty()) documents = tmp.path();
        rec = std::make_unique<MacSystemRecorder>(log, clock, FakeOsRecorder::factory(script), documents);
        return *rec;
    }
    QString target(const QString& name) const { return QDir(tmp.path()).filePath(name); }

    QTemporaryDir tmp;
    MemoryLog log;
    FakeClock clock;
    std::shared_ptr<RecorderScript> script;
    std::unique_ptr<MacSystemRecorder> rec;
};

// Absolute path with the platform's separators, the form in which the log lines and script->path
// carry it.
QString native(const QString& p) { return QDir::toNativeSeparators(QFileInfo(p).absoluteFilePath()); }

// Interleaved stereo frames whose values encode their frame index.
std::vector<int16_t> rampFrames(int first, int count) {
    // Two samples per frame, left then right. Example: first 29999 and i 2 give (30001 % 30000) =
    // 1, so left is 1 and right is -1. The modulo keeps every value inside int16.
    std::vector<int16_t> v(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        v[2 * i] = int16_t((first + i) % 30000);
        v[2 * i + 1] = int16_t(-((first + i) % 30000));
    }
    return v;
}

} // namespace

// ---- The start sequence ----------------------------------------------------

TEST(Recorder, StartWritesEveryStepInOrderAndPassesTheSixSettings) {
    RecorderRig r;
    // These peaks only feed the "first meters" log line. -160 prints there without decimals.
    r.script->peak[0] = -42.5f;
    r.script->peak[1] = -160.0f;
    MacSystemRecorder& rec = r.make();
    rec.TargetFile = QFileInfo(r.target("take.wav"));

    ASSERT_TRUE(rec.StartRecording());

    // The log lines follow the same order as the OS calls checked below, ending with one meter
    // read right after record.
    const QStringList expected{
        "REC: Target file = " + native(r.target("take.wav")),
        "REC: mRecorder OK",
        "REC: metering enabled called",
        "REC: isMeteringEnabled=True",
        "REC: prepareToRecord=True",
        "REC: record=True",
        "REC: first meters L=-42.5 R=-160",
    };
    EXPECT_EQ(r.log.lines, expected);
    // A single updateMeters comes before the two per-channel peak queries.
    EXPECT_EQ(r.script->calls,
              (QStringList{"init", "setMeteringEnabled:YES", "isMeteringEnabled", "prepareToRecord", "record",
                           "updateMeters", "peakPowerForChannel:0", "peakPowerForChannel:1"}));
    // The six settings the fake captured at init. The format id is compared as a plain number.
    const RecorderSettings& s = r.script->settings;
    EXPECT_EQ(s.formatId, 1819304813);
    EXPECT_EQ(s.sampleRate, 44100.0);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.bitDepth, 16);
    EXPECT_FALSE(s.isFloat);
    EXPECT_FALSE(s.isBigEndian);
    EXPECT_EQ(r.script->path, native(r.target("take.wav")));
    EXPECT_TRUE(rec.IsRecording());
    ASSERT_TRUE(rec.LastFile());
    EXPECT_EQ(rec.LastFile()->absoluteFilePath(), QFileInfo(r.target("take.wav")).absoluteFilePath());
}

// arrange changes the script or the recorder just before the failing start. linesAfterTarget is
// the exact log tail expected after the target line.
struct StartFailure {
    const char* name;
    std::function<void(RecorderScript&, MacSystemRecorder&, const QString& tmp)> arrange;
    QStringList linesAfterTarget; // what follows "REC: Target file = …"
};

TEST(Recorder, EveryFailingStepWritesItsLineDropsTheRecorderAndAnswersFalse) {
    // Each case fails a different step. The exception cases show which log lines come before the
    // throw.
    const std::vector<StartFailure> cases{
        {"factory hands out nothing",
         [](RecorderScript& s, MacSystemRecorder&, const QString&) { s.allocNull = true; },
         {"REC: ERROR alloc=nil"}},
        {"init answers nil",
         [](RecorderScript& s, MacSystemRecorder&, const QString&) { s.initResult = false; },
         {"REC: ERROR init returned nil"}},
        {"init answers nil together with an error: the nil check comes first",
         [](RecorderScript& s, MacSystemRecorder&, const QString&) {
             s.initResult = false;
             s.initError = "no such device";
         },
         {"REC: ERROR init returned nil"}},
        {"init answers a recorder and an error",
         [](RecorderScript& s, MacSystemRecorder&, const QString&) { s.initError = "format not supported"; },
         {"REC: ERROR init err<>nil"}},
        {"no path to make a file URL of",
         [](RecorderScript&, MacSystemRecorder& rec, const QString&) { rec.TargetFile = QFileInfo(QString()); },
         {"REC: ERROR url=nil"}},
        {"an exception inside the OS recorder",
         [](RecorderScript& s, MacSystemRecorder&, const QString&) { s.throwIn = "prepareToRecord"; },
         {"REC: mRecorder OK", "REC: metering enabled called", "REC: isMeteringEnabled=True",
          "REC: EXCEPTION boom in prepareToRecord"}},
        {"something thrown that is no std::exception",
         [](RecorderScript& s, MacSystemRecorder&, const QString&) { s.throwOddIn = "init"; },
         {"REC: EXCEPTION unknown error"}},
    };
    // Every case starts from a fresh rig, so one case's script changes cannot reach the next.
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderRig r;
        MacSystemRecorder& rec = r.make();
        // A recording made before: a failed start must drop that recorder too.
        rec.TargetFile = QFileInfo(r.target("before.wav"));
        // A recording is first made and stopped, so the failed start must also drop the OS object
        // left from it.
        ASSERT_TRUE(rec.StartRecording());
        rec.StopRecording();
        // A leftover OS object would now answer -20, so PeakPower returning -160 further down
        // proves that it was dropped.
        r.script->peak[0] = r.script->peak[1] = -20.0f;
        // Cleared so that only the failed attempt's lines are compared.
        r.log.lines.clear();

        rec.TargetFile = QFileInfo(r.target("x.wav"));
        c.arrange(*r.script, rec, r.tmp.path());
        EXPECT_FALSE(rec.StartRecording());

        ASSERT_GE(r.log.lines.size(), 1);
        EXPECT_TRUE(r.log.lines[0].startsWith("REC: Target file = ")) << r.log.lines[0].toStdString();
        EXPECT_EQ(r.log.lines.mid(1), c.linesAfterTarget);
        EXPECT_FALSE(rec.IsRecording());
        EXPECT_FALSE(rec.IsMeteringEnabled());
        // Counting the calls before PeakPower shows that the floor value comes without asking any
        // OS object.
        const int asked = int(r.script->calls.size());
        EXPECT_EQ(rec.PeakPower(0), -160.0);
        EXPECT_EQ(rec.PeakPower(1), -160.0);
        EXPECT_EQ(int(r.script->calls.size()), asked) << "no recorder object is left to ask";
        // The file of the attempt is remembered even though the start failed.
        EXPECT_TRUE(rec.LastFile().has_value());
    }
}

TEST(Recorder, PrepareAnsweringNoIsOnlyLogged) {
    RecorderRig r;
    // A false from prepareToRecord is only logged. The start still goes on to record and succeeds.
    r.script->prepareResult = false;
    MacSystemRecorder& rec = r.make();
    rec.TargetFile = QFileInfo(r.target("a.wav"));
    EXPECT_TRUE(rec.StartRecording());
    EXPECT_TRUE(r.log.lines.contains("REC: prepareToRecord=False"));
    EXPECT_TRUE(r.log.lines.contains("REC: record=True"));
}

TEST(Recorder, MeteringThatDoesNotStickIsLoggedAsFalse) {
    RecorderRig r;
    // The fake then answers false to isMeteringEnabled after setMeteringEnabled:YES.
    r.script->meteringSticks = false;
    MacSystemRecorder& rec = r.make();
    rec.TargetFile = QFileInfo(r.target("a.wav"));
    EXPECT_TRUE(rec.StartRecording());
    EXPECT_TRUE(r.log.lines.contains("REC: isMeteringEnabled=False"));
}

TEST(Recorder, RecordAnsweringNoKeepsTheRecorderObject) {
    RecorderRig r;
    // A refused record makes the start answer false, yet the OS object is kept. The checks below
    // see it still being asked, unlike after the failures above.
    r.script->recordResult = false;
    r.script->peak[0] = -12.0f;
    r.script->peak[1] = -13.5f;
    MacSystemRecorder& rec = r.make();
    rec.TargetFile = QFileInfo(r.target("refused.wav"));

    EXPECT_FALSE(rec.StartRecording());
    EXPECT_EQ(r.log.lines.last(), "REC: record=False");
    ASSERT_TRUE(rec.LastFile());
    EXPECT_EQ(rec.LastFile()->fileName(), "refused.wav");
    EXPECT_FALSE(rec.IsRecording());
    // IsRecording goes to the kept object instead of answering from a flag.
    EXPECT_EQ(r.script->calls.last(), "isRecording");
    EXPECT_EQ(rec.PeakPower(0), -12.0);
    EXPECT_EQ(rec.PeakPower(1), -13.5);
    EXPECT_EQ(r.script->calls.last(), "peakPowerForChannel:1");
}

// With no start yet there is no OS object: the queries give the -160 floor, the other calls do
// nothing, nothing is made and nothing is logged.
TEST(Recorder, BeforeAnyStartEverythingIsQuiet) {
    RecorderRig r;
    MacSystemRecorder& rec = r.make();
    EXPECT_EQ(rec.PeakPower(0), -160.0);
    EXPECT_EQ(rec.PeakPower(1), -160.0);
    EXPECT_FALSE(rec.IsRecording());
    EXPECT_FALSE(rec.IsMeteringEnabled());
    EXPECT_NO_THROW(rec.StopRecording());
    EXPECT_NO_THROW(rec.UpdateMeters());
    EXPECT_NO_THROW(rec.EnableMetering());
    EXPECT_FALSE(rec.LastFile().has_value());
    EXPECT_EQ(r.script->made, 0);
    EXPECT_TRUE(r.log.lines.isEmpty());
}

// After a stop the OS object stays. Meters and metering calls still reach it, and it answers not
// recording.
TEST(Recorder, StopKeepsTheRecorderObjectWhichThenAnswersNotRecording) {
    RecorderRig r;
    MacSystemRecorder& rec = r.make();
    rec.TargetFile = QFileInfo(r.target("a.wav"));
    ASSERT_TRUE(rec.StartRecording());
    rec.StopRecording();
    EXPECT_TRUE(r.script->calls.contains("stop"));
    EXPECT_FALSE(rec.IsRecording());
    r.script->peak[0] = -3.0f;
    EXPECT_EQ(rec.PeakPower(0), -3.0);
    rec.EnableMetering();
    EXPECT_EQ(r.script->calls.last(), "setMeteringEnabled:YES");
}

// With no TargetFile set, the name comes from the clock's local time, and the recordings folder is
// created inside the documents folder on start.
TEST(Recorder, DefaultTargetIsMadeInTheRecordingsFolderFromTheClock) {
    RecorderRig r;
    QTemporaryDir docs;
    r.clock.local = QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9));
    MacSystemRecorder& rec = r.make(docs.path());
    const QString folder = QDir(docs.path()).filePath("Sonoquill Recordings");
    ASSERT_FALSE(QFileInfo::exists(folder));

    ASSERT_TRUE(rec.StartRecording());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    const QString expected = QDir(folder).filePath("Sonoquill_2024-03-07_14-05-09.wav");
    EXPECT_EQ(r.log.lines.first(), "REC: Target file = " + native(expected));
    EXPECT_EQ(r.script->path, native(expected));

    // Two starts within the same second name the same file.
    rec.StopRecording();
    // The second start gets the same timestamp and so the same path. The earlier file is targeted
    // again.
    ASSERT_TRUE(rec.StartRecording());
    EXPECT_EQ(r.script->path, native(expected));
    EXPECT_EQ(rec.LastFile()->absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
}

// A documents folder that does not exist raises an exception. It is caught and logged as a single
// line that names the path, before any OS object is made.
TEST(Recorder, MissingDocumentsFolderIsCaughtAsAnException) {
    RecorderRig r;
    MacSystemRecorder& rec = r.make(QDir(r.tmp.path()).filePath("no-such-documents"));
    EXPECT_FALSE(rec.StartRecording());
    ASSERT_EQ(r.log.lines.size(), 1);
    EXPECT_TRUE(r.log.lines[0].startsWith("REC: EXCEPTION ")) << r.log.lines[0].toStdString();
    EXPECT_TRUE(r.log.lines[0].contains("no-such-documents"));
    EXPECT_EQ(r.script->made, 0);
    EXPECT_FALSE(rec.IsRecording());
}

// The target name is used as given. No .wav is added or swapped, whatever the extension or its
// case.
TEST(Recorder, ATargetThatIsNoWavIsPassedUnchanged) {
    RecorderRig r;
    MacSystemRecorder& rec = r.make();
    for (const char* name : {"take.aiff", "no-extension", "Weird Name.WAV.txt"}) {
        rec.TargetFile = QFileInfo(r.target(name));
        ASSERT_TRUE(rec.StartRecording()) << name;
        EXPECT_EQ(r.script->path, native(r.target(name)));
        rec.StopRecording();
    }
}

// Date and time are joined with an underscore, with dashes inside each. Every field is
// zero-padded, as the midnight case shows.
TEST(Recorder, SuggestedNameUsesTheTimestampWithDashesAndUnderscore) {
    const struct {
        QDateTime t;
        const char* name;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)), "Sonoquill_2024-03-07_14-05-09.wav"},
        {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), "Sonoquill_1999-12-31_23-59-59.wav"},
        {QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0)), "Sonoquill_2025-01-01_00-00-00.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(MacSystemRecorder::SuggestedName(c.t), c.name);
}

// ---- The WAV writer and the SDL recorder -------------------------------------

TEST(WavWriter, AnUnwritablePathFailsAtCreation) {
    QTemporaryDir tmp;
    // Both a missing parent folder and an empty path fail in create() and give a reason.
    for (const QString& path : {QDir(tmp.path()).filePath("missing/dir/x.wav"), QString()}) {
        WavCaptureWriter w;
        QString why;
        EXPECT_FALSE(w.create(path, &why)) << path.toStdString();
        EXPECT_FALSE(why.isEmpty());
        // A writer whose create() failed also refuses start().
        EXPECT_FALSE(w.start());
    }
}

TEST(WavWriter, ARecordingWithoutAudioIsTheBareHeader) {
    QTemporaryDir tmp;
    const QString path = QDir(tmp.path()).filePath("empty.wav");
    WavCaptureWriter w;
    ASSERT_TRUE(w.create(path, nullptr));
    ASSERT_TRUE(w.start());
    w.finish();
    // 44 bytes is the bare header with a data chunk of zero frames.
    EXPECT_EQ(QFileInfo(path).size(), 44);
    const WavFacts f = readWav(path);
    EXPECT_TRUE(f.readable);
    EXPECT_EQ(f.frames, 0);
}

TEST(WavWriter, WritesEveryPushedFrameAs16BitStereoAt44100) {
    QTemporaryDir tmp;
    const QString path = QDir(tmp.path()).filePath("ramp.wav");
    WavCaptureWriter w;
    ASSERT_TRUE(w.create(path, nullptr));
    ASSERT_TRUE(w.start());
    // Blocks of uneven size, as a capture callback delivers them.
    int frame = 0;
    // 512+1000+7+4096+333+2048 = 7996 frames, all of which must reach the file in order.
    for (int block : {512, 1000, 7, 4096, 333, 2048}) {
        const auto v = rampFrames(frame, block);
        w.push(v.data(), block);
        frame += block;
    }
    w.finish();
    EXPECT_FALSE(w.failed());
    EXPECT_EQ(w.framesDropped(), 0);

    const WavFacts f = readWav(path);
    ASSERT_TRUE(f.readable);
    EXPECT_EQ(f.rate, 44100);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    ASSERT_EQ(f.frames, frame);
    const auto expected = rampFrames(0, frame);
    // ASSERT stops at the first wrong sample instead of reporting thousands.
    for (int i = 0; i < frame * 2; ++i) ASSERT_EQ(f.samples[size_t(i)], expected[size_t(i)]) << "sample " << i;
}

// One writer, two recordings in a row: the second file gets its own frames
// (and only those), and a new file cannot be set while a recording runs.
TEST(WavWriter, MakesASecondRecordingAfterTheFirstHasFinished) {
    QTemporaryDir tmp;
    const QString paths[] = {QDir(tmp.path()).filePath("one.wav"), QDir(tmp.path()).filePath("two.wav")};
    const int frames[] = {3000, 1234};
    WavCaptureWriter w;
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        ASSERT_TRUE(w.create(paths[take], nullptr));
        ASSERT_TRUE(w.start());
        // While a take runs, create() is refused and makes no file, as the check after the loop
        // shows.
        EXPECT_FALSE(w.create(QDir(tmp.path()).filePath("meanwhile.wav"), nullptr));
        const auto v = rampFrames(0, frames[take]);
        w.push(v.data(), frames[take]);
        w.finish();
        EXPECT_FALSE(w.failed()) << w.error().toStdString();
        // framesWritten counts only this take, not the frames of the earlier take.
        EXPECT_EQ(w.framesWritten(), frames[take]);
        const WavFacts f = readWav(paths[take]);
        ASSERT_TRUE(f.readable);
        ASSERT_EQ(f.frames, frames[take]);
        for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(f.samples[i], v[i]) << "sample " << i;
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(tmp.path()).filePath("meanwhile.wav")));
    // A finished recording is not resumed into the same file without a new create().
    EXPECT_FALSE(w.start());
}

TEST(WavWriter, HeaderIsRewrittenWhileRecording) {
    QTemporaryDir tmp;
    const QString path = QDir(tmp.path()).filePath("live.wav");
    WavCaptureWriter w;
    ASSERT_TRUE(w.create(path, nullptr));
    ASSERT_TRUE(w.start());
    const auto v = rampFrames(0, 4410);
    w.push(v.data(), 4410);
    // The file is read by someone else while the writer still runs: its header
    // must already count the frames. Wait for the writer, give up after 10 s.
    WavFacts f;
    // Reads the file up to 1000 times at 10 ms each until the header counts all 4410 frames.
    for (int i = 0; i < 1000 && f.frames < 4410; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f = readWav(path);
    }
    // The writer is still running here, so the frame count came from a header rewrite during the
    // recording, not from finish().
    EXPECT_TRUE(w.running());
    EXPECT_EQ(f.frames, 4410);
    w.finish();
}

TEST(WavWriter, PeaksAreTakenPerChannelAndReset) {
    QTemporaryDir tmp;
    WavCaptureWriter w;
    ASSERT_TRUE(w.create(QDir(tmp.path()).filePath("p.wav"), nullptr));
    ASSERT_TRUE(w.start());
    // Three frames: L 100, -16384, 300 and R -5, 7, 0. The peak per channel is the largest
    // magnitude, so L is 16384 and R is 7.
    std::vector<int16_t> v{100, -5, -16384, 7, 300, 0};
    w.push(v.data(), 3);
    int l = 0, r = 0;
    w.takePeaks(l, r);
    EXPECT_EQ(l, 16384);
    EXPECT_EQ(r, 7);
    // takePeaks resets both peaks, so a second call with no new frames gives 0.
    w.takePeaks(l, r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    w.finish();
}

TEST(WavWriter, PeakToDbfs) {
    const struct {
        int peak;
        float db;
    } cases[] = {{0, -160.0f}, {32768, 0.0f}, {16384, -6.0206f}, {1, -90.309f}, {3277, -20.0f}};
    for (const auto& c : cases) EXPECT_NEAR(peakToDbfs(c.peak), c.db, 0.01) << c.peak;
}

namespace {
// Runs in a child process: records far more than the file-size limit allows
// and exits 0 when the writer ended by itself with a reason.
[[noreturn]] void recordIntoAFullDisk(const QString& path, rlim_t limit) {
    // With SIGXFSZ ignored, going past the file-size limit makes the write fail with an error
    // instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits are set alike, so the child cannot raise the limit again.
    rlimit lim{limit, limit};
    setrlimit(RLIMIT_FSIZE, &lim);
    WavCaptureWriter w;
    // Exit codes 2, 3 and 4 tell in the parent's failure which stage went wrong. Only 0 passes.
    if (!w.create(path, nullptr)) _exit(2);
    if (!w.start()) _exit(3);
    // Three seconds of audio, far more than fits.
    for (int i = 0; i < 30 && w.running(); ++i) {
        const auto v = rampFrames(i * 4410, 4410);
        w.push(v.data(), 4410);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Waits up to another 5 s for the writer to stop by itself after the failed write.
    for (int i = 0; i < 500 && w.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Counts as ended only when the writer stopped, is marked failed and gave an error text.
    const bool ended = !w.running() && w.failed() && !w.error().isEmpty();
    w.finish();
    // _exit ends the child without running the parent test's cleanup.
    _exit(ended ? 0 : 4);
}
} // namespace

TEST(SdlRecorder, InitFailsOnAnUnwritablePathAndTheStartReportsIt) {
    QTemporaryDir tmp;
    MemoryLog log;
    FakeClock clock;
    MacSystemRecorder rec(
        log, clock, [&log] { return SdlRecorder::create(&log); }, tmp.path());
    rec.TargetFile = QFileInfo(QDir(tmp.path()).filePath("gone/away.wav"));
    EXPECT_FALSE(rec.StartRecording());
    // SdlRecorder's init failure on a missing folder shows up in the start sequence as a nil init.
    EXPECT_EQ(log.lines.last(), "REC: ERROR init returned nil");
    EXPECT_FALSE(rec.IsRecording());
}

namespace {
// Child process: the recorder on SDL's capture (the dummy driver delivers
// silence) into a file that may not grow past `limit`. Exits 0 when the
// recording ended by itself and said why in the log.
[[noreturn]] void sdlRecordIntoAFullDisk(const QString& path, rlim_t limit) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{limit, limit};
    setrlimit(RLIMIT_FSIZE, &lim);
    MemoryLog log;
    FakeClock clock;
    MacSystemRecorder rec(
        log, clock, [&log] { return SdlRecorder::create(&log); }, QFileInfo(path).path());
    rec.TargetFile = QFileInfo(path);
    if (!rec.StartRecording()) _exit(2);
    // Wait for the disk to fill, at most 20 s (the dummy driver runs in real time).
    for (int i = 0; i < 2000 && rec.IsRecording(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (rec.IsRecording()) _exit(3);
    // The last log line must give the reason the recording ended.
    const bool said = log.lines.last().startsWith("REC: recording ended: ");
    // Checks that stopping after the recording has ended by itself does not crash the child.
    rec.StopRecording(); // harmless after the end
    _exit(said ? 0 : 4);
}
} // namespace

// A full disk in the middle of a recording: the file-size limit of a child
// process stands in for it. Whether the capture writer is fed directly or the
// recorder runs on SDL's capture, the recording must end by itself and say
// why (the child checks that), and what made it to disk must read back.
namespace {
// One way of recording into a limited file. rampContent says whether the frames can be checked
// against rampFrames.
struct DiskFullCase {
    const char* name;
    void (*recordInChild)(const QString& path, rlim_t limit); // exits 0 when all went as it should
    rlim_t limit;
    bool rampContent; // fed the test ramp (SDL's dummy capture delivers silence instead)
};
class DiskFull : public ::testing::TestWithParam<DiskFullCase> {};
} // namespace

TEST_P(DiskFull, AWriteErrorEndsTheRecordingSaysWhyAndLeavesAReadableFile) {
    const DiskFullCase& c = GetParam();
    QTemporaryDir tmp;
    const QString path = QDir(tmp.path()).filePath("full.wav");
    // EXPECT_EXIT runs the recording in a child process. The parent then checks the file that
    // child left behind.
    EXPECT_EXIT(c.recordInChild(path, c.limit), ::testing::ExitedWithCode(0), "");
    const WavFacts f = readWav(path);
    ASSERT_TRUE(f.readable);
    // At least some frames must have been written before the disk ran full.
    EXPECT_GT(f.frames, 0);
    // The file never grows past the limit, so the header rewrite after the failure also stays
    // within it.
    EXPECT_LE(QFileInfo(path).size(), qint64(c.limit));
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.rate, 44100);
    if (c.rampContent) {
        // The ramp starts at frame 0, so whatever was saved must equal the ramp's first frames.
        const auto expected = rampFrames(0, int(f.frames));
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(f.samples[i], expected[i]) << "sample " << i;
    }
}

// Each case's name becomes the last part of the test name.
INSTANTIATE_TEST_SUITE_P(Recordings, DiskFull,
                         ::testing::Values(DiskFullCase{.name = "CaptureWriter",
                                                        .recordInChild = recordIntoAFullDisk,
                                                        .limit = 64 * 1024,
                                                        .rampContent = true},
                                           DiskFullCase{.name = "SdlRecorder",
                                                        .recordInChild = sdlRecordIntoAFullDisk,
                                                        .limit = 48 * 1024,
                                                        .rampContent = false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SdlRecorder, RefusesSettingsItCannotRecord) {
    QTemporaryDir tmp;
    const QString path = QDir(tmp.path()).filePath("x.wav");
    const RecorderSettings good{1819304813, 44100.0, 2, 16, false, false};
    // Each bad setting differs from the good one in a single field.
    std::vector<RecorderSettings> bad(5, good);
    bad[0].sampleRate = 48000.0;
    bad[1].channels = 1;
    bad[2].bitDepth = 24;
    bad[3].isFloat = true;
    bad[4].isBigEndian = true;
    for (const RecorderSettings& s : bad) {
        SdlRecorder r;
        QString error;
        EXPECT_FALSE(r.init(path, s, &error));
        EXPECT_FALSE(error.isEmpty());
        // After a refused init, neither prepareToRecord nor record can succeed.
        EXPECT_FALSE(r.prepareToRecord());
        EXPECT_FALSE(r.record());
    }
    SdlRecorder r;
    QString error;
    EXPECT_TRUE(r.init(path, good, &error));
    // isNull, not isEmpty: a successful init leaves the error string untouched.
    EXPECT_TRUE(error.isNull());
    // init already writes the 44-byte header before any recording starts.
    EXPECT_EQ(QFileInfo(path).size(), 44);
    EXPECT_EQ(r.peakPowerForChannel(0), -160.0f);
}

// ---- The record button -------------------------------------------------------

namespace {

// A harness whose platform makes the scripted fake recorder. The clock is set to 5 s before the
// window opens.
struct Window {
    Window() : script(std::make_shared<RecorderScript>()) {
        h.platform.makeOsRecorder = FakeOsRecorder::factory(script);
        h.clock.us = 5'000'000;
        h.open();
    }
    main& w() { return h.w(); }
    QString target(const QString& name) const { return QDir(h.tmp.path()).filePath(name); }
    // Clicks record with the dialog answering `name` in the temp folder.
    bool startRecording(const QString& name = "take.wav") {
        h.dialogs.answer = target(name);
        w().cRecordTaste_MouseDown(10, 10);
        return script->recording;
    }
    Resources& res() { return w().resources(); }

    Harness h;
    std::shared_ptr<RecorderScript> script;
};

// Replaces the recording with n bytes of 'x', so the empty-file check after a stop sees that size.
void writeBytes(const QString& path, int n) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(n, 'x'));
}

// The German texts are kept as UTF-8 and compared after fromUtf8, since they hold non-ASCII
// characters.
const char* kStartFailed = "Aufnahme konnte nicht gestartet werden (Mic-Rechte / BlackHole-Eingabe prüfen).";
const char* kEmpty = "Aufnahme ist leer/stumm (nur WAV-Header). Bitte BlackHole/Mic-Rechte prüfen.";
const char* kIdleHint = "Starte den Composer und zeichne das Ergebnis auf.";

} // namespace

TEST(RecordButton, CancelInTheSaveDialogChangesNothing) {
    Window t;
    t.h.clock.local = QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9));
    // An empty answer stands for Cancel in the save dialog.
    t.h.dialogs.answer.reset();
    EXPECT_TRUE(t.w().cRecordTaste_MouseDown(1, 1));
    EXPECT_EQ(t.h.dialogs.saveTitles, QStringList{QString::fromUtf8("Aufnahme speichern als…")});
    // The dialog suggests SuggestedName of the clock's local time.
    EXPECT_EQ(t.h.dialogs.suggestions, QStringList{"Sonoquill_2024-03-07_14-05-09.wav"});
    EXPECT_TRUE(t.w().cRecordTaste->shows(t.res().record_off()));
    // 800 is the idle window height. A running recording makes it 900, as the next test shows.
    EXPECT_EQ(t.w().Height(), 800);
    EXPECT_FALSE(t.w().recorder->TargetFile.has_value());
    EXPECT_EQ(t.script->made, 0);
    EXPECT_TRUE(t.h.dialogs.messages.isEmpty());
    EXPECT_FALSE(t.w().TimerRecord.isOn());
}

TEST(RecordButton, ASuccessfulStartShowsTheFileGrowsTheWindowAndStartsBothTimers) {
    Window t;
    t.w().wave = {0.5, 0.25};
    t.h.clock.us = 12'345'678;
    ASSERT_TRUE(t.startRecording("my take.wav"));

    EXPECT_EQ(t.w().recorder->TargetFile->absoluteFilePath(), QFileInfo(t.target("my take.wav")).absoluteFilePath());
    EXPECT_EQ(t.w().label_recordFile->text(), "my take.wav");
    EXPECT_FALSE(t.w().label_recordFile->isHidden());
    EXPECT_EQ(t.w().LabelHinweis->text(), "Aufnahme ist gestartet:");
    EXPECT_TRUE(t.w().cRecordTaste->shows(t.res().record_on()));
    EXPECT_FALSE(t.w().GroupBox2->isHidden());
    for (QLabel* l : {t.w().stu, t.w().min, t.w().sec}) EXPECT_EQ(l->text(), "00");
    // recordStartUs holds the clock's microseconds as seconds: 12'345'678 µs gives 12.345678.
    EXPECT_DOUBLE_EQ(t.w().recordStartUs, 12.345678);
    EXPECT_TRUE(t.w().TimerRecord.isOn());
    EXPECT_EQ(t.w().Height(), 900);
    EXPECT_FALSE(t.w().GroupBox3->isHidden());
    EXPECT_FALSE(t.w().cWaveForm->isHidden());
    // The level history is cleared on start, so the two old values are gone.
    EXPECT_TRUE(t.w().wave.empty());
    EXPECT_TRUE(t.w().TimerWaveForm.isOn());
    EXPECT_TRUE(t.h.dialogs.messages.isEmpty());
}

TEST(RecordButton, AFailedStartShowsTheMessageAndHidesTheDuration) {
    // All three ways of failing lead to the same message and the same idle screen.
    const struct {
        const char* name;
        std::function<void(RecorderScript&)> arrange;
    } cases[] = {
        {"start answers false", [](RecorderScript& s) { s.initResult = false; }},
        {"record refused", [](RecorderScript& s) { s.recordResult = false; }},
        {"started, but not recording when asked", [](RecorderScript& s) { s.endsAtOnce = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window t;
        // The duration box and its timer are turned on first, so the test can show that the
        // failure turns them off.
        t.w().GroupBox2->setVisible(true);
        t.w().TimerRecord.on();
        c.arrange(*t.script);
        t.startRecording();
        EXPECT_EQ(t.h.dialogs.messages, QStringList{QString::fromUtf8(kStartFailed)});
        EXPECT_TRUE(t.w().cRecordTaste->shows(t.res().record_off()));
        EXPECT_TRUE(t.w().GroupBox2->isHidden());
        EXPECT_FALSE(t.w().TimerRecord.isOn());
        EXPECT_FALSE(t.w().TimerWaveForm.isOn());
        EXPECT_EQ(t.w().Height(), 800);
        EXPECT_TRUE(t.w().label_recordFile->isHidden());
        // The file of the failed attempt is still remembered.
        EXPECT_EQ(t.w().recorder->LastFile()->fileName(), "take.wav");
    }
}

TEST(RecordButton, StoppingWithTheButtonFoldsAwayAndChecksForAnEmptyFile) {
    const struct {
        int bytes; // -1: no file at all
        bool warned;
    } cases[] = {{44, true}, {45, false}, {0, true}, {100000, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        Window t;
        ASSERT_TRUE(t.startRecording("r.wav"));
        // Overwrites what the fake left, so only the written size counts.
        if (c.bytes >= 0) writeBytes(t.target("r.wav"), c.bytes);
        t.w().label_recordFile->setVisible(true);

        // A second click on the button stops the recording.
        EXPECT_TRUE(t.w().cRecordTaste_MouseDown(3, 3));
        EXPECT_TRUE(t.script->calls.contains("stop"));
        EXPECT_TRUE(t.w().cRecordTaste->shows(t.res().record_off()));
        EXPECT_FALSE(t.w().GroupBox2->isHidden()) << "the final duration stays on screen";
        EXPECT_FALSE(t.w().TimerRecord.isOn());
        EXPECT_FALSE(t.w().TimerWaveForm.isOn());
        EXPECT_EQ(t.w().Height(), 800);
        EXPECT_FALSE(t.w().GroupBox3->isHidden());
        EXPECT_TRUE(t.w().cWaveForm->isHidden());
        EXPECT_EQ(t.w().LabelHinweis->text(), kIdleHint);
        EXPECT_TRUE(t.w().label_recordFile->isHidden());
        EXPECT_EQ(t.w().label_recordFile->text(), "");
        EXPECT_EQ(t.h.dialogs.messages, c.warned ? QStringList{QString::fromUtf8(kEmpty)} : QStringList{});
    }
}

TEST(RecordButton, DurationTickShowsHoursMinutesSeconds) {
    const struct {
        double seconds;
        const char *h, *m, *s;
    } cases[] = {
        {0.0, "00", "00", "00"},    {59.999, "00", "00", "59"}, {60.0, "00", "01", "00"},
        {3725.0, "01", "02", "05"}, {3725.9, "01", "02", "05"}, {360000.0, "100", "00", "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        Window t;
        // The start has half a microsecond, so the elapsed time comes out exact and cutting it
        // gives the expected second.
        t.h.clock.us = 1'000'000.5;
        ASSERT_TRUE(t.startRecording());
        t.h.clock.us = 1'000'000.5 + c.seconds * 1e6;
        t.w().TimerRecord_Action(t.w().TimerRecord);
        EXPECT_EQ(t.w().stu->text(), c.h);
        EXPECT_EQ(t.w().min->text(), c.m);
        EXPECT_EQ(t.w().sec->text(), c.s);
        EXPECT_TRUE(t.w().TimerRecord.isOn());
    }
}

// A tick that finds the recorder no longer recording switches the timer off and resets the button,
// but keeps the last shown duration.
TEST(RecordButton, DurationTickOfAnEndedRecordingSwitchesItselfOff) {
    Window t;
    ASSERT_TRUE(t.startRecording());
    t.h.clock.us += 7e6;
    t.w().TimerRecord_Action(t.w().TimerRecord);
    EXPECT_EQ(t.w().sec->text(), "07");
    t.script->recording = false; // the recorder ended by itself
    t.h.clock.us += 5e6;
    // Runs the harness's timers over 1000 ms of fake time.
    t.h.advance(1000);
    EXPECT_FALSE(t.w().TimerRecord.isOn());
    EXPECT_TRUE(t.w().cRecordTaste->shows(t.res().record_off()));
    EXPECT_EQ(t.w().sec->text(), "07");
}

// StopRecord hides the meter and every group box. Only TimerRecord stays on, to be switched off by
// its own next tick.
TEST(RecordButton, StopRecordEndsTheRecordingAndHidesEverything) {
    Window t;
    ASSERT_TRUE(t.startRecording());
    t.w().GroupBox4->setVisible(true);
    t.w().StopRecord();
    EXPECT_TRUE(t.script->calls.contains("stop"));
    EXPECT_TRUE(t.w().cRecordTaste->shows(t.res().record_off()));
    EXPECT_EQ(t.w().LabelHinweis->text(), "Die Aufnahme wurde sicher beendet.");
    EXPECT_EQ(t.w().label_recordFile->text(), "");
    EXPECT_TRUE(t.w().label_recordFile->isHidden());
    EXPECT_FALSE(t.w().TimerWaveForm.isOn());
    for (QWidget* c :
         std::initializer_list<QWidget*>{t.w().cWaveForm, t.w().GroupBox2, t.w().GroupBox3, t.w().GroupBox4})
        EXPECT_TRUE(c->isHidden());
    EXPECT_EQ(t.w().Height(), 800);
    EXPECT_TRUE(t.w().TimerRecord.isOn()) << "left to its next tick";
    EXPECT_TRUE(t.h.dialogs.messages.isEmpty()) << "no empty check here";
}

// With no recording running, StopRecord leaves the screen and the recorder alone.
TEST(RecordButton, StopRecordWithoutARecordingDoesNothing) {
    Window t;
    t.w().LabelHinweis->setText("unchanged");
    t.w().GroupBox4->setVisible(true);
    t.w().StopRecord();
    EXPECT_EQ(t.w().LabelHinweis->text(), "unchanged");
    EXPECT_FALSE(t.w().GroupBox4->isHidden());
    EXPECT_FALSE(t.script->calls.contains("stop"));
}

TEST(RecordButton, TheButtonIsOfferedOnlyWhenTheLoopBackDriverIsFound) {
    const struct {
        int exitCode;
        const char* report;
        bool offered;
        const char* hint;
    } cases[] = {
        {0, "Sink #0\n\tName: BlackHole_2ch\n\tDescription: BlackHole 2ch\n", true, "'BlackHole 2ch' ist installiert."},
        {0, "Sink #0\n\tDescription: Built-in Audio\n", false,
         "Recording: Für Aufnahmen bitte 'BlackHole 2ch' installieren."},
        {1, "blackhole", false, "Recording: Für Aufnahmen bitte 'BlackHole 2ch' installieren."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        Window t;
        // The fake shell gives every command the same exit code and output.
        t.h.shell.answer = [&](const QString&, const QStringList&) { return ShellResult{c.exitCode, c.report, false}; };
        // UpdateRecordingUIAfterStart decides from the device report whether the record group is
        // shown.
        t.w().UpdateRecordingUIAfterStart();
        EXPECT_EQ(!t.w().GroupBox4->isHidden(), c.offered);
        EXPECT_EQ(t.w().LabelHinweis->text(), QString::fromUtf8(c.hint));
    }
}

TEST(RecordButton, StoppingTheComposerWhileRecordingEndsTheRecording) {
    Window t;
    t.h.shell.answer = [](const QString&, const QStringList&) {
        return ShellResult{0, "Sink #0\n\tDescription: BlackHole 2ch\n", false};
    };
    // The first click starts the composer, which shows the record group. The second click, during
    // the recording, stops both.
    t.w().pbStart->click();
    ASSERT_FALSE(t.w().GroupBox4->isHidden());
    ASSERT_TRUE(t.startRecording());
    t.w().pbStart->click();
    EXPECT_TRUE(t.script->calls.contains("stop"));
    EXPECT_FALSE(t.w().recorder->IsRecording());
    EXPECT_TRUE(t.w().GroupBox4->isHidden());
    EXPECT_EQ(t.w().LabelHinweis->text(), kIdleHint);
    EXPECT_EQ(t.w().Height(), 800);
}

// ---- The level meter strip ---------------------------------------------------

TEST(LevelMeter, MapsTheMeanPeakToALevelAndSquaresIt) {
    const struct {
        float l, r;
        double level;
        const char* logLine;
    } cases[] = {
        {-45, -45, 0.0, "L=-45 R=-45"},
        {-5, -5, 1.0, "L=-5 R=-5"},
        {-25, -25, 0.25, "L=-25 R=-25"},
        {-5, -85, 0.0, "L=-5 R=-85"},
        {0, 0, 1.0, "L=0 R=0"},
        {-160, -160, 0.0, "L=-160 R=-160"},
        {-35, -35, 0.0625, "L=-35 R=-35"},
        {-42.5, -7.5, 0.25, "L=-42.5 R=-7.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logLine);
        Window t;
        ASSERT_TRUE(t.startRecording());
        t.script->peak[0] = c.l;
        t.script->peak[1] = c.r;
        t.h.log.lines.clear();
        t.script->calls.clear();
        t.w().TimerWaveForm_Action(t.w().TimerWaveForm);
        ASSERT_EQ(t.w().wave.size(), 1u);
        EXPECT_DOUBLE_EQ(t.w().wave[0], c.level);
        EXPECT_EQ(t.h.log.lines, QStringList{c.logLine});
        // Each tick asks isRecording first, then updates and reads both channels.
        EXPECT_EQ(t.script->calls,
                  (QStringList{"isRecording", "updateMeters", "peakPowerForChannel:0", "peakPowerForChannel:1"}));
    }
}

TEST(LevelMeter, KeepsTheLast220Values) {
    Window t;
    ASSERT_TRUE(t.startRecording());
    for (int i = 0; i < 221; ++i) {
        // Levels 0, 1/220², … so every sample is told apart by its value.
        t.script->peak[0] = t.script->peak[1] = float(-45.0 + 40.0 * i / 220.0);
        t.w().TimerWaveForm_Action(t.w().TimerWaveForm);
    }
    ASSERT_EQ(t.w().wave.size(), 220u);
    EXPECT_NEAR(t.w().wave.front(), std::pow(1.0 / 220.0, 2), 1e-6);
    EXPECT_NEAR(t.w().wave.back(), 1.0, 1e-6);
    // One tick more still holds the history at 220 values.
    t.w().TimerWaveForm_Action(t.w().TimerWaveForm);
    EXPECT_EQ(t.w().wave.size(), 220u);
}

TEST(LevelMeter, ASampleAfterTheRecordingStoppedChangesNothing) {
    Window t;
    ASSERT_TRUE(t.startRecording());
    t.w().TimerWaveForm_Action(t.w().TimerWaveForm);
    // The fake now says it stopped. The next tick must neither add a value nor log.
    t.script->recording = false;
    t.h.log.lines.clear();
    t.w().TimerWaveForm_Action(t.w().TimerWaveForm);
    EXPECT_EQ(t.w().wave.size(), 1u);
    EXPECT_TRUE(t.h.log.lines.isEmpty());
}

TEST(LevelMeter, RunsFiveTimesASecondWhileRecording) {
    Window t;
    ASSERT_TRUE(t.startRecording());
    t.h.advance(1000);
    EXPECT_EQ(t.w().wave.size(), 5u);
    // 1000 ms of fake time give five ticks, one every 200 ms, each logging one L= line.
    EXPECT_EQ(t.h.log.lines.filter(QRegularExpression("^L=")).size(), 5);
}

namespace {
QImage paintStrip(main& w) {
    // Filled with an opaque color first, so transparent pixels afterwards prove the paint cleared
    // the strip.
    QImage img(w.cWaveForm->width(), w.cWaveForm->height(), QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(10, 20, 30));
    QPainter g(&img);
    w.cWaveForm_Paint(g);
    return img;
}
bool isGreen(const QImage& img, int x, int y) {
    const QColor c = img.pixelColor(x, y);
    // Rough thresholds, so that anti-aliased edges of the green line still count and the
    // background never does.
    return c.green() > 100 && c.red() < 50 && c.blue() < 50;
}
int greenCount(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += isGreen(img, x, y);
    return n;
}
} // namespace

TEST(LevelMeter, PaintClearsTheStripAndDrawsTheHistoryFromTheMiddleLineUp) {
    Window t;
    main& w = t.w();
    // The strip is 1100×90. The middle line is at y 45, and level 1 reaches y 2, so a level covers
    // 43 pixels.
    ASSERT_EQ(w.cWaveForm->width(), 1100);
    ASSERT_EQ(w.cWaveForm->height(), 90);

    // Cleared: the canvas is transparent where nothing is drawn.
    w.wave = {0.7};
    // A single value gives no segment to draw.
    QImage one = paintStrip(w);
    EXPECT_EQ(greenCount(one), 0);
    EXPECT_EQ(one.pixelColor(500, 45).alpha(), 0);

    // Two values: one segment from x 0 to 1100/219 (about 5).
    w.wave = {0.0, 1.0};
    QImage two = paintStrip(w);
    EXPECT_TRUE(isGreen(two, 0, 45)); // level 0 sits on the middle line
    EXPECT_TRUE(isGreen(two, 5, 2));  // level 1 two pixels below the top
    for (int y = 0; y < 90; ++y)
        for (int x = 7; x < 1100; ++x) ASSERT_FALSE(isGreen(two, x, y)) << x << "," << y;
    // Nothing below y 47: lines stay on or just above the middle line.
    for (int y = 47; y < 90; ++y)
        for (int x = 0; x < 1100; ++x) ASSERT_FALSE(isGreen(two, x, y)) << "below the middle " << x << "," << y;

    // A full history spans the width; a quarter level lies a quarter of the way up.
    w.wave.assign(220, 0.25);
    QImage full = paintStrip(w);
    // 45 - 0.25*43 = 34.25, which rounds to 34.
    const int yQuarter = int(std::lround(45 - 0.25 * 43));
    EXPECT_TRUE(isGreen(full, 550, yQuarter));
    EXPECT_TRUE(isGreen(full, 1098, yQuarter));
    // With all levels at a quarter, the middle line itself stays empty.
    EXPECT_FALSE(isGreen(full, 550, 45));
}

// ---- The recording's file format ---------------------------------------------

namespace {
// The fields of a WAV header a picky reader looks at.
struct HeaderFacts {
    QByteArray id; // "RIFF" or "RF64"
    int tag = 0;   // format tag of the fmt chunk
    // bits is the bits per sample from the fmt chunk.
    int channels = 0, rate = 0, bits = 0;
    bool hasDs64 = false;
};
// Walks the chunks in the first 4096 bytes from offset 12, past the RIFF id, size and WAVE tag. It
// reads little-endian fields and stops at the data chunk.
HeaderFacts headerFacts(const QString& path) {
    HeaderFacts h;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return h;
    const QByteArray b = f.read(4096);
    auto u16 = [&](int at) { return int(uchar(b[at]) | uchar(b[at + 1]) << 8); };
    // Puts a 32-bit value together from two little-endian 16-bit halves.
    auto u32 = [&](int at) { return qint64(u16(at)) | qint64(u16(at + 2)) << 16; };
    h.id = b.left(4);
    for (int at = 12; at + 8 <= b.size();) {
        const QByteArray chunk = b.mid(at, 4);
        if (chunk == "ds64") h.hasDs64 = true;
        if (chunk == "fmt ") {
            // Offsets count from the chunk's id: tag at 8, channels at 10, rate at 12, bits per
            // sample at 22.
            h.tag = u16(at + 8);
            h.channels = u16(at + 10);
            h.rate = int(u32(at + 12));
            h.bits = u16(at + 22);
        }
        if (chunk == "data") break;
        // Jumps over the chunk's 8-byte head and its declared size. This also passes over a ds64
        // chunk to the fmt chunk.
        at += 8 + int(u32(at + 4));
    }
    return h;
}

// Pushes the ramp in blocks of 4096 frames and returns an empty string on success, or the writer's
// error.
QString recordRamp(WavCaptureWriter& w, const QString& path, int frames) {
    if (!w.create(path, nullptr) || !w.start()) return "could not start";
    for (int done = 0; done < frames; done += 4096) {
        const int n = std::min(4096, frames - done);
        const auto v = rampFrames(done, n);
        w.push(v.data(), n);
        // The ring holds four seconds: never let the writer fall two behind.
        for (int i = 0; i < 2000 && w.framesWritten() + 2 * 44100 < done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    w.finish();
    return w.failed() ? w.error() : QString();
}
} // namespace

TEST(WavWriter, ARecordingIsAPlainPcmWaveThatEveryReaderAccepts) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("plain.wav");
    WavCaptureWriter w;
    ASSERT_EQ(recordRamp(w, path, 44100), "");
    const HeaderFacts h = headerFacts(path);
    EXPECT_EQ(h.id, "RIFF");
    // Tag 1 is plain PCM. The extensible tag would be turned down by readers such as Python's wave
    // module.
    EXPECT_EQ(h.tag, 1) << "WAVE_FORMAT_PCM, not the extensible 0xFFFE";
    EXPECT_EQ(h.channels, 2);
    EXPECT_EQ(h.rate, 44100);
    EXPECT_EQ(h.bits, 16);
    const WavFacts f = readWav(path);
    ASSERT_TRUE(f.readable);
    EXPECT_EQ(f.frames, 44100);
    // Python's wave module is the pickiest reader at hand (when there is a Python).
    const QString python = QStandardPaths::findExecutable("python3");
    // Without python3 the test ends here, having passed the checks above.
    if (python.isEmpty()) return;
    QProcess p;
    p.start(python, {"-c",
                     "import wave,sys; w=wave.open(sys.argv[1]); "
                     "print(w.getnframes(), w.getnchannels(), w.getsampwidth(), w.getframerate())",
                     path});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Python prints frames, channels, sample width in bytes and rate.
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), "44100 2 2 44100");
}

TEST(WavWriter, PastWhatRiffSizesCountTheFileTurnsIntoRf64WithItsFullLength) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("long.wav");
    WavCaptureWriter w;
    // 256 KiB stands in for 4 GiB; the recording is four times that.
    w.setLargestPlainRiff(256 * 1024);
    // 262144 frames at 4 bytes each are 1 MiB of data, four times the 256 KiB limit.
    const int frames = 4 * 256 * 1024 / 4;
    ASSERT_EQ(recordRamp(w, path, frames), "");
    const HeaderFacts h = headerFacts(path);
    // A recording past the limit turns into RF64 with a ds64 chunk, yet keeps the plain PCM tag.
    EXPECT_EQ(h.id, "RF64");
    EXPECT_TRUE(h.hasDs64);
    EXPECT_EQ(h.tag, 1);
    const WavFacts f = readWav(path);
    ASSERT_TRUE(f.readable);
    ASSERT_EQ(f.frames, frames);
    const auto expected = rampFrames(0, frames);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(f.samples[i], expected[i]) << "sample " << i;
}

// ---- A recording that ends by itself -----------------------------------------

TEST(RecordButton, ARecordingEndedByAFullDiskOrALostInputFoldsAwayAndSaysWhy) {
    struct Case {
        RecordingEnd cause;
        const char* says;
    };
    // A full disk and a lost input each give their own text in the message.
    for (const Case& c : {Case{RecordingEnd::WriteFailed, "Datenträger voll"},
                          Case{RecordingEnd::InputLost, "Aufnahmegerät ist nicht mehr verfügbar"}}) {
        SCOPED_TRACE(c.says);
        Window t;
        // Starts the composer first, so the end of the recording can be seen not to stop it.
        t.w().pbStart_Action();
        ASSERT_TRUE(t.startRecording("take.wav"));
        ASSERT_EQ(t.w().Height(), 900);
        // 12 s pass and one tick shows them.
        t.h.clock.us += 12e6;
        t.h.advance(1000);
        EXPECT_EQ(t.w().sec->text(), "12");

        t.script->recording = false;
        // The fake stops recording and gives the reason for the end.
        t.script->endCause = c.cause;
        // This second is never shown, because the tick that finds the end keeps the old duration.
        t.h.clock.us += 1e6;
        t.h.advance(1000);
        // Idle as after a click on the record button: button, hint, meter, height.
        EXPECT_FALSE(t.w().TimerRecord.isOn());
        EXPECT_FALSE(t.w().TimerWaveForm.isOn());
        EXPECT_TRUE(t.w().cRecordTaste->shows(t.res().record_off()));
        EXPECT_EQ(t.w().Height(), 800);
        EXPECT_TRUE(t.w().cWaveForm->isHidden());
        EXPECT_EQ(t.w().LabelHinweis->text(), kIdleHint);
        EXPECT_TRUE(t.w().label_recordFile->isHidden());
        // The clock keeps the final duration, as after a stop.
        EXPECT_FALSE(t.w().GroupBox2->isHidden());
        EXPECT_EQ(t.w().sec->text(), "12");
        ASSERT_EQ(t.h.dialogs.messages.size(), 1);
        EXPECT_TRUE(t.h.dialogs.messages[0].contains(QString::fromUtf8(c.says)))
            << t.h.dialogs.messages[0].toStdString();
        // The message also names the file that was being recorded.
        EXPECT_TRUE(t.h.dialogs.messages[0].contains("take.wav"));
        // Once: the next ticks find nothing more to say, and the composer plays on.
        t.h.advance(3000);
        EXPECT_EQ(t.h.dialogs.messages.size(), 1);
        // The composer is still playing: its button still reads Stop.
        EXPECT_EQ(t.w().pbStart->text(), "Stop");
        // And the button starts the next recording as usual.
        EXPECT_TRUE(t.startRecording("next.wav"));
    }
}

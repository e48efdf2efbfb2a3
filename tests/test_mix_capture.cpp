// Keeping the mix without a loop-back device: the master tap and its history
// of the last minutes, the direct capture to 24-bit WAV, and the File menu
// items that drive them.
#include "app/app.h"
#include "app/render.h"
#include "audio/master_tap.h"
#include "audio/sound_player.h"
#include "engine/main_window.h"
#include "recording/mix_capture.h"
#include "recording/wav_capture_writer.h"
#include "support/example_render.h"
#include "support/fake_recorder.h"
#include "support/harness.h"
#include "support/tones.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// Filled by readInts; when libsndfile cannot open the file only readable stays false and every
// other field keeps its zero.
struct Pcm {
    bool readable = false;
    int rate = 0, channels = 0, format = 0;
    int64_t frames = 0;
    std::vector<int> samples; // as libsndfile's int read: the sample in the top bits
};

// Opens the file with libsndfile and reads every channel interleaved as int, so a 16-bit file and
// a 24-bit file are compared on the same scale by shifting.
Pcm readInts(const QString& path) {
    Pcm p;
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return p;
    p.readable = true;
    p.rate = info.samplerate;
    p.channels = info.channels;
    p.format = info.format;
    // A header still being written may claim anything: never more than the file holds.
    p.frames = std::clamp<int64_t>(info.frames, 0, QFileInfo(path).size());
    // Room for frames × channels values; a file the clamp above cut short simply gets fewer.
    p.samples.resize(size_t(p.frames) * size_t(info.channels));
    // Trimmed again to the count sf_read_int actually returned, so a short read leaves no trailing
    // zeros that would pass for samples; a negative return counts as nothing read.
    p.samples.resize(size_t(std::max<sf_count_t>(0, sf_read_int(f, p.samples.data(), sf_count_t(p.samples.size())))));
    sf_close(f);
    return p;
}

// Master-output blocks whose 16-bit values name their frame: left = index
// modulo 30000, right = its negative.
std::vector<float> countingFrames(int64_t first, int count) {
    // Two floats per frame, interleaved left then right.
    std::vector<float> v(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        // The modulo keeps k within 16-bit range: frame 40000 gives k = 10000, and frame 29999 is
        // followed by k = 0.
        const auto k = float((first + i) % 30000);
        // Dividing by 32767 makes the 16-bit conversion yield k back, which the tests recover with
        // `>> 16`.
        v[2 * size_t(i)] = k / 32767.0f;
        v[2 * size_t(i) + 1] = -k / 32767.0f;
    }
    return v;
}

// Feeds `total` counting frames in blocks of uneven size, as a device would.
void feedCounting(MasterTap& tap, int64_t total) {
    // The sizes cycle so the ring's wrap falls at varying offsets inside a block, including a
    // 7-frame one.
    static const int blocks[] = {512, 1000, 7, 4096, 333, 2048};
    int64_t at = 0;
    for (int b = 0; at < total; ++b) {
        // The last block is trimmed to what remains: for total 1234 the blocks are 512 then 722.
        const int n = int(std::min<int64_t>(blocks[b % 6], total - at));
        const auto v = countingFrames(at, n);
        tap.feed(v.data(), n);
        at += n;
    }
}

// The recordings folder the capture is expected to use under the given documents folder.
QString recordingsIn(const QString& docs) { return QDir(docs).filePath("Sonoquill Recordings"); }

// Names only, sorted; a folder that does not exist yields an empty list, which the tests read as
// no file written.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

// Saves the last minutes and waits for the worker; the result it reported.
MixCapture::SaveResult saveAndWait(MixCapture& mix, bool* started = nullptr) {
    // Stays default-constructed if the callback never runs, so a refused save is judged by `error`
    // alone.
    MixCapture::SaveResult result;
    QString why;
    // The callback runs on the worker thread, as TheFileIsWrittenOnAWorkerThread shows;
    // waitForSave below orders its write to `result` before this function reads it.
    const bool ok = mix.saveLastMinutes([&result](const MixCapture::SaveResult& r) { result = r; }, &why);
    // Reports whether saveLastMinutes accepted the request, apart from the outcome the worker
    // reports.
    if (started) *started = ok;
    // Waited for even after a refusal, so callers never race a worker still writing.
    mix.waitForSave();
    // A refusal leaves no worker result, so the reason saveLastMinutes gave becomes the error.
    if (!ok) result.error = why;
    return result;
}

} // namespace

// ---- The history of the last minutes --------------------------------------------

TEST(LastMinutes, ALongRunKeepsExactlyItsLastFramesInOrderWithoutASeam) {
    // A small history (3000 frames at 1000 Hz) and a run that wraps the ring,
    // margin included, several times.
    const struct {
        int64_t fed;
        int64_t expectFirst; // frame index of the file's first frame
    } cases[] = {{50000, 47000}, {1234, 0}, {3000, 0}, {18001, 15001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fed);
        QTemporaryDir docs;
        MemoryLog log;
        FakeClock clock;
        // 1000 frames per second and 3000 frames of history, so the feeds below wrap the ring many
        // times.
        MasterTap tap(1000, 3000);
        // A fresh folder per case, so each case's single file is the only one there.
        MixCapture mix(tap, log, clock, docs.path());
        feedCounting(tap, c.fed);
        EXPECT_TRUE(mix.canSaveLastMinutes());
        const auto r = saveAndWait(mix);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        // The same fixed time for every case, and the "_rückblick" suffix sets a last-minutes save
        // apart from a running capture's file.
        EXPECT_EQ(QFileInfo(r.file).fileName(), QString::fromUtf8("Sonoquill_2024-03-07_14-05-09_rückblick.wav"));
        EXPECT_EQ(QFileInfo(r.file).path(), recordingsIn(docs.path()));
        const Pcm p = readInts(r.file);
        ASSERT_TRUE(p.readable);
        EXPECT_EQ(p.rate, 1000);
        // The history is saved as 16-bit PCM, unlike the 24-bit running capture.
        EXPECT_EQ(p.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        // Exactly the kept frames: 50000 fed gives 3000, 1234 fed gives 1234.
        ASSERT_EQ(p.frames, c.fed - c.expectFirst);
        // Each frame must carry its own index, so a seam at the ring's wrap point would show as a
        // jump in k.
        for (int64_t i = 0; i < p.frames; ++i) {
            const int k = int((c.expectFirst + i) % 30000);
            ASSERT_EQ(p.samples[size_t(2 * i)] >> 16, k) << "frame " << i;
            ASSERT_EQ(p.samples[size_t(2 * i + 1)] >> 16, -k) << "frame " << i;
        }
    }
}

TEST(LastMinutes, NothingPlayedMeansNothingToSaveAndNoFile) {
    QTemporaryDir docs;
    MemoryLog log;
    FakeClock clock;
    MasterTap tap(1000, 3000);
    MixCapture mix(tap, log, clock, docs.path());
    // No sound fed yet, so the save is not offered.
    EXPECT_FALSE(mix.canSaveLastMinutes());
    bool started = true;
    // `started` begins true so that the false below proves saveLastMinutes itself refused.
    const auto r = saveAndWait(mix, &started);
    EXPECT_FALSE(started);
    EXPECT_FALSE(r.error.isEmpty());
    // A refused save creates no file and, by the folder listing, not even a readable folder with
    // one.
    EXPECT_TRUE(filesIn(recordingsIn(docs.path())).isEmpty());

    // Silence alone is not "played something" either, and a tap without a
    // history never offers the save.
    const std::vector<float> quiet(2000, 0.0f);
    tap.feed(quiet.data(), 1000);
    EXPECT_FALSE(mix.canSaveLastMinutes());
    // A history of zero frames.
    MasterTap none(1000, 0);
    MixCapture off(none, log, clock, docs.path());
    // Counting from 1 so the very first frame is already non-zero; from 0 it would begin with a
    // silent frame.
    const auto v = countingFrames(1, 100);
    none.feed(v.data(), 100);
    // The tap hears the sound, yet with no history there is nothing the capture can offer to save.
    EXPECT_TRUE(none.heardSomething());
    EXPECT_FALSE(off.canSaveLastMinutes());
}

TEST(LastMinutes, TheFileIsWrittenOnAWorkerThread) {
    QTemporaryDir docs;
    MemoryLog log;
    FakeClock clock;
    // Five seconds kept at 48000 Hz and six fed, so the save copies across the ring's wrap.
    MasterTap tap(48000, 48000 * 5);
    MixCapture mix(tap, log, clock, docs.path());
    feedCounting(tap, 48000 * 6);
    std::thread::id writer;
    QString why;
    ASSERT_TRUE(
        mix.saveLastMinutes([&writer](const MixCapture::SaveResult&) { writer = std::this_thread::get_id(); }, &why));
    mix.waitForSave();
    // A default id would mean the callback never ran; the second check shows it ran off the
    // calling thread.
    EXPECT_NE(writer, std::thread::id());
    EXPECT_NE(writer, std::this_thread::get_id());
    // A second save in the same second gets a name of its own.
    const auto r = saveAndWait(mix);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(filesIn(recordingsIn(docs.path())).size(), 2);
}

TEST(LastMinutes, FramesOverwrittenOrNotYetFedAreRefused) {
    // The tap is used alone here, without a MixCapture.
    MasterTap tap(1000, 100); // 100 frames kept, 15000 of margin
    // Frames 0 to 19999 fed.
    feedCounting(tap, 20000);
    // 200 int16 values hold 100 stereo frames.
    std::vector<int16_t> out(200);
    // Frames 19900 to 19999 are the newest 100, all still kept.
    EXPECT_TRUE(tap.readHistory(19900, 100, out.data()));
    // The left value of frame 19900, whose index modulo 30000 is 19900.
    EXPECT_EQ(out[0], int16_t(19900 % 30000));
    // 19950 + 100 reaches frame 20049, past the last frame fed.
    EXPECT_FALSE(tap.readHistory(19950, 100, out.data())) << "not fed yet";
    // Frame 100 lies about 19900 frames behind the newest, beyond the 100 kept plus the 15000 of
    // margin.
    EXPECT_FALSE(tap.readHistory(100, 100, out.data())) << "long overwritten";
}

// ---- The 24-bit writer ------------------------------------------------------------

TEST(MixCaptureWriter, WritesFloatFramesAs24BitAtTheGivenRate) {
    QTemporaryDir tmp;
    const QString path = QDir(tmp.path()).filePath("mix.wav");
    // 48000 Hz, 24 bits.
    WavCaptureWriter w(WavCaptureWriter::Format{48000, 24});
    ASSERT_TRUE(w.create(path, nullptr));
    ASSERT_TRUE(w.start());
    std::vector<float> all;
    int frames = 0;
    // Uneven blocks, one of only 3 frames, so any buffering inside the writer is crossed at odd
    // points.
    for (int block : {256, 1000, 3, 4096}) {
        std::vector<float> v(size_t(block) * 2);
        for (int i = 0; i < block; ++i) {
            // A slow sine keeps the left channel within full scale.
            v[2 * size_t(i)] = float(std::sin(0.01 * (frames + i)));
            v[2 * size_t(i) + 1] = (frames + i) % 7 == 0 ? 1.5f : -0.25f; // over full scale is clamped
        }
        w.pushFloat(v.data(), block);
        // Everything pushed, kept to compare the file against sample by sample.
        all.insert(all.end(), v.begin(), v.end());
        frames += block;
    }
    // Finished before reading, so the file is complete when libsndfile opens it.
    w.finish();
    EXPECT_FALSE(w.failed());
    const Pcm p = readInts(path);
    ASSERT_TRUE(p.readable);
    EXPECT_EQ(p.rate, 48000);
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    ASSERT_EQ(p.frames, frames);
    // The file holds exactly what toPcm24 makes of each pushed float, the clamped 1.5 included.
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(p.samples[i], WavCaptureWriter::toPcm24(all[i])) << i;
    // Values over full scale clamp to the largest 24-bit value, given in libsndfile's int scale (×
    // 256).
    EXPECT_EQ(WavCaptureWriter::toPcm24(1.5f), 8388607 * 256);
    // −1.0 maps to −8388607 × 256, the negative of full scale, not the lowest 24-bit value.
    EXPECT_EQ(WavCaptureWriter::toPcm24(-1.0f), -8388607 * 256);
}

// ---- Capture equals the render ----------------------------------------------------

namespace {
// Passes every block on to the capture and keeps a float copy. An offline
// render runs far faster than real time; here, unlike on a device's thread,
// waiting is allowed, so the writer is never outrun (a real-time capture
// would drop and count instead).
struct Tee : MixSink {
    // Holds only a reference: the capture must outlive the Tee.
    explicit Tee(MixCapture& m) : mix(m) {}
    void takeMix(const float* in, int frames) noexcept override {
        // The copy is taken first, so it holds every block whether or not the capture falls
        // behind.
        copy.insert(copy.end(), in, in + 2 * size_t(frames));
        // Waits while more than 44100 frames, one second at the capture's rate, are taken but not
        // yet written; this keeps the capture from ever having to drop.
        while (mix.framesTaken() - mix.framesWritten() > 44100)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mix.takeMix(in, frames);
    }
    MixCapture& mix;
    // Interleaved stereo floats as the master output produced them.
    std::vector<float> copy;
};
} // namespace

TEST(MixCaptureOffline, ACaptureOfASeededWalkIsTheRenderFrameForFrame) {
    QTemporaryDir tmp;
    MemoryLog log;
    FakeClock clock;
    std::unique_ptr<MixCapture> mix;
    std::unique_ptr<Tee> tee;
    QString captured;

    RenderOptions o = sonoquill::test::exampleRender(20000, 4242, QDir(tmp.path()).filePath("piece.wav"));
    // Float output, so the render can be compared bit for bit with the Tee's float copy.
    o.floatFormat = true;
    // Runs with the window before rendering, so the capture is running before the first block
    // reaches the tap.
    o.prepare = [&](main& w) {
        // The master tap exists only on a SoundPlayer; any other audio object fails here.
        auto* player = dynamic_cast<SoundPlayer*>(&w.platform().audio);
        ASSERT_NE(player, nullptr);
        mix = std::make_unique<MixCapture>(player->masterTap(), log, clock, tmp.path());
        QString why;
        ASSERT_TRUE(mix->start(&why)) << why.toStdString();
        // The file name is kept now, to be read once the render has ended.
        captured = mix->file();
        tee = std::make_unique<Tee>(*mix);
        // From here every master block passes through the Tee into the capture.
        player->masterTap().attach(tee.get());
        // The render lets its player go after the window: finish before that.
        QObject::connect(&w, &QObject::destroyed, [&] { mix->stop(); });
    };
    QString errors;
    QTextStream err(&errors);
    // An empty result means the render failed and `errors` says why.
    const auto sum = render(o, err);
    ASSERT_TRUE(sum) << errors.toStdString();
    ASSERT_TRUE(mix);
    // The capture was stopped by the window's destroyed signal connected above.
    EXPECT_FALSE(mix->running());

    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(o.output).constData(), SFM_READ, &info);
    ASSERT_TRUE(f);
    std::vector<float> rendered(size_t(info.frames) * 2);
    // The render's own output file read back as floats.
    sf_readf_float(f, rendered.data(), info.frames);
    sf_close(f);
    // Frames the render reports, times two channels.
    ASSERT_EQ(int64_t(rendered.size()), sum->frames * 2);
    ASSERT_EQ(tee->copy.size(), rendered.size());
    double peak = 0;
    for (size_t i = 0; i < rendered.size(); ++i) {
        // Exact float equality: the Tee saw the very samples the render wrote.
        ASSERT_EQ(tee->copy[i], rendered[i]) << "sample " << i;
        peak = std::max(peak, double(std::fabs(rendered[i])));
    }
    // A silent render would make every comparison here trivially pass.
    EXPECT_GT(peak, 0.01) << "the walk made sound";

    const Pcm p = readInts(captured);
    ASSERT_TRUE(p.readable);
    // The capture runs at the render's 44100 Hz.
    EXPECT_EQ(p.rate, 44100);
    EXPECT_EQ(p.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    ASSERT_EQ(p.frames, sum->frames);
    for (size_t i = 0; i < rendered.size(); ++i)
        ASSERT_EQ(p.samples[i], WavCaptureWriter::toPcm24(rendered[i])) << "sample " << i;
    // The Tee's waiting leaves the capture nothing to drop, and its closing log line reports that.
    EXPECT_TRUE(log.lines.last().endsWith(", 0 dropped")) << log.lines.last().toStdString();
}

// ---- The File menu items ----------------------------------------------------------

namespace {
// The window on fakes with a real offline player and a capture of its output.
struct CaptureRig {
    // keepSeconds sets the history length, documents the folder recordings go under, and the
    // factory replaces the platform's OS recorder.
    CaptureRig(int keepSeconds = 60, QString documents = QString(),
               std::function<std::unique_ptr<OsRecorder>()> makeOsRecorder = nullptr) {
        PlayerOptions po;
        // Sounds are decoded on open, so a tone can play at once.
        po.synchronousDecode = true;
        po.keepSeconds = keepSeconds;
        // An offline player makes output only when play() below renders it.
        player = SoundPlayer::createOffline(po);
        h = std::make_unique<Harness>(QString(), player.get());
        docs = documents.isEmpty() ? h->tmp.path() : documents;
        // Built and placed in the platform before open(), so the window sees the capture when it
        // builds its menu.
        mix = std::make_unique<MixCapture>(player->masterTap(), h->log, h->clock, docs);
        h->platform.mixCapture = mix.get();
        if (makeOsRecorder) h->platform.makeOsRecorder = std::move(makeOsRecorder);
        h->open();
        tone = player->open(QStringLiteral(SONOQUILL_BUILD_DIR) + "/resources/sounds/beep01.wav");
    }
    // The window goes first: the platform holds only a raw pointer to the capture.
    ~CaptureRig() {
        h.reset();
        mix.reset();
    }
    // Plays `ms` of output in virtual time: the player first, then the timers.
    void play(int64_t ms) {
        // 441 frames are 10 ms at 44100 Hz.
        std::vector<float> buf(441 * 2);
        for (int64_t t = 0; t < ms; t += 10) {
            // Each step renders 10 ms and then advances the timers by 10 ms; play(2300) makes 230
            // blocks, 101430 frames.
            player->render(buf.data(), 441);
            h->advance(10);
        }
    }
    main& w() { return h->w(); }

    std::unique_ptr<SoundPlayer> player;
    std::unique_ptr<Harness> h;
    QString docs;
    std::unique_ptr<MixCapture> mix;
    SoundPtr tone;
};
} // namespace

TEST(MixCaptureMenu, TheItemsFollowTheDescribedOnesAfterASeparator) {
    CaptureRig r;
    const QList<QAction*> items = r.w().FileMenu()->actions();
    // Quit, information, separator and the three capture items at least.
    ASSERT_GE(items.size(), 6);
    EXPECT_EQ(items[0], r.w().FileQuit());
    EXPECT_EQ(items[1], r.w().FileInformation());
    EXPECT_TRUE(items[2]->isSeparator());
    const struct {
        QAction* item;
        const char* text;
        const char* shortcut;
    } cases[] = {{r.w().MixCaptureItem(), "Mitschnitt starten", "Ctrl+R"},
                 {r.w().SaveLastMinutesItem(), "Letzte Minuten sichern", "Ctrl+Shift+R"},
                 {r.w().OpenRecordingsFolderItem(), "Aufnahmeordner öffnen", ""}};
    // The three capture items directly after the separator, in order.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].text);
        ASSERT_NE(cases[i].item, nullptr);
        EXPECT_EQ(items[3 + i], cases[i].item);
        EXPECT_EQ(cases[i].item->text(), QString::fromUtf8(cases[i].text));
        // An empty string gives an empty key sequence: the folder item has no shortcut.
        EXPECT_EQ(cases[i].item->shortcut(), QKeySequence(cases[i].shortcut));
    }
    // The library's items come after these, in a group of their own.
    const int library = items.indexOf(r.w().BibliothekWaehlen());
    // The item at 6 is the separator, so the library's items must come after it.
    EXPECT_GT(library, 6);
    EXPECT_TRUE(items.value(6)->isSeparator());
}

TEST(MixCaptureMenu, StartShowsTheRunningCaptureAndStopSavesTheFile) {
    CaptureRig r;
    main& w = r.w();
    w.MixCaptureItem()->trigger();
    // The item's text turns into its stop action.
    EXPECT_EQ(w.MixCaptureItem()->text(), "Mitschnitt beenden");
    ASSERT_TRUE(r.mix->running());
    // The fixed clock fixes the name; a running capture has no suffix.
    const QString name = "Sonoquill_2024-03-07_14-05-09.wav";
    EXPECT_EQ(r.mix->file(), QDir(recordingsIn(r.docs)).filePath(name));

    r.tone->play();
    r.play(2300);
    // After 2.3 s of output the hint shows 00:00:02 followed by the file name.
    EXPECT_EQ(w.LabelHinweis->text(), QString::fromUtf8("Mitschnitt läuft 00:00:02 – ") + name);
    // The composer's Start and Stop leave it running.
    w.pbStart_Action();
    r.play(500);
    w.pbStart_Action();
    EXPECT_TRUE(r.mix->running());

    // The same item stops the capture.
    w.MixCaptureItem()->trigger();
    EXPECT_FALSE(r.mix->running());
    EXPECT_EQ(w.MixCaptureItem()->text(), "Mitschnitt starten");
    EXPECT_EQ(w.LabelHinweis->text(), "Mitschnitt gespeichert: " + name);
    const Pcm p = readInts(r.mix->file());
    ASSERT_TRUE(p.readable);
    // 2300 + 500 ms played, 123480 frames: everything since the start, both stretches.
    EXPECT_EQ(p.frames, 2800 * 441 / 10);
    EXPECT_EQ(p.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    // The tone made the file non-silent.
    EXPECT_TRUE(std::any_of(p.samples.begin(), p.samples.end(), [](int v) { return v != 0; }));
    // No message box on a normal stop.
    EXPECT_TRUE(r.h->dialogs.messages.isEmpty());
}

TEST(MixCaptureMenu, ClosingTheWindowFinishesTheCapture) {
    CaptureRig r;
    r.w().MixCaptureItem()->trigger();
    r.tone->play();
    r.play(300);
    // False lets the close go ahead; the capture is finished on the way.
    EXPECT_FALSE(r.w().Event_CancelClose(false));
    EXPECT_FALSE(r.mix->running());
    const Pcm p = readInts(r.mix->file());
    ASSERT_TRUE(p.readable);
    // 300 ms are 13230 frames.
    EXPECT_EQ(p.frames, 300 * 441 / 10);
}

TEST(MixCaptureMenu, ItRunsBesideARecordButtonRecording) {
    // The script shows whether the fake OS recorder is recording.
    auto script = std::make_shared<RecorderScript>();
    CaptureRig r(60, QString(), FakeOsRecorder::factory(script));
    main& w = r.h->w();
    w.MixCaptureItem()->trigger();
    ASSERT_TRUE(r.mix->running());
    // The file the record button's save dialog will answer with.
    r.h->dialogs.answer = QDir(r.h->tmp.path()).filePath("take.wav");
    // The record button's press that starts its recording.
    w.cRecordTaste_MouseDown(1, 1);
    ASSERT_TRUE(script->recording);
    r.tone->play();
    r.play(600);
    // While the record button records, its own hint line stays; the capture
    // neither overwrites it as it runs nor when it is saved.
    EXPECT_EQ(w.LabelHinweis->text(), "Aufnahme ist gestartet:");
    w.cRecordTaste_MouseDown(1, 1); // the record button's own stop
    EXPECT_FALSE(script->recording);
    // The capture and the record button stop independently.
    EXPECT_TRUE(r.mix->running()) << "the capture is not the record button's";
    w.MixCaptureItem()->trigger();
    // Once the record button no longer records, the capture's save message is shown.
    EXPECT_TRUE(w.LabelHinweis->text().startsWith("Mitschnitt gespeichert: ")) << "no recording any more";
    const Pcm p = readInts(r.mix->file());
    ASSERT_TRUE(p.readable);
    // 600 ms are 26460 frames.
    EXPECT_EQ(p.frames, 600 * 441 / 10);
}

TEST(MixCaptureMenu, EveryWayOfQuittingFinishesTheCapture) {
    const struct {
        const char* how;
        std::function<void(main&)> quit;
    } cases[] = {
        {"Beenden", [](main& w) { w.pbBeenden->click(); }},
        {"close box", [](main& w) { w.close(); }},
        {"Ctrl+Q", [](main& w) { w.FileQuit()->trigger(); }},
    };
    // Each way gets a fresh rig, so every case starts with a stopped capture and an empty folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        CaptureRig r;
        AppShell shell;
        // The shell's menu handlers are attached so that quitting goes the way the program's own
        // quitting does.
        shell.registerMenuHandlers();
        shell.attach(r.h->platform, r.w());
        r.w().show();
        r.w().MixCaptureItem()->trigger();
        r.tone->play();
        r.play(400);
        ASSERT_TRUE(r.mix->running());
        c.quit(r.w());
        // Quitting finished the capture, whichever way.
        EXPECT_FALSE(r.mix->running());
        const Pcm p = readInts(r.mix->file());
        ASSERT_TRUE(p.readable);
        // 400 ms are 17640 frames.
        EXPECT_EQ(p.frames, 400 * 441 / 10);
        // The last log line shows the capture's own closing report.
        EXPECT_TRUE(r.h->log.lines.last().startsWith("Capture: finished ")) << r.h->log.lines.last().toStdString();
    }
}

TEST(MixCaptureMenu, AFolderThatCannotBeMadeIsSaidAndNothingRuns) {
    QTemporaryDir tmp;
    // A plain file stands where the documents folder should be, so no recordings folder can be
    // made under it.
    const QString notADir = QDir(tmp.path()).filePath("plain-file");
    QFile f(notADir);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The rig takes the plain file as its documents folder.
    CaptureRig r(60, notADir);
    r.w().MixCaptureItem()->trigger();
    EXPECT_FALSE(r.mix->running());
    EXPECT_EQ(r.w().MixCaptureItem()->text(), "Mitschnitt starten");
    // A single message saying the capture could not start.
    ASSERT_EQ(r.h->dialogs.messages.size(), 1);
    EXPECT_TRUE(r.h->dialogs.messages[0].startsWith("Mitschnitt konnte nicht gestartet werden: "));
    // Opening the folder fails the same way: a second message, and nothing handed to the URL
    // opener.
    r.w().OpenRecordingsFolderItem()->trigger();
    EXPECT_TRUE(r.h->urls.opened.isEmpty());
    EXPECT_EQ(r.h->dialogs.messages.size(), 2);
}

TEST(MixCaptureMenu, TheSaveWaitsForSoundThenWritesOffTheUiThread) {
    CaptureRig r;
    main& w = r.w();
    // Nothing played yet, so nothing to save.
    EXPECT_FALSE(w.SaveLastMinutesItem()->isEnabled());
    // Silence alone does not enable the save.
    r.play(1000); // silence only
    EXPECT_FALSE(w.SaveLastMinutesItem()->isEnabled());
    r.tone->play();
    r.play(1000);
    // The tone enables it.
    EXPECT_TRUE(w.SaveLastMinutesItem()->isEnabled());

    // The write runs on a worker thread; waitForSave joins it.
    w.SaveLastMinutesItem()->trigger();
    r.mix->waitForSave();
    QCoreApplication::processEvents(); // the worker's report arrives through the event loop
    const QString name = QString::fromUtf8("Sonoquill_2024-03-07_14-05-09_rückblick.wav");
    // The hint names the last-minutes file.
    EXPECT_EQ(w.LabelHinweis->text(), QString::fromUtf8("Gesichert: ") + name);
    const Pcm p = readInts(QDir(recordingsIn(r.docs)).filePath(name));
    ASSERT_TRUE(p.readable);
    // 2000 ms are 88200 frames; with 60 s kept, the silent second is in the file too.
    EXPECT_EQ(p.frames, 2000 * 441 / 10) << "everything played so far";
}

TEST(MixCaptureMenu, OpenFolderMakesItAndHandsItToTheUrlOpener) {
    CaptureRig r;
    // The folder does not exist before the item is used.
    ASSERT_FALSE(QFileInfo::exists(recordingsIn(r.docs)));
    r.w().OpenRecordingsFolderItem()->trigger();
    ASSERT_EQ(r.h->urls.opened.size(), 1);
    EXPECT_EQ(r.h->urls.opened[0], QUrl::fromLocalFile(recordingsIn(r.docs)));
    // The item created it.
    EXPECT_TRUE(QFileInfo(recordingsIn(r.docs)).isDir());
}

TEST(MixCaptureMenu, WithoutACaptureTheItemsAreOff) {
    // A harness with no capture in its platform.
    Harness h;
    main& w = h.open();
    EXPECT_FALSE(w.MixCaptureItem()->isEnabled());
    EXPECT_FALSE(w.SaveLastMinutesItem()->isEnabled());
    // Called directly, the action still shows no message.
    w.MixCapture_Action();
    EXPECT_TRUE(h.dialogs.messages.isEmpty());
}

// ---- A full disk in the middle ----------------------------------------------------

namespace {
// Child process: the window's capture into a file that may not grow past
// `limit`. Exits 0 when the capture ended by itself, said why, named its file
// and the player went on.
[[noreturn]] void captureIntoAFullDisk(const QString& docs, rlim_t limit) {
    // With SIGXFSZ ignored, a write past the file-size limit fails with an error instead of ending
    // the process.
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit the same, so the process cannot raise it again.
    rlimit lim{limit, limit};
    setrlimit(RLIMIT_FSIZE, &lim);
    {
        // Zero seconds kept: no history, only the running capture writes to disk.
        CaptureRig r(0, docs);
        r.w().MixCaptureItem()->trigger();
        // Exit codes tell the parent where it failed: 2 = did not start, 3 = never ended, 4 =
        // ended without the expected message, label or item text.
        if (!r.mix->running()) _exit(2);
        r.tone->playLooping();
        // At most 200 × 100 ms of output; the short sleep gives the writer thread time to reach
        // the limit.
        for (int i = 0; i < 200 && r.mix->running(); ++i) {
            r.play(100);
            QThread::msleep(5);
        }
        if (r.mix->running()) _exit(3);
        const auto& m = r.h->dialogs.messages;
        // Exactly one message, saying the capture was ended.
        const bool said = m.size() == 1 && m[0].startsWith("Der Mitschnitt wurde beendet: ");
        const bool named = r.w().LabelHinweis->text().startsWith("Mitschnitt gespeichert: Sonoquill_");
        const bool reset = r.w().MixCaptureItem()->text() == "Mitschnitt starten";
        // Playing on after the failure must not crash or stop.
        r.play(100); // the program plays on
        // _exit ends at once, without running the rig's destructors.
        _exit(said && named && reset ? 0 : 4);
    }
}
} // namespace

TEST(MixCaptureMenu, AFullDiskEndsTheCaptureWithAMessageAndAReadableFile) {
    QTemporaryDir tmp;
    // 98304 bytes; at 6 bytes per 24-bit stereo frame that holds at most 16384 frames.
    constexpr rlim_t kLimit = 96 * 1024;
    // A death test: the function runs in a child process and only its exit code comes back.
    EXPECT_EXIT(captureIntoAFullDisk(tmp.path(), kLimit), ::testing::ExitedWithCode(0), "");
    const QStringList files = filesIn(recordingsIn(tmp.path()));
    ASSERT_EQ(files.size(), 1);
    const QString path = QDir(recordingsIn(tmp.path())).filePath(files[0]);
    const Pcm p = readInts(path);
    ASSERT_TRUE(p.readable);
    // More than 4410 frames, a tenth of a second at 44100 Hz, was kept.
    EXPECT_GT(p.frames, 4410);
    // The file stayed within the limit.
    EXPECT_LE(QFileInfo(path).size(), qint64(kLimit));
    EXPECT_EQ(p.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
}

// ---- Killed in the middle ---------------------------------------------------------

namespace {
// Tells the child test which documents folder to use.
const char* kKillDocsVar = "SONOQUILL_CAPTURE_KILL_DOCS";
}

// Runs only in the child process of the next test: a device player (SDL's
// dummy driver plays in real time) captured until the process is killed.
TEST(MixCaptureKill, DISABLED_CaptureUntilKilled) {
    // Set only by AKilledCaptureKeepsAllButTheLastSecond, which runs this test in its child.
    const char* docs = getenv(kKillDocsVar);
    ASSERT_TRUE(docs);
    MemoryLog log;
    FakeClock clock;
    auto player = SoundPlayer::createWithDevice(log);
    QTemporaryDir tones;
    const QString tone = QDir(tones.path()).filePath("tone.wav");
    // One second of a 440 Hz tone.
    ASSERT_TRUE(writeTone(tone, 440, 1.0));
    PlayerOptions po;
    MixCapture mix(player->masterTap(), log, clock, QString::fromLocal8Bit(docs));
    SoundPtr s = player->open(tone);
    ASSERT_TRUE(s);
    // The tone is decoded before it plays, so the capture starts on sound.
    player->waitUntilDecoded();
    s->playLooping();
    QString why;
    ASSERT_TRUE(mix.start(&why)) << why.toStdString();
    // The parent reads the rate from this line.
    printf("RATE %d\n", player->sampleRate());
    // Never returns; it ends only when the parent kills the process.
    for (;;) {
        // Frames taken so far, rounded: 3.02 s at 48000 Hz gives 144960.
        printf("TAKEN %lld\n", static_cast<long long>(mix.seconds() * player->sampleRate() + 0.5));
        // Flushed each time so the parent sees every line at once.
        fflush(stdout);
        QThread::msleep(50);
    }
}

TEST(MixCaptureKill, AKilledCaptureKeepsAllButTheLastSecond) {
    QTemporaryDir docs;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kKillDocsVar, docs.path());
    // SDL's dummy driver plays in real time without a sound card.
    env.insert("SDL_AUDIODRIVER", "dummy");
    child.setProcessEnvironment(env);
    // The same test binary, filtered down to the disabled child test.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=MixCaptureKill.DISABLED_CaptureUntilKilled"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    int rate = 0;
    long long taken = 0;
    QElapsedTimer since;
    since.start();
    // Let it capture about three seconds, reading what it reports as it goes.
    while (child.state() == QProcess::Running && since.elapsed() < 20000 && (rate == 0 || taken < 3 * rate)) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
        // All output so far is parsed again each time, so a line split across two reads is read
        // whole later; taken only grows.
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("RATE ")) rate = line.mid(5).toInt();
            if (line.startsWith("TAKEN ")) taken = std::max(taken, line.mid(6).toLongLong());
        }
    }
    ASSERT_GT(rate, 0) << out.toStdString() << child.readAllStandardError().toStdString();
    ASSERT_GE(taken, 3LL * rate) << out.right(400).toStdString();
    // SIGKILL gives the child no chance to finish the file.
    kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const QStringList files = filesIn(recordingsIn(docs.path()));
    ASSERT_EQ(files.size(), 1);
    const QString path = QDir(recordingsIn(docs.path())).filePath(files[0]);
    const Pcm p = readInts(path);
    ASSERT_TRUE(p.readable);
    EXPECT_EQ(p.rate, rate);
    EXPECT_EQ(p.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    // Everything it had taken when it last reported, but at most the last second.
    EXPECT_GE(p.frames, taken - rate);
    // At 6 bytes per frame the header claims no more frames than the file's bytes hold.
    EXPECT_LE(p.frames * 6, QFileInfo(path).size());
    EXPECT_TRUE(std::any_of(p.samples.begin(), p.samples.end(), [](int v) { return v != 0; }));
}

// ---- End to end: the real window, Ctrl+R -----------------------------------------

TEST(MixCaptureEndToEnd, CtrlRPlayCtrlRLeavesTheFileInTheRecordingsFolderOfHome) {
    QTemporaryDir home;
    // Both are changed so the capture and the settings land in the temporary home.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(home.path()).filePath(".config")));
    // Restores the environment however the test ends, including an assertion's early return.
    struct Restore {
        QByteArray home, config;
        ~Restore() {
            qputenv("HOME", home);
            // An empty value is taken to mean it was not set, so it is unset again.
            if (config.isEmpty())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", config);
        }
    } restore{oldHome, oldConfig};

    // As the program puts itself together, on the real timers and player.
    MemoryLog log;
    // The program's real timers, clock and player, unlike the other tests' fakes.
    QtScheduler scheduler;
    SeededRandom random(7);
    SystemClock clock;
    NullShell shell;
    FakeDialogs dialogs;
    FakeUrlOpener urls;
    PlayerOptions po;
    // 600 seconds of history.
    po.keepSeconds = 600;
    auto audio = SoundPlayer::createWithDevice(log, po);
    // No folder given: the test expects the file under HOME's Documents.
    MixCapture mix(audio->masterTap(), log, clock);
    Platform platform{scheduler,
                      random,
                      clock,
                      shell,
                      dialogs,
                      urls,
                      log,
                      *audio,
                      Paths{QStringLiteral(SONOQUILL_BUILD_DIR) + "/resources", QStringLiteral(SONOQUILL_BUILD_DIR)},
                      nullptr};
    // Set before the window is built, as the rig does too.
    platform.mixCapture = &mix;
    {
        // The window is destroyed at the end of this block, before the file is read.
        main w(platform);
        w.open();
        w.show();
        QApplication::setActiveWindow(&w);
        // A window that is not active would not get the shortcut.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 5000));

        // Ctrl+R starts the capture.
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(mix.running()) << dialogs.messages.join('\n').toStdString();
        w.pbStart->click(); // the start jingle and an Atmo loop
        // Two seconds of output, however slowly a busy machine delivers them.
        QElapsedTimer waited;
        waited.start();
        while (mix.seconds() < 2.0 && waited.elapsed() < 20000) QTest::qWait(50);
        // Ctrl+R again stops and saves it.
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        EXPECT_FALSE(mix.running());
        EXPECT_TRUE(w.LabelHinweis->text().startsWith("Mitschnitt gespeichert: Sonoquill_"));
        w.pbStart->click();
    }
    const QString folder = QDir(home.path()).filePath("Documents/Sonoquill Recordings");
    const QStringList files = filesIn(folder);
    ASSERT_EQ(files.size(), 1) << folder.toStdString();
    EXPECT_TRUE(
        QRegularExpression("^Sonoquill_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.wav$").match(files[0]).hasMatch());
    const Pcm p = readInts(QDir(folder).filePath(files[0]));
    ASSERT_TRUE(p.readable);
    EXPECT_EQ(p.rate, audio->sampleRate());
    // The right length: every frame the tap took between the two presses.
    EXPECT_EQ(p.frames, int64_t(std::llround(mix.seconds() * audio->sampleRate())));
    EXPECT_GE(p.frames, audio->sampleRate() * 2); // the wait above ends at two seconds or just past
    EXPECT_LT(p.frames, audio->sampleRate() * 25);
    int peak = 0;
    // Shifting by 8 gives the 24-bit value.
    for (int v : p.samples) peak = std::max(peak, std::abs(v >> 8));
    // 8388607 / 100 is one hundredth of full scale, −40 dBFS.
    EXPECT_GT(peak, 8388607 / 100) << "louder than -40 dBFS";
}

// ---- Without a sound card: the silent fallback output -----------------------------

TEST(MixCaptureSilentOutput, TheFallbackOutputIsCapturedToo) {
    // A driver that does not exist: the player keeps going on its silent thread.
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    // Set only for creating the player and restored right after.
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    MemoryLog log;
    FakeClock clock;
    auto player = SoundPlayer::createWithDevice(log);
    qputenv("SDL_AUDIODRIVER", driver);
    // No device: the player falls back to its silent output thread.
    ASSERT_FALSE(player->hasDevice());
    QTemporaryDir tmp;
    const QString tone = QDir(tmp.path()).filePath("tone.wav");
    // Half a second of a 440 Hz tone.
    ASSERT_TRUE(writeTone(tone, 440, 0.5));
    SoundPtr s = player->open(tone);
    // Decoded before the capture starts.
    player->waitUntilDecoded();
    MixCapture mix(player->masterTap(), log, clock, tmp.path());
    QString why;
    ASSERT_TRUE(mix.start(&why)) << why.toStdString();
    s->playLooping();
    // Waits up to 2 s for half a second of captured output.
    for (int i = 0; i < 200 && mix.seconds() < 0.5; ++i) QThread::msleep(10);
    mix.stop();
    const Pcm p = readInts(mix.file());
    ASSERT_TRUE(p.readable);
    // At least the half second waited for.
    EXPECT_GE(p.frames, player->sampleRate() / 2);
    // The fallback output still delivers the tone's sound to the tap.
    EXPECT_TRUE(std::any_of(p.samples.begin(), p.samples.end(), [](int v) { return v != 0; }));
}

// ---- The command line -------------------------------------------------------------

TEST(MixCaptureCommandLine, KeepMinutesOutsideZeroToSixtyIsOneClearLine) {
    // Above the range, below it, not a number, and not whole.
    for (const char* bad : {"61", "-1", "ten", "2.5"}) {
        SCOPED_TRACE(bad);
        QProcess p;
        // The built program itself, with only the bad option.
        p.start(QStringLiteral(SONOQUILL_BUILD_DIR) + "/sonoquill", {"--keep-minutes", bad});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        // Exit code 2 after a normal exit, not a crash.
        EXPECT_EQ(p.exitCode(), 2);
        const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
        // The last line names the rule and quotes the rejected value.
        EXPECT_TRUE(
            err.endsWith(QString("error: --keep-minutes must be a whole number from 0 to 60, not \"%1\"").arg(bad)))
            << err.toStdString();
    }
}

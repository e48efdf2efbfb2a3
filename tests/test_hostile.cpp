// Hostile input: files with non-finite samples, absurd formats, lying headers
// and names that are not UTF-8 must never reach a speaker or a file as
// anything but sound or silence; renders of any length stay correct.
#include "app/render.h"
#include "audio/decoder.h"
#include "audio/sound_player.h"
#include "audio/voice_mixer.h"
#include "engine/main_window.h"
#include "platform/native_names.h"
#include "support/corpus.h"
#include "support/fakes.h"
#include "support/harness.h"

#include "support/wav_facts.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// Every render made through renderTo takes its resources from this folder under the build tree.
const QString kResources = QStringLiteral(SONOQUILL_BUILD_DIR) + "/resources";
// corpusLibrary writes a copy of the hostile corpus into each of these six bank folders, so a
// render can draw it from whichever bank it picks.
const char* kBanks[] = {"BankAtmo", "BankRhytm", "BankVoice", "BankCounter", "BankNumbers", "BankMusic"};

// The corpus in every bank, beside one ordinary tone, so that a render draws all of it.
QString corpusLibrary(const CorpusTempDir& tmp, std::vector<CorpusFile>* files = nullptr) {
    // The list is overwritten on each pass, so `files` ends up holding what was written into the
    // last bank.
    for (const char* bank : kBanks) {
        const QString folder = tmp.filePath(QString("lib/Sounds/") + bank);
        QDir().mkpath(folder);
        auto written = writeHostileCorpus(folder);
        if (files) *files = written;
    }
    // The caller gets the folder above Sounds/, which is what RenderOptions::libraryBase is given.
    return tmp.filePath("lib");
}

} // namespace

// ---- The decoder -------------------------------------------------------------

TEST(HostileFiles, EachFileOfTheCorpusIsPlayedRepairedOrRefusedWithAReason) {
    CorpusTempDir tmp;
    const auto corpus = writeHostileCorpus(tmp.path());
    PlayerOptions options;
    // The test checks data.finished() straight after open, so decoding has to happen inside open
    // rather than on a background thread.
    options.synchronousDecode = true;
    auto player = SoundPlayer::createOffline(options);
    MemoryLog log;
    player->setLog(&log);

    for (const CorpusFile& c : corpus) {
        SCOPED_TRACE(c.shownName.toStdString());
        const QString path = tmp.path() + "/" + c.shownName;
        // The path is opened by its shown QString, so the raw bytes of the on-disk name are paired
        // with it before open runs.
        rememberNativePath(path, QFile::encodeName(tmp.path()) + "/" + c.nativeName);
        // Clearing the log before each file lets the Repaired and Plays checks below see only that
        // file's lines.
        log.lines.clear();
        SoundPtr s = player->open(path);
        switch (c.fate) {
        case CorpusFile::Refused:
            EXPECT_FALSE(s);
            // A refusal yields no sound, and lastOpenError has to carry the reason the corpus
            // entry expects.
            EXPECT_TRUE(player->lastOpenError().contains(c.reason)) << player->lastOpenError().toStdString();
            break;
        case CorpusFile::NotASound: EXPECT_FALSE(s); break;
        case CorpusFile::Plays:
        case CorpusFile::Repaired: {
            ASSERT_TRUE(s);
            EXPECT_TRUE(player->lastOpenError().isEmpty());
            const SampleData& data = static_cast<PlayerSound&>(*s).data();
            ASSERT_TRUE(data.finished());
            EXPECT_EQ(data.replacedSamples(), c.nonFinite);
            // The buffer holds two floats per frame, so 441 frames need 882 floats.
            std::vector<float> all(size_t(data.framesReady()) * 2);
            data.copyFrames(0, data.framesReady(), all.data());
            float peak = 0;
            for (float v : all) {
                ASSERT_TRUE(std::isfinite(v));
                peak = std::max(peak, std::fabs(v));
            }
            // Still the sound it was (a quiet sine), not silence, not noise.
            EXPECT_GT(peak, 0.1f);
            // Sound that was repaired must still fall between 0.1 and 0.5: replacing NaNs with
            // silence must not blank the tone or turn it into full-scale noise.
            EXPECT_LT(peak, 0.5f);
            if (c.fate == CorpusFile::Repaired) {
                // Once per file, with the count.
                ASSERT_EQ(log.lines.size(), 1);
                EXPECT_EQ(log.lines[0], QString("Audio: %1: %2 non-finite samples replaced with silence")
                                            .arg(c.shownName)
                                            .arg(c.nonFinite));
            } else {
                // A file that plays without repair must write nothing to the log.
                EXPECT_TRUE(log.lines.isEmpty());
            }
            break;
        }
        }
    }
}

TEST(HostileFiles, ABackgroundDecodeReportsItsRepairsOnceOnTheUiThread) {
    CorpusTempDir tmp;
    writeHostileCorpus(tmp.path());
    auto player = SoundPlayer::createOffline({});
    MemoryLog log;
    player->setLog(&log);
    SoundPtr s = player->open(tmp.filePath("nan.wav"));
    ASSERT_TRUE(s);
    // Here the decode runs in the background, so the test waits for it before collecting the
    // reports.
    player->waitUntilDecoded();
    player->pollReports();
    // The second poll must not repeat the line; the exact one-line list below proves the report is
    // drained once.
    player->pollReports();
    EXPECT_EQ(log.lines, QStringList{"Audio: nan.wav: 441 non-finite samples replaced with silence"});
    EXPECT_EQ(player->replacedSamples(), 441);
}

TEST(HostileFiles, TheMasterStageSilencesWhatEverSlipsPast) {
    // Data straight into the mixer, bypassing the decoder's repair.
    VoiceMixerConfig config;
    VoiceMixer mixer(config);
    SampleData data;
    // There are 1000 stereo frames, or 2000 floats, of 0.5. Index 20 is frame 10 left, 41 is frame
    // 20 right and 600 is frame 300 left.
    std::vector<float> frames(2 * 1000, 0.5f);
    frames[20] = std::numeric_limits<float>::quiet_NaN();
    frames[41] = std::numeric_limits<float>::infinity();
    frames[600] = -std::numeric_limits<float>::infinity();
    data.append(frames.data(), 1000);
    data.finish();
    MixCommand play;
    play.kind = MixCommand::Play;
    play.soundId = 1;
    play.serial = 1;
    play.data = &data;
    ASSERT_TRUE(mixer.send(play));
    std::vector<float> out(2 * 1000);
    mixer.process(out.data(), 1000);
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        // Each finite sample passes through unchanged at 0.5, and each of the three bad ones comes
        // out as exactly 0.
        EXPECT_EQ(out[i], (i == 20 || i == 41 || i == 600) ? 0.0f : 0.5f) << i;
    }
    EXPECT_EQ(mixer.nonFiniteSamples(), 3u);
    // Positive infinity is counted as non-finite, not as a clip.
    EXPECT_EQ(mixer.clippedSamples(), 0u) << "an infinity is not a clip: it is silenced";
}

// ---- The library -------------------------------------------------------------

TEST(HostileFiles, ANameThatIsNotUtf8IsListedEscapedAndPlays) {
    CorpusTempDir tmp;
    const QString bank = tmp.filePath("Sounds/BankMusic");
    ASSERT_TRUE(QDir().mkpath(bank));
    writeHostileCorpus(bank);
    PlayerOptions options;
    options.synchronousDecode = true;
    auto player = SoundPlayer::createOffline(options);
    Harness h(tmp.path(), player.get());
    main& w = h.open();
    // findText returns -1 when nothing matches, and this check also rules out row 0.
    const int row = w.SoundPopupMusic->findText("caf\\xE9.wav");
    ASSERT_GT(row, 0) << "listed, with the odd byte escaped";
    // The pushed row is queued before randomMusic so that its choice falls on the escaped file.
    h.random.push(row);
    w.randomMusic();
    ASSERT_TRUE(w.CurrentSoundMusic) << h.log.lines.join('\n').toStdString();
    EXPECT_TRUE(w.CurrentSoundMusic->isPlaying());
    EXPECT_EQ(w.LabelTitelMusic->text(), "caf\\xE9.wav");
    std::vector<float> out(2 * 4096);
    player->render(out.data(), 4096);
    // A peak above 0.1 in 4096 rendered frames shows that the file is actually sounding, not just
    // marked as playing.
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.1f);

    // A refused file says why, on the one line its name is on.
    const int liar = w.SoundPopupMusic->findText("liar.wav");
    h.random.push(liar);
    w.randomMusic();
    EXPECT_EQ(h.log.lines.last(),
              "Failed to load liar.wav: the header claims 50000000 frames, the file holds at most 422");
}

// Valid UTF-8 is decoded, and each byte that is not part of a valid sequence is written as \xHH.
// So the lone E9 becomes \xE9, and the two-byte overlong C0 AF is escaped byte by byte rather than
// decoded.
TEST(HostileFiles, EscapedNamesKeepEveryValidCharacter) {
    EXPECT_EQ(escapedFileName("plain.wav"), "plain.wav");
    EXPECT_EQ(escapedFileName("caf\xC3\xA9.wav"), QString::fromUtf8("café.wav"));
    EXPECT_EQ(escapedFileName("caf\xE9.wav"), "caf\\xE9.wav");
    EXPECT_EQ(escapedFileName("\xC0\xAF"), "\\xC0\\xAF") << "an overlong form is not let through";
    // The four-byte sequence is kept as one character, while the stray FF after the space is
    // escaped.
    EXPECT_EQ(escapedFileName("\xF0\x9F\x8E\xB5 \xFF"), QString::fromUtf8("🎵 \\xFF"));
}

// ---- Renders -----------------------------------------------------------------

namespace {
// Progress output is turned off and the resources are fixed. Everything render writes to its error
// stream is collected into a string, which is flushed before it is handed to the caller.
std::optional<RenderSummary> renderTo(RenderOptions o, QString* errors = nullptr) {
    QString text;
    QTextStream err(&text);
    o.progress = false;
    o.resources = kResources;
    auto r = render(o, err);
    err.flush();
    if (errors) *errors = text;
    return r;
}
} // namespace

TEST(HostileRender, NothingNonFiniteReachesTheFileAndTheSummaryCountsTheRepairs) {
    CorpusTempDir tmp;
    std::vector<CorpusFile> corpus;
    RenderOptions o;
    o.libraryBase = corpusLibrary(tmp, &corpus);
    o.durationMs = 90000;
    o.tempo = 10;
    o.seed = 4;
    // The same options are rendered twice, once as float and once as 16-bit PCM, each to its own
    // file.
    for (const bool asFloat : {true, false}) {
        SCOPED_TRACE(asFloat ? "float" : "pcm16");
        o.floatFormat = asFloat;
        o.output = tmp.filePath(asFloat ? "f.wav" : "i.wav");
        QString errors;
        auto sum = renderTo(o, &errors);
        ASSERT_TRUE(sum) << errors.toStdString();
        EXPECT_GT(sum->replaced, 0) << errors.toStdString();
        const auto samples = readAll(o.output);
        ASSERT_FALSE(samples.empty());
        double peak = 0;
        size_t fullScale = 0;
        for (float v : samples) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, double(std::fabs(v)));
            // This counts samples at or above 0.999 in magnitude, which is what a clipped or
            // exploded mix would pile up.
            fullScale += std::fabs(v) >= 0.999f;
        }
        // The summary's peak is the file's peak, and the file is no wall of full scale.
        EXPECT_NEAR(sum->peakDb, 20 * std::log10(peak), 0.1);
        // Fewer than one sample in a thousand may sit at full scale.
        EXPECT_LT(fullScale, samples.size() / 1000);
        // Refusals say why; repairs say how many.
        EXPECT_TRUE(errors.contains("Failed to load one-hertz.wav: sample rate 1 Hz")) << errors.toStdString();
        EXPECT_TRUE(errors.contains("Failed to load channels.wav: 1024 channels")) << errors.toStdString();
        EXPECT_TRUE(errors.contains("non-finite samples replaced with silence")) << errors.toStdString();
        // The file with the non-UTF-8 name must load and never be reported as a failure.
        EXPECT_FALSE(errors.contains("Failed to load caf")) << errors.toStdString();
    }
}

TEST(HostileRender, FloatRendersOfOneSeedAreBitIdentical) {
    CorpusTempDir tmp;
    RenderOptions o;
    // This render draws from the library under the build tree, not from the corpus.
    o.libraryBase = QStringLiteral(SONOQUILL_BUILD_DIR);
    o.durationMs = 20000;
    o.seed = 8;
    o.floatFormat = true;
    o.output = tmp.filePath("a.wav");
    ASSERT_TRUE(renderTo(o));
    o.output = tmp.filePath("b.wav");
    ASSERT_TRUE(renderTo(o));
    const QByteArray a = fileBytes(tmp.filePath("a.wav")), b = fileBytes(tmp.filePath("b.wav"));
    // The file must exceed 20 s × 44100 frames × 8 bytes (two 32-bit floats) = 7,056,000 bytes.
    ASSERT_GT(a.size(), 20 * 44100 * 8);
    EXPECT_TRUE(a == b) << "the two files differ";
    // The first 512 bytes are searched for a PEAK chunk, since one carrying a write time would
    // make the two files differ.
    EXPECT_FALSE(a.left(512).contains("PEAK")) << "no chunk that carries the time of writing";
}

TEST(HostileRender, DurationsAreRangeCheckedWithoutOverflow) {
    struct D {
        const char* text;
        std::optional<int64_t> ms;
    };
    // The limit is 99 hours: 99:00:00 = 356,400,000 ms passes and 99:00:01 fails. A bare number
    // counts as seconds, so 356400 is exactly the limit and 356401 is over it. The huge hour count
    // and the int64 maximum must come back as nullopt instead of wrapping when multiplied into
    // milliseconds.
    for (const D& d :
         {D{"99:00:00", int64_t(99) * 3600000}, D{"480:00", int64_t(480) * 60000}, D{"24:00:01", int64_t(86401000)},
          D{"99:00:01", std::nullopt}, D{"100:00:00", std::nullopt}, D{"5124095576031:00:00", std::nullopt},
          D{"9223372036854775807", std::nullopt}, D{"356400", int64_t(356400000)}, D{"356401", std::nullopt}})
        EXPECT_EQ(parseDuration(d.text), d.ms) << d.text;
}

// Offline renders: reproducible by seed, the right length, the mix honoured,
// and clean failures.
#include "app/render.h"
#include "engine/main_window.h"
#include "platform/resources.h"

#include "support/example_render.h"
#include "support/wav_facts.h"
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// The resources folder of the build tree, used whenever a test leaves RenderOptions::resources
// empty.
const QString kResources = QStringLiteral(SONOQUILL_BUILD_DIR) + "/resources";

// Takes the options by value, so the caller's copy keeps its own progress and resources settings.
// Progress output is turned off, and render's error text is caught in a string and handed back
// when errors is given. render's optional summary is returned as is.
std::optional<RenderSummary> renderTo(RenderOptions o, QString* errors = nullptr) {
    QString text;
    QTextStream err(&text);
    o.progress = false;
    if (o.resources.isEmpty()) o.resources = kResources;
    auto r = render(o, err);
    err.flush();
    if (errors) *errors = text;
    return r;
}

// A sine tone file; every bank of the test library has its own frequency.
void writeTone(const QString& path, double hz, double seconds) {
    // Mono 16-bit PCM at 44100 Hz with amplitude 0.5. The frame count truncates, so 0.0001 s gives
    // 4 frames. ASSERT_TRUE in a void function only returns from writeTone on failure.
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_TRUE(f);
    std::vector<float> s(size_t(seconds * 44100));
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0.5f * float(std::sin(2 * M_PI * hz * double(i) / 44100.0));
    sf_writef_float(f, s.data(), sf_count_t(s.size()));
    sf_close(f);
}

// The loudest moment of one frequency in the left channel: Goertzel power
// over windows of 4410 frames (100 ms), the largest window's value.
double toneEnergy(const std::vector<float>& stereo, double hz) {
    // A Goertzel filter on the left channel, reading the even indices of the interleaved buffer,
    // with c = 2 cos(2π f / 44100). Each full window of 4410 frames (8820 floats) restarts the
    // recursion, and a trailing partial window is skipped.
    const double w = 2 * M_PI * hz / 44100.0, c = 2 * std::cos(w);
    const size_t window = 4410;
    double best = 0;
    for (size_t start = 0; start + window * 2 <= stereo.size(); start += window * 2) {
        double s1 = 0, s2 = 0;
        for (size_t i = start; i < start + window * 2; i += 2) {
            const double s0 = stereo[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The squared magnitude at f, divided by window², so a window's value does not grow with
        // its length; the loudest window wins.
        best = std::max(best, (s1 * s1 + s2 * s2 - c * s1 * s2) / double(window * window));
    }
    return best;
}

} // namespace

// a, b and c share seed 42 and differ only in block size (the default twice, then 256); d changes
// both the block size and the seed, to 43.
TEST(Render, SameSeedGivesTheSameFileWhateverTheBlockSize) {
    QTemporaryDir tmp;
    RenderOptions o = exampleRender(30000, 42, tmp.filePath("a.wav"));
    ASSERT_TRUE(renderTo(o));
    o.output = tmp.filePath("b.wav");
    ASSERT_TRUE(renderTo(o));
    o.output = tmp.filePath("c.wav");
    o.blockFrames = 256;
    ASSERT_TRUE(renderTo(o));
    o.output = tmp.filePath("d.wav");
    o.blockFrames = 512;
    o.seed = 43;
    ASSERT_TRUE(renderTo(o));

    const auto a = readAll(tmp.filePath("a.wav"));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, readAll(tmp.filePath("b.wav")));
    EXPECT_EQ(a, readAll(tmp.filePath("c.wav")));
    EXPECT_NE(a, readAll(tmp.filePath("d.wav")));
}

TEST(Render, TheWindowIsNeverShownSoItsPicturesLoadNoPixels) {
    // The file loads when asked directly, so an empty pixmap during the render can only mean it
    // was never loaded.
    const QString board = kResources + "/pictures/leiterplatte3.png";
    ASSERT_FALSE(QPixmap(board).isNull()) << "the picture is there to load";
    QTemporaryDir tmp;
    RenderOptions o = exampleRender(1000, 1, tmp.filePath("a.wav"));
    const Picture* seen = nullptr;
    bool empty = false, same = false;
    // prepare is handed the render's window. It records the picture object, whether its pixmap is
    // null, and whether lookup by name returns that same object.
    o.prepare = [&](main& w) {
        seen = w.resources().leiterplatte3();
        empty = seen->pixmap().isNull();
        same = seen == w.resources().picture("leiterplatte3");
    };
    ASSERT_TRUE(renderTo(o));
    ASSERT_TRUE(seen);
    EXPECT_TRUE(empty);
    EXPECT_TRUE(same) << "still one object per name";
}

TEST(Render, LengthIsTheDurationPlusOneStopFade) {
    QTemporaryDir tmp;
    struct Case {
        int64_t ms;
        bool asFloat;
    };
    for (const Case c : {Case{5000, false}, Case{12345, true}}) {
        RenderOptions o = exampleRender(c.ms, 1, tmp.filePath("len.wav"));
        o.floatFormat = c.asFloat;
        auto sum = renderTo(o);
        ASSERT_TRUE(sum);
        SF_INFO info{};
        const auto data = readAll(o.output, &info);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.asFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
        // 5000 ms gives 220500 frames; 12345 ms gives 544414.5, truncated to 544414. The file may
        // run up to 441 frames (10 ms) longer for the stop fade.
        const int64_t expected = c.ms * 44100 / 1000;
        EXPECT_GE(info.frames, expected);
        EXPECT_LE(info.frames, expected + 44100 / 100); // a stop fade is a few milliseconds
        EXPECT_EQ(sum->frames, info.frames);
        // The stop's fade has ended: the last frames are silent.
        ASSERT_GE(data.size(), 64u);
        // The last 64 floats, 32 stereo frames, must be exactly zero in both formats.
        for (size_t i = data.size() - 64; i < data.size(); ++i) EXPECT_EQ(data[i], 0.0f) << i;
    }
}

TEST(Render, ABankSliderAtZeroKeepsThatBankOutOfThePiece) {
    QTemporaryDir lib;
    // Each bank its own tone; Music is the one under test, at a frequency off
    // the 110-Hz grid of the others so their sums and fades do not land on it.
    struct Bank {
        const char* folder;
        double hz;
        double seconds;
    };
    const Bank banks[] = {{"BankAtmo", 220, 2},      {"BankRhytm", 330, 0.4},   {"BankVoice", 440, 0.5},
                          {"BankCounter", 550, 0.5}, {"BankNumbers", 660, 0.3}, {"BankMusic", 1234, 0.8}};
    for (const Bank& b : banks) {
        QDir().mkpath(lib.filePath(QString("Sounds/") + b.folder));
        writeTone(lib.filePath(QString("Sounds/") + b.folder + "/tone.wav"), b.hz, b.seconds);
    }
    // Every call uses the same seed, tempo and 120 s length, so only the Music slider and the
    // Music file change between renders. draws[5] counts Music draws.
    auto energyWithMusicAt = [&](int volume) {
        RenderOptions o;
        o.durationMs = 120000;
        o.seed = 5;
        o.tempo = 10;
        o.libraryBase = lib.path();
        o.output = lib.filePath("out.wav");
        o.prepare = [volume](main& w) { w.SliderMusic->setValue(volume); };
        auto sum = renderTo(o);
        EXPECT_TRUE(sum);
        if (sum) { EXPECT_GT(sum->draws[5], 0); } // the walk did meet Music points
        return toneEnergy(readAll(o.output), 1234);
    };
    const double audible = energyWithMusicAt(50);
    const double muted = energyWithMusicAt(0);
    // The same walk with a Music bank that holds only silence: what the other
    // banks leave at the Music tone's frequency.
    QFile::remove(lib.filePath("Sounds/BankMusic/tone.wav"));
    writeTone(lib.filePath("Sounds/BankMusic/tone.wav"), 1234, 0.0001);
    const double baseline = energyWithMusicAt(50);
    // Audible Music must stand more than 100 times above that floor. Music at 0 must match the
    // floor within 1%, meaning nothing of the bank got into the mix.
    EXPECT_GT(audible, 100 * baseline);
    EXPECT_NEAR(muted, baseline, baseline * 0.01);
}

TEST(Render, FailuresLeaveNoFileBehind) {
    QTemporaryDir tmp;
    // The output's folder does not exist, so the render must fail with "cannot write" and create
    // nothing.
    RenderOptions o = exampleRender(2000, 1, tmp.filePath("no/such/folder/out.wav"));
    QString errors;
    EXPECT_FALSE(renderTo(o, &errors));
    EXPECT_TRUE(errors.contains("cannot write")) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(o.output));

    // An output path that is a folder must also fail, leaving no file in it, hidden ones included.
    o.output = tmp.path(); // a folder
    EXPECT_FALSE(renderTo(o, &errors));
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(Render, AMissingLibraryStillRendersWithTheBuiltInSounds) {
    QTemporaryDir tmp;
    RenderOptions o;
    o.durationMs = 20000;
    o.seed = 3;
    // A library folder that does not exist: the render still succeeds with the built-in sounds,
    // sets libraryEmpty, and says so in the error text.
    o.libraryBase = tmp.filePath("nowhere");
    o.output = tmp.filePath("built-in.wav");
    QString errors;
    auto sum = renderTo(o, &errors);
    ASSERT_TRUE(sum);
    EXPECT_TRUE(sum->libraryEmpty);
    EXPECT_TRUE(errors.contains("only the built-in sounds")) << errors.toStdString();
    EXPECT_TRUE(QFile::exists(o.output));
}

TEST(Render, DurationAndTempoArguments) {
    struct D {
        const char* text;
        std::optional<int64_t> ms;
    };
    // Durations: a single number is seconds, two fields are minutes:seconds and three are
    // hours:minutes:seconds. Zero, a seconds field of 75, a minus sign, letters, empty text and
    // four fields are refused.
    for (const D& d : {D{"01:00", 60000}, D{"1:30", 90000}, D{"00:05", 5000}, D{"01:00:00", 3600000}, D{"45", 45000},
                       D{"00:00", std::nullopt}, D{"1:75", std::nullopt}, D{"ab", std::nullopt}, D{"", std::nullopt},
                       D{"-1:00", std::nullopt}, D{"1:2:3:4", std::nullopt}})
        EXPECT_EQ(parseDuration(d.text), d.ms) << d.text;
    struct T {
        const char* text;
        std::optional<int> tempo;
    };
    // The tempo must be a whole number from 10 to 100.
    for (const T& t : {T{"10", 10}, T{"55", 55}, T{"100", 100}, T{"9", std::nullopt}, T{"101", std::nullopt},
                       T{"5.5", std::nullopt}, T{"fast", std::nullopt}})
        EXPECT_EQ(parseTempo(t.text), t.tempo) << t.text;
}

// The command line: bad arguments fail with a clear message and no file.
TEST(RenderCommandLine, BadArgumentsExitNonZeroAndWriteNothing) {
    QTemporaryDir tmp;
    // The built program, run as a child process, with stderr read separately from stdout.
    const QString program = QStringLiteral(SONOQUILL_BUILD_DIR) + "/sonoquill";
    const QString out = tmp.filePath("piece.wav");
    struct Case {
        QStringList args;
        int exitCode;
        const char* message;
    };
    // Argument errors exit with 2; only the missing output folder, whose arguments are all valid,
    // exits with 1.
    const Case cases[] = {
        {{"--render", out}, 2, "needs --duration"},
        {{"--render", out, "--duration", "1:99"}, 2, "malformed duration"},
        {{"--render", out, "--duration", "00:02", "--tempo", "5"}, 2, "tempo must be"},
        {{"--render", out, "--duration", "00:02", "--seed", "-4"}, 2, "seed must be"},
        {{"--render", out, "--duration", "00:02", "--format", "mp3"}, 2, "--format is"},
        {{"--render", tmp.filePath("missing/dir/piece.wav"), "--duration", "00:02"}, 1, "cannot write"},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(program, c.args);
        ASSERT_TRUE(p.waitForFinished(30000)) << c.args.join(' ').toStdString();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString() << "\n" << err.toStdString();
        EXPECT_TRUE(err.contains(c.message)) << err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
        // No row may leave any file in the temporary folder, hidden ones included.
        EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST(RenderCommandLine, HelpExplainsEveryRenderOptionAndARenderPrintsItsSummary) {
    QTemporaryDir tmp;
    const QString program = QStringLiteral(SONOQUILL_BUILD_DIR) + "/sonoquill";
    QProcess help;
    help.start(program, {"--help"});
    ASSERT_TRUE(help.waitForFinished(30000));
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    // --help must name each render option on stdout.
    for (const char* option : {"--render", "--duration", "--seed", "--tempo", "--format", "--library"})
        EXPECT_TRUE(text.contains(option)) << option;

    QProcess run;
    run.start(program, {"--render", tmp.filePath("p.wav"), "--duration", "00:03", "--seed", "11"});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0);
    const QString summary = QString::fromUtf8(run.readAllStandardOutput());
    // A 3-second render prints its summary on stdout, including the seed line, and writes the
    // file.
    for (const char* line : {"wrote ", "length", "peak", "rms", "clipped", "draws", "seed     11"})
        EXPECT_TRUE(summary.contains(line)) << line << "\n" << summary.toStdString();
    EXPECT_TRUE(QFile::exists(tmp.filePath("p.wav")));
}

// Offline renders beyond the plain WAV: the file type by extension, the sample
// format, and stems that add up to the mix.
#include "app/render.h"
#include "app/render_stems.h"
#include "engine/main_window.h"
#include "support/example_render.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

using namespace sonoquill;

namespace {

// Holds what libsndfile reported for a file plus its interleaved samples; when the open fails,
// readable stays false and info and data stay empty.
struct Audio {
    bool readable = false;
    SF_INFO info{};
    std::vector<float> data;
};

// Opens the file with libsndfile and reads every frame as float, interleaved by channel. For a 3 s
// stereo file at 44100 Hz, data first gets 132300 × 2 = 264600 slots.
Audio readAudio(const QString& path) {
    Audio a;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &a.info);
    if (!f) return a;
    a.readable = true;
    a.data.resize(size_t(a.info.frames) * size_t(a.info.channels));
    // Shrinks data to the frames sf_readf_float actually returned, which can be fewer than the
    // header's count. A negative result is clamped to zero, so data is never sized from an error
    // code.
    a.data.resize(size_t(std::max<sf_count_t>(0, sf_readf_float(f, a.data.data(), a.info.frames))) *
                  size_t(a.info.channels));
    sf_close(f);
    return a;
}

RenderOptions piece(const QString& output, int64_t ms = 8000) { return sonoquill::test::exampleRender(ms, 99, output); }

// Runs render with its error stream captured in a string. The result comes back unchanged, so a
// refused render is an empty optional and its messages go to errors when that pointer is given.
std::optional<RenderSummary> run(const RenderOptions& o, QString* errors = nullptr) {
    QString text;
    QTextStream err(&text);
    auto r = render(o, err);
    // QTextStream buffers its text, so it is flushed before the string is copied out; otherwise
    // errors could come back empty.
    err.flush();
    if (errors) *errors = text;
    return r;
}

} // namespace

TEST(RenderFormats, EachTypeReadsBackWithTheRightLength) {
    QTemporaryDir tmp;
    const struct {
        const char* file;
        const char* format; // "" = default
        int major, sub, rate;
    } cases[] = {
        {"p16.wav", "", SF_FORMAT_WAV, SF_FORMAT_PCM_16, 44100},
        {"p24.wav", "pcm24", SF_FORMAT_WAV, SF_FORMAT_PCM_24, 44100},
        {"pf.WAV", "float", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 44100},
        {"p16.flac", "", SF_FORMAT_FLAC, SF_FORMAT_PCM_16, 44100},
        {"p24.flac", "pcm24", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, 44100},
        {"p.ogg", "", SF_FORMAT_OGG, SF_FORMAT_VORBIS, 44100},
        {"p.opus", "", SF_FORMAT_OGG, SF_FORMAT_OPUS, 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RenderOptions o = piece(QDir(tmp.path()).filePath(c.file), 3000);
        // An empty format leaves both flags and sampleFormatChosen false, so the file type's
        // default sample format is used.
        o.floatFormat = QString(c.format) == "float";
        o.pcm24Format = QString(c.format) == "pcm24";
        o.sampleFormatChosen = *c.format != 0;
        QString errors;
        const auto sum = run(o, &errors);
        ASSERT_TRUE(sum) << errors.toStdString();
        EXPECT_EQ(sum->sampleRate, c.rate);
        const Audio a = readAudio(o.output);
        ASSERT_TRUE(a.readable);
        EXPECT_EQ(a.info.format & SF_FORMAT_TYPEMASK, c.major);
        EXPECT_EQ(a.info.format & SF_FORMAT_SUBMASK, c.sub);
        EXPECT_EQ(a.info.samplerate, c.rate);
        EXPECT_EQ(a.info.channels, 2);
        // Three seconds and the stop's fade. libsndfile's Vorbis encoder ends on
        // a whole block, a few silent frames more; the others are exact.
        if (c.sub == SF_FORMAT_VORBIS) {
            // With Vorbis, the file may hold up to 2047 frames more than the render reported, but
            // never fewer.
            EXPECT_GE(a.info.frames, sum->frames);
            EXPECT_LT(a.info.frames, sum->frames + 2048);
        } else {
            EXPECT_EQ(a.info.frames, sum->frames);
        }
        // The data holds two floats per frame, so half its size is the number of frames actually
        // read back, and it must match the header.
        EXPECT_EQ(int64_t(a.data.size()) / 2, a.info.frames);
        // At 44100 Hz the 0.02 s tolerance allows about 882 frames beyond the three seconds for
        // the stop's fade.
        EXPECT_NEAR(double(sum->frames) / c.rate, 3.0, 0.02);
        double peak = 0;
        for (float v : a.data) peak = std::max(peak, double(std::fabs(v)));
        // A peak above 0.01 shows the file holds sound and not only silence.
        EXPECT_GT(peak, 0.01);
    }
}

TEST(RenderFormats, AnUnknownTypeOrAFormatItCannotHoldIsRefusedAndNothingIsWritten) {
    QTemporaryDir tmp;
    const struct {
        const char* file;
        const char* format;
        const char* says;
    } cases[] = {
        {"piece.mp3", "", "unknown file type \".mp3\""},
        {"piece", "", "unknown file type \"(none)\""},
        {"piece.aiff", "", ".wav, .flac, .ogg, .opus"},
        {"piece.flac", "float", "FLAC holds 16 or 24 bits"},
        {"piece.ogg", "pcm24", "--format applies to .wav and .flac only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RenderOptions o = piece(QDir(tmp.path()).filePath(c.file));
        o.floatFormat = QString(c.format) == "float";
        o.pcm24Format = QString(c.format) == "pcm24";
        o.sampleFormatChosen = *c.format != 0;
        // A stems folder is requested too, so a refused render must not create that folder either.
        o.stemsDir = QDir(tmp.path()).filePath("stems");
        QString errors;
        EXPECT_FALSE(run(o, &errors));
        EXPECT_TRUE(errors.contains(c.says)) << errors.toStdString();
        // Hidden entries are included, so no partial or temporary file can escape this check.
        EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

TEST(RenderFormats, StemsAddUpToTheMixAndTheMixIsUnchanged) {
    QTemporaryDir tmp;
    const QString stems = QDir(tmp.path()).filePath("stems");
    RenderOptions plain = piece(QDir(tmp.path()).filePath("plain.wav"), 30000);
    plain.floatFormat = true;
    // Quieter than full scale, so the mix is the unclamped sum.
    plain.prepare = [](main& w) { w.SliderVolume->setValue(30); };
    // The copy differs only in output and stemsDir, so any difference between the two mixes comes
    // from writing stems.
    RenderOptions with = plain;
    with.output = QDir(tmp.path()).filePath("mix.wav");
    with.stemsDir = stems;
    ASSERT_TRUE(run(plain));
    const auto sum = run(with);
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->clipped, 0u);

    const Audio mix = readAudio(with.output);
    const Audio reference = readAudio(plain.output);
    ASSERT_TRUE(mix.readable);
    // Exact equality is meaningful because both mixes are written as float samples.
    EXPECT_EQ(mix.data, reference.data) << "rendering stems does not change the mix";

    // The stems are summed in double precision, so rounding in the sum stays well below the 1e-6
    // tolerance checked below.
    std::vector<double> total(mix.data.size(), 0.0);
    int sounding = 0;
    for (int g = 0; g < StemCount; ++g) {
        SCOPED_TRACE(stemFileName(g));
        const Audio s = readAudio(QDir(stems).filePath(stemFileName(g)));
        ASSERT_TRUE(s.readable);
        EXPECT_EQ(s.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
        // Each stem spans exactly the mix's frames, which the sample-by-sample sum below relies
        // on.
        ASSERT_EQ(s.data.size(), mix.data.size());
        double peak = 0;
        for (size_t i = 0; i < s.data.size(); ++i) {
            total[i] += s.data[i];
            peak = std::max(peak, double(std::fabs(s.data[i])));
        }
        if (peak > 0) ++sounding;
    }
    // Counts the stems whose peak is above zero; stems that stayed silent are allowed as long as
    // at least four sounded.
    EXPECT_GE(sounding, 4) << "most channels played in half a minute";
    double worst = 0;
    for (size_t i = 0; i < total.size(); ++i) worst = std::max(worst, std::fabs(total[i] - double(mix.data[i])));
    // The largest absolute difference between the stem sum and the mix, at any sample, must be at
    // most 1e-6.
    EXPECT_LE(worst, 1e-6);
    // Only the finished files remain.
    EXPECT_EQ(QDir(stems).entryList(QDir::Files | QDir::Hidden).size(), StemCount);
}

TEST(RenderFormats, TheStemOfASoundFollowsItsFolder) {
    const struct {
        const char* path;
        int group;
    } cases[] = {{"/lib/Sounds/BankAtmo/a.wav", StemAtmo},       {"/lib/Sounds/BankMusic/x y.mp3", StemMusic},
                 {"/lib/Sounds/BankNumbers/1.wav", StemNumbers}, {"/app/resources/sounds/beep01.wav", StemBuiltin},
                 {"/lib/Sounds/BankRhytm/d.flac", StemRhytm},    {"/lib/Sounds/Other/d.flac", StemBuiltin}};
    // A path outside the known bank folders, such as Other, falls into StemBuiltin, just like the
    // built-in sounds.
    for (const auto& c : cases) EXPECT_EQ(stemGroupOfPath(c.path), c.group) << c.path;
}

TEST(RenderFormats, TheCommandLineRefusesAnUnknownExtensionBeforeRendering) {
    QTemporaryDir tmp;
    QProcess p;
    p.start(QStringLiteral(SONOQUILL_BUILD_DIR) + "/sonoquill",
            {"--render", QDir(tmp.path()).filePath("piece.mp3"), "--duration", "00:02"});
    // The process gets 30 s to finish. Exit code 2 together with an empty temporary folder shows
    // the extension was refused before anything was rendered.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains("unknown file type \".mp3\"")) << err.toStdString();
    EXPECT_TRUE(err.contains(".wav, .flac, .ogg, .opus"));
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(RenderFormats, TheCommandLineWritesAFlacWithItsStems) {
    QTemporaryDir tmp;
    const QString out = QDir(tmp.path()).filePath("piece.flac");
    const QString stems = QDir(tmp.path()).filePath("stems");
    QProcess p;
    p.start(QStringLiteral(SONOQUILL_BUILD_DIR) + "/sonoquill",
            {"--render", out, "--duration", "00:03", "--seed", "5", "--format", "pcm24", "--stems", stems});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The summary printed on standard output names the rate, the container, the bit depth and the
    // channel layout.
    EXPECT_TRUE(said.contains("44100 Hz, FLAC 24-bit stereo")) << said.toStdString();
    const Audio mix = readAudio(out);
    ASSERT_TRUE(mix.readable);
    EXPECT_EQ(mix.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    for (int g = 0; g < StemCount; ++g) {
        SCOPED_TRACE(stemFileName(g));
        const Audio s = readAudio(QDir(stems).filePath(stemFileName(g)));
        ASSERT_TRUE(s.readable);
        // Whatever the mix's container, each stem is a 24-bit WAV here, and it must span the same
        // number of frames as the FLAC mix.
        EXPECT_EQ(s.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        EXPECT_EQ(s.info.frames, mix.info.frames);
    }
}

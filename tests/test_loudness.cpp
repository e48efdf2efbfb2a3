// Loudness: the EBU R128 meter, the one-gain normalisation of renders (checked
// against ffmpeg's independent ebur128 meter), its honest edge cases, and the
// ReplayGain / R128 tags read back by the format's own tools.
#include "app/loudness_target.h"
#include "app/render.h"
#include "app/render_loudness.h"
#include "app/render_stems.h"
#include "app/render_tags.h"
#include "audio/loudness_meter.h"
#include "audio/master_tap.h"
#include "banks/bank_table.h"
#include "engine/main_window.h"
#include "recording/mac_system_recorder.h"
#include "recording/mix_capture.h"
#include "recording/sdl_recorder.h"
#include "recording/wav_capture_writer.h"
#include "support/example_render.h"
#include "support/fakes.h"
#include "support/tones.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace sonoquill;

namespace {

using State = LoudnessFigures::State;
// Marks "no figure" in the tables. Such entries are tested with std::isnan, since NaN compares
// unequal even to itself.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Interleaved stereo sine, the same in both channels.
std::vector<float> stereoSine(double amplitude, double seconds, int rate = 48000, double hz = 997) {
    // Frames are seconds times rate, truncated, with two floats per frame. For example, 0.3 s at
    // 48000 Hz gives 14400 frames and 28800 floats.
    std::vector<float> s(size_t(seconds * rate) * 2);
    for (size_t i = 0; i < s.size() / 2; ++i)
        s[2 * i] = s[2 * i + 1] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate));
    return s;
}

// The shared example render, with this test's output path, length in milliseconds and seed.
RenderOptions piece(const QString& output, int64_t ms, uint64_t seed) {
    return sonoquill::test::exampleRender(ms, seed, output);
}

// Gathers everything the render writes to its error stream into a string. The stream is flushed
// first because QTextStream buffers. Passing errors is optional; the render's result is returned
// unchanged.
std::optional<RenderSummary> run(const RenderOptions& o, QString* errors = nullptr) {
    QString text;
    QTextStream err(&text);
    auto r = renderWithLoudness(o, err);
    err.flush();
    if (errors) *errors = text;
    return r;
}

// The file's libsndfile header plus its samples, interleaved by channel.
struct Audio {
    SF_INFO info{};
    std::vector<float> data;
};
// When the file cannot be opened, the header stays zeroed and data stays empty, which callers
// check.
Audio readAudio(const QString& path) {
    Audio a;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &a.info);
    if (!f) return a;
    a.data.resize(size_t(a.info.frames) * size_t(a.info.channels));
    // Shrinks the buffer to the frames actually read. A negative count from libsndfile is clamped
    // to zero.
    a.data.resize(size_t(std::max<sf_count_t>(0, sf_readf_float(f, a.data.data(), a.info.frames))) *
                  size_t(a.info.channels));
    sf_close(f);
    return a;
}

// An unreadable file gives an empty array. Callers that compare two files assert the first is
// non-empty, so two missing files cannot pass as equal.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a tool, returns its standard output (empty when it could not run or failed).
QString tool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    // Waits up to 60 s. A program that does not start also ends up here and gives empty output.
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        // Killed and waited on so no child outlives the QProcess. exitCode is left untouched here,
        // which is why callers preset it to -1.
        p.kill();
        p.waitForFinished();
        return {};
    }
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// ffmpeg's own meter: the integrated loudness and the true peak (dBTP, the
// louder channel) its ebur128 filter reports for the file's last frame.
struct Independent {
    bool ok = false;
    double integrated = kNan, truePeakDb = kNan;
};
// Decodes the whole file to ffmpeg's null output. The metadata filter writes the ebur128 figures
// to a text file in a temporary folder, which is then parsed.
Independent ffmpegLoudness(const QString& file) {
    QTemporaryDir tmp;
    const QString meta = tmp.filePath("meta.txt");
    QProcess p;
    p.start("ffmpeg", {"-nostdin", "-hide_banner", "-nostats", "-i", file, "-af",
                       "ebur128=metadata=1:peak=true,ametadata=mode=print:file=" + meta, "-f", "null", "-"});
    Independent r;
    // A timeout or a non-zero exit returns ok false with NaN figures.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return r;
    const QString text = QString::fromUtf8(readAll(meta));
    static const QRegularExpression integrated(R"(lavfi\.r128\.I=(-?[0-9.]+|-inf))");
    static const QRegularExpression peak(R"(lavfi\.r128\.true_peaks_ch\d=([0-9.]+))");
    double lastI = kNan, tp = 0;
    // Keeps only the last match, so the reported figure covers the whole file.
    for (auto it = integrated.globalMatch(text); it.hasNext();) lastI = it.next().captured(1).toDouble();
    // Running maxima: the largest over the whole file is the true peak.
    for (auto it = peak.globalMatch(text); it.hasNext();) tp = std::max(tp, it.next().captured(1).toDouble());
    r.ok = !text.isEmpty();
    r.integrated = lastI;
    // Linear peak to dBTP, for example 0.5 becomes about -6.02. With no peak found it gives -160,
    // the same floor the meter reports for silence.
    r.truePeakDb = tp > 0 ? 20 * std::log10(tp) : -160;
    return r;
}

// The integrated loudness the summary printed: "  loudness -14.0 LUFS, ...".
double printedLoudness(const RenderSummary& sum) {
    // Anchored on the two-space indent, so only the summary's own loudness line matches. With no
    // match the result is NaN, which makes any EXPECT_NEAR fail.
    static const QRegularExpression re(R"(^  loudness (-?[0-9.]+) LUFS)");
    for (const QString& line : loudnessSummaryLines(sum)) {
        const auto m = re.match(line);
        if (m.hasMatch()) return m.captured(1).toDouble();
    }
    return kNan;
}

} // namespace

TEST(LoudnessMeter, KnownSignalsAndEveryStateWithoutAFigure) {
    // A 997 Hz sine in both channels reads its own peak level in LUFS
    // (EBU Tech 3341's first case is this at -23 dBFS).
    const struct {
        const char* name;
        std::vector<float> signal;
        State state;
        double lufs, peakDb;
    } cases[] = {
        {"-23 dBFS sine", stereoSine(std::pow(10.0, -23 / 20.0), 5), State::Measured, -23.0, -23.0},
        {"-10 dBFS sine", stereoSine(std::pow(10.0, -10 / 20.0), 3), State::Measured, -10.0, -10.0},
        {"digital silence", std::vector<float>(48000 * 2 * 2, 0.0f), State::Silent, kNan, -160},
        {"below the -70 LUFS gate", stereoSine(std::pow(10.0, -80 / 20.0), 2), State::Silent, kNan, -80.0},
        {"300 ms", stereoSine(0.5, 0.3), State::TooShort, kNan, 20 * std::log10(0.5)},
        {"a NaN inside",
         [] {
             auto s = stereoSine(0.5, 2);
             // An odd index, so this is the right channel of frame 2000.
             s[4001] = float(kNan);
             return s;
         }(),
         State::Invalid, kNan, kNan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh meter per case, so no case inherits another's blocks.
        LoudnessMeter m(48000, 2);
        ASSERT_TRUE(m.valid());
        m.add(c.signal.data(), int64_t(c.signal.size() / 2));
        const LoudnessFigures f = m.figures();
        EXPECT_EQ(f.state, c.state);
        // Frames are counted even when the state gives no loudness.
        EXPECT_EQ(f.frames, int64_t(c.signal.size() / 2));
        if (c.state == State::Measured) {
            EXPECT_NEAR(f.integratedLufs, c.lufs, 0.1);
            // A steady tone has no loudness range; the meter's histogram counts in 0.1 LU steps.
            EXPECT_LE(f.rangeLu, 0.11);
        }
        if (!std::isnan(c.peakDb)) {
            EXPECT_NEAR(f.samplePeakDb, c.peakDb, 0.05);
            // The true peak gets a wider tolerance than the sample peak because it is an
            // oversampled estimate.
            EXPECT_NEAR(f.truePeakDb, c.peakDb, 0.2);
        }
    }
}

// The quiet tone is followed by a loud one, each 4 s long at 44.1 kHz. Short-term loudness uses a
// 3 s window under EBU R128, so after the loud tone the window holds only it and must read -12.
TEST(LoudnessMeter, ShortTermFollowsARunningSignal) {
    LoudnessMeter m(44100, 2, LoudnessMeter::Kind::ShortTerm);
    const auto quiet = stereoSine(std::pow(10.0, -30 / 20.0), 4, 44100);
    const auto loud = stereoSine(std::pow(10.0, -12 / 20.0), 4, 44100);
    m.add(quiet.data(), int64_t(quiet.size() / 2));
    EXPECT_NEAR(m.shortTermLufs(), -30, 0.2);
    m.add(loud.data(), int64_t(loud.size() / 2));
    EXPECT_NEAR(m.shortTermLufs(), -12, 0.2);
    EXPECT_EQ(m.figures().state, State::Invalid) << "a short-term meter has no programme figures";
}

TEST(LoudnessPlan, OneGainUpToTheCeilingAndNeverFromANonFiniteFigure) {
    // Builds figures with a fixed frame count, so only state, loudness and true peak vary between
    // cases.
    auto measured = [](double lufs, double tp, State s = State::Measured) {
        LoudnessFigures f;
        f.state = s;
        f.integratedLufs = lufs;
        f.truePeakDb = tp;
        f.frames = 441000;
        return f;
    };
    using O = LoudnessPlan::Outcome;
    // Gain is target minus loudness, limited so the peak stays at or below the ceiling. "stops at
    // the ceiling": -20 to -6 needs +14, but a -4 dBTP peak allows only +3, so it reaches -17. "a
    // ceiling below the peak lowers": +2 is wanted, but a -0.2 peak under a -2 ceiling forces
    // -1.8, reaching -13.8.
    const struct {
        const char* name;
        LoudnessFigures f;
        double target, ceiling;
        O outcome;
        double gainDb, reached;
    } cases[] = {
        {"up to the target", measured(-20, -10), -14, -1, O::Reached, 6, -14},
        {"down to the target", measured(-10, -1.5), -23, -1, O::Reached, -13, -23},
        {"exactly at the ceiling", measured(-20, -7), -14, -1, O::Reached, 6, -14},
        {"stops at the ceiling", measured(-20, -4), -6, -1, O::Ceiling, 3, -17},
        {"a ceiling below the peak lowers", measured(-12, -0.2), -10, -2, O::Ceiling, -1.8, -13.8},
        {"silent", measured(0, -160, State::Silent), -14, -1, O::NoSignal, 0, 0},
        {"too short", measured(0, -6, State::TooShort), -14, -1, O::NoSignal, 0, 0},
        {"not measurable", measured(0, 0, State::Invalid), -14, -1, O::NoSignal, 0, 0},
        {"NaN loudness", measured(kNan, -6), -14, -1, O::NoSignal, 0, 0},
        {"-inf loudness", measured(-HUGE_VAL, -6), -14, -1, O::NoSignal, 0, 0},
        {"NaN true peak", measured(-20, kNan), -14, -1, O::NoSignal, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoudnessPlan p = planLoudness(c.f, c.target, c.ceiling);
        EXPECT_EQ(p.outcome, c.outcome);
        EXPECT_NEAR(p.gainDb, c.gainDb, 1e-9);
        // The linear gain must match gainDb within 1e-5 dB.
        EXPECT_NEAR(20 * std::log10(double(p.gain)), c.gainDb, 1e-5);
        // The reached figure is checked only when a gain was planned.
        if (c.outcome != O::NoSignal) { EXPECT_NEAR(p.reachedLufs, c.reached, 1e-9); }
        // Even with a NaN or -inf input, the gain must stay a finite number.
        EXPECT_TRUE(std::isfinite(p.gain));
    }
}

TEST(LoudnessArguments, TargetsPresetsAndCeilings) {
    const struct {
        const char* text;
        std::optional<double> value;
    } targets[] = {{"streaming", -14}, {"podcast", -16}, {"Broadcast", -23}, {"-18", -18}, {"-6", -6},
                   {"-36", -36},       {"-23.5", -23.5}, {"-5.9", {}},       {"-37", {}},  {"0", {}},
                   {"loud", {}},       {"nan", {}},      {"inf", {}},        {"", {}}};
    for (const auto& t : targets) EXPECT_EQ(parseLoudnessTarget(t.text), t.value) << t.text;
    // The accepted ceilings shown are -1, 0 and -2.5; 0.5, -21 and nan are rejected.
    EXPECT_EQ(parseTruePeakCeiling("-1"), -1.0);
    EXPECT_EQ(parseTruePeakCeiling("0"), 0.0);
    EXPECT_EQ(parseTruePeakCeiling("-2.5"), -2.5);
    EXPECT_FALSE(parseTruePeakCeiling("0.5"));
    EXPECT_FALSE(parseTruePeakCeiling("-21"));
    EXPECT_FALSE(parseTruePeakCeiling("nan"));
}

TEST(RenderLoudness, AnIndependentMeterAgreesWithTheSummary) {
    const struct {
        uint64_t seed;
        int tempo;
        const char* file;
        bool pcm24;
        std::optional<double> target;
    } cases[] = {
        {3, 55, "plain.wav", false, {}},         {7, 30, "plain.flac", true, {}},
        {3, 55, "streaming.wav", false, -14},    {11, 80, "podcast.flac", false, -16},
        {5, 55, "broadcast.ogg", false, -23},    {9, 20, "minus20.opus", false, -20},
        {12, 45, "broadcast24.flac", true, -23}, {4, 70, "quiet.wav", true, -30},
    };
    QTemporaryDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Twelve seconds of one seed per case, in several formats and sample depths. Cases without
        // a target check only that both meters agree.
        RenderOptions o = piece(tmp.filePath(c.file), 12000, c.seed);
        o.tempo = c.tempo;
        o.pcm24Format = c.pcm24;
        o.loudnessTarget = c.target;
        const auto sum = run(o);
        ASSERT_TRUE(sum);
        ASSERT_EQ(sum->loudness.state, State::Measured);
        const Independent ff = ffmpegLoudness(o.output);
        ASSERT_TRUE(ff.ok);
        // Compared against the printed one-decimal figure, so the summary's rounding is part of
        // the check.
        EXPECT_NEAR(ff.integrated, printedLoudness(*sum), 0.1);
        EXPECT_NEAR(ff.truePeakDb, sum->loudness.truePeakDb, 0.3);
        if (!c.target) continue;
        ASSERT_TRUE(sum->plan);
        // ffmpeg's own true peak must not pass the ceiling. The render's meter gets 1e-3 dB of
        // slack just below.
        EXPECT_LE(ff.truePeakDb, o.truePeakCeiling) << "never above the ceiling";
        EXPECT_LE(sum->loudness.truePeakDb, o.truePeakCeiling + 1e-3);
        if (sum->plan->outcome == LoudnessPlan::Outcome::Reached) {
            EXPECT_NEAR(ff.integrated, *c.target, 0.1);
        } else {
            EXPECT_EQ(sum->plan->outcome, LoudnessPlan::Outcome::Ceiling);
        }
    }
}

TEST(RenderLoudness, ATargetAboveWhatTheCeilingAllowsStopsThereAndSaysSo) {
    QTemporaryDir tmp;
    RenderOptions o = piece(tmp.filePath("loud.wav"), 12000, 3);
    o.loudnessTarget = -6;
    o.truePeakCeiling = -2;
    const auto sum = run(o);
    ASSERT_TRUE(sum && sum->plan);
    EXPECT_EQ(sum->plan->outcome, LoudnessPlan::Outcome::Ceiling);
    // Reached at least one LU short of the -6 target.
    EXPECT_LT(sum->plan->reachedLufs, -6 - 1);
    // With a -2 ceiling, the single gain lifts the piece until its true peak sits on -2 dBTP.
    EXPECT_NEAR(sum->loudness.truePeakDb, -2, 0.01);
    EXPECT_NEAR(sum->loudness.integratedLufs, sum->plan->reachedLufs, 0.01);
    EXPECT_EQ(sum->clipped, 0u);
    const Independent ff = ffmpegLoudness(o.output);
    EXPECT_LE(ff.truePeakDb, -2.0);
    const QString text = loudnessSummaryLines(*sum).join('\n');
    EXPECT_TRUE(text.contains("target -6.0 LUFS not reached")) << text.toStdString();
    EXPECT_TRUE(text.contains("-2.0 dBTP ceiling")) << text.toStdString();
    // The summary must say that no limiter was used to get louder.
    EXPECT_TRUE(text.contains("no limiter")) << text.toStdString();
}

TEST(RenderLoudness, ASilentOrTooShortPieceGetsNoGainAndALineSayingWhy) {
    QTemporaryDir tmp;
    // A silent library: every bank and every built-in sound is a silent file.
    const QString lib = tmp.filePath("silent");
    // Three silent 1.5 s tones per bank, so every bank has samples but nothing sounds.
    for (int b = 0; b < BankCount; ++b) {
        const QString dir = lib + "/Sounds/" + bankRow(b).folder;
        ASSERT_TRUE(QDir().mkpath(dir));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(test::writeTone(dir + QString("/s%1.wav").arg(i), 440, 1.5, 0.0));
    }
    const QString res = tmp.filePath("resources");
    ASSERT_TRUE(QDir().mkpath(res + "/sounds"));
    // The pictures come from the build tree through a link. Only the sounds are replaced with
    // silent tones.
    ASSERT_TRUE(QFile::link(QStringLiteral(SONOQUILL_BUILD_DIR) + "/resources/pictures", res + "/pictures"));
    for (const char* name : {"beep01.wav", "beep03.wav", "einzelton.mp3", "start_quendalor.mp3"})
        ASSERT_TRUE(test::writeTone(res + "/sounds/" + name, 440, 0.5, 0.0));

    const struct {
        const char* name;
        bool silentLibrary;
        int64_t ms;
        State state;
        const char* says;
    } cases[] = {
        {"silent.flac", true, 8000, State::Silent, "no gain applied: the piece is silent"},
        {"short.flac", false, 300, State::TooShort, "no gain applied: the piece is shorter than one 400 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use seed 8; only the length and the library differ.
        RenderOptions o = piece(tmp.filePath(c.name), c.ms, 8);
        if (c.silentLibrary) {
            o.libraryBase = lib;
            o.resources = res;
        }
        o.loudnessTarget = -14;
        const auto sum = run(o);
        ASSERT_TRUE(sum && sum->plan);
        EXPECT_EQ(sum->loudness.state, c.state);
        EXPECT_EQ(sum->plan->outcome, LoudnessPlan::Outcome::NoSignal);
        EXPECT_EQ(sum->plan->gain, 1.0f);
        const QString text = loudnessSummaryLines(*sum).join('\n');
        EXPECT_TRUE(text.contains(c.says)) << text.toStdString();
        // Nothing to tag: a gain tag from no measurement would be invented.
        const QString tags = tool("metaflac", {"--export-tags-to=-", o.output});
        EXPECT_FALSE(tags.contains("REPLAYGAIN")) << tags.toStdString();
        const Audio a = readAudio(o.output);
        ASSERT_FALSE(a.data.empty());
        if (c.silentLibrary) {
            // Every decoded sample of the silent render must be exactly zero.
            for (float v : a.data) ASSERT_EQ(v, 0.0f);
        }
    }
}

TEST(RenderLoudness, NormalisedStemsSumToTheMixAndASilentStemStaysSilent) {
    QTemporaryDir tmp;
    RenderOptions o = piece(tmp.filePath("mix.wav"), 10000, 3);
    o.floatFormat = true;
    o.stemsDir = tmp.filePath("stems");
    o.loudnessTarget = -20;
    // Quieter than full scale, so the mix is the unclamped sum of the stems.
    o.prepare = [](main& w) { w.SliderVolume->setValue(30); };
    const auto sum = run(o);
    ASSERT_TRUE(sum && sum->plan);
    ASSERT_EQ(sum->plan->outcome, LoudnessPlan::Outcome::Reached);
    EXPECT_NEAR(sum->loudness.integratedLufs, -20, 0.01);
    // One figure per stem, silent stems included.
    ASSERT_EQ(sum->stemLoudness.size(), size_t(StemCount));

    const Audio mix = readAudio(o.output);
    std::vector<double> total(mix.data.size(), 0.0);
    int silent = 0, sounding = 0;
    // Sums every stem in double precision and counts which stems are all zeros.
    for (int g = 0; g < StemCount; ++g) {
        SCOPED_TRACE(stemFileName(g));
        const Audio s = readAudio(QDir(o.stemsDir).filePath(stemFileName(g)));
        ASSERT_EQ(s.data.size(), mix.data.size());
        bool allZero = true;
        for (size_t i = 0; i < s.data.size(); ++i) {
            total[i] += s.data[i];
            allZero = allZero && s.data[i] == 0.0f;
        }
        const LoudnessFigures& f = sum->stemLoudness[size_t(g)];
        if (allZero) {
            ++silent;
            EXPECT_EQ(f.state, State::Silent);
            // A silent stem reads Silent with the -160 dB peak floor.
            EXPECT_EQ(f.truePeakDb, -160);
        } else {
            ++sounding;
        }
    }
    EXPECT_GE(silent, 1) << "seed 3 leaves some banks out of ten seconds";
    EXPECT_GE(sounding, 2);
    double worst = 0;
    // The largest absolute difference between the stem sum and the mix. In float format there is
    // no quantisation, so 1e-6 is enough.
    for (size_t i = 0; i < total.size(); ++i) worst = std::max(worst, std::fabs(total[i] - double(mix.data[i])));
    EXPECT_LE(worst, 1e-6);
    const QString text = loudnessSummaryLines(*sum).join('\n');
    // The summary gives a silent stem a "digital silence" line instead of a figure.
    EXPECT_TRUE(text.contains(QRegularExpression("stem +\\w+ +digital silence"))) << text.toStdString();
}

TEST(RenderLoudness, TwoNormalisedRendersOfOneSeedAreByteIdentical) {
    QTemporaryDir tmp;
    for (const char* ext : {"wav", "flac"}) {
        SCOPED_TRACE(ext);
        RenderOptions a = piece(tmp.filePath(QString("a.") + ext), 8000, 21);
        a.loudnessTarget = -16;
        a.stemsDir = tmp.filePath(QString("stems-a-") + ext);
        // b copies a, so only the output paths differ and any byte difference comes from the
        // render itself.
        RenderOptions b = a;
        b.output = tmp.filePath(QString("b.") + ext);
        b.stemsDir = tmp.filePath(QString("stems-b-") + ext);
        ASSERT_TRUE(run(a));
        ASSERT_TRUE(run(b));
        const QByteArray first = readAll(a.output);
        // Guards against two unreadable files comparing equal as empty arrays.
        ASSERT_FALSE(first.isEmpty());
        EXPECT_EQ(first, readAll(b.output));
        for (int g = 0; g < StemCount; ++g)
            EXPECT_EQ(readAll(QDir(a.stemsDir).filePath(stemFileName(g))),
                      readAll(QDir(b.stemsDir).filePath(stemFileName(g))))
                << stemFileName(g);
    }
}

TEST(RenderTags, TheFormatsOwnToolsReadTheLoudnessTagsBack) {
    QTemporaryDir tmp;
    const struct {
        const char* file;
        std::optional<double> target;
    } cases[] = {{"piece.flac", {}}, {"piece.ogg", -16}, {"piece.opus", {}}, {"streaming.opus", -14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RenderOptions o = piece(tmp.filePath(c.file), 8000, 6);
        o.loudnessTarget = c.target;
        const auto sum = run(o);
        ASSERT_TRUE(sum);
        ASSERT_TRUE(sum->loudness.measured());
        const double lufs = sum->loudness.integratedLufs;
        const QString ext = QFileInfo(o.output).suffix();
        if (ext == "opus") {
            int code = -1;
            const QString info = tool("opusinfo", {o.output}, &code);
            EXPECT_EQ(code, 0) << info.toStdString();
            // Opus R128 gains are Q7.8 fixed point relative to -23 LUFS. For example, a piece at
            // -20.5 LUFS gives round(-2.5 × 256) = -640.
            const long q78 = std::lround((-23.0 - lufs) * 256.0);
            EXPECT_TRUE(info.contains(QString("R128_TRACK_GAIN=%1\n").arg(q78))) << info.toStdString();
            // The Opus header's own playback gain is left at 0 dB; only the tag carries the
            // correction.
            EXPECT_TRUE(info.contains("Playback gain: 0 dB")) << info.toStdString();
            EXPECT_FALSE(info.contains("WARNING")) << info.toStdString();
            continue;
        }
        const QString tags = ext == "flac" ? tool("metaflac", {"--export-tags-to=-", o.output})
                                           : tool("vorbiscomment", {"-l", o.output});
        // ReplayGain here is relative to -18 LUFS. A piece at -21.37 LUFS gives +3.37, written
        // "+3.37 dB" with an explicit plus sign.
        const double gain = -18.0 - lufs;
        const QString gainText = (gain >= 0 ? "+" : "") + QString::number(gain, 'f', 2) + " dB";
        EXPECT_TRUE(tags.contains("REPLAYGAIN_TRACK_GAIN=" + gainText + "\n")) << tags.toStdString();
        const QRegularExpressionMatch peak = QRegularExpression("REPLAYGAIN_TRACK_PEAK=([0-9.]+)\n").match(tags);
        ASSERT_TRUE(peak.hasMatch()) << tags.toStdString();
        // The peak tag is linear. Turned back into dB, it must match the measured true peak within
        // 0.001 dB.
        EXPECT_NEAR(20 * std::log10(peak.captured(1).toDouble()), sum->loudness.truePeakDb, 0.001);
        if (ext == "ogg") {
            int code = -1;
            const QString info = tool("ogginfo", {o.output}, &code);
            EXPECT_EQ(code, 0) << "the re-paginated stream is valid: " << info.toStdString();
            // The comment libsndfile wrote before tagging must survive the rewrite.
            EXPECT_TRUE(tags.contains("ENCODER=libsndfile")) << "earlier comments are kept";
        } else {
            int code = -1;
            // flac -t decodes the whole file and exits non-zero on a bad stream.
            tool("flac", {"-t", "-s", o.output}, &code);
            EXPECT_EQ(code, 0);
        }
        // The audio still decodes to the full length.
        EXPECT_NEAR(double(readAudio(o.output).info.frames) / 44100.0, 8.0, 0.5);
    }
}

TEST(RenderTags, TaggingTwiceReplacesRatherThanRepeats) {
    QTemporaryDir tmp;
    for (const char* name : {"t.flac", "t.ogg"}) {
        SCOPED_TRACE(name);
        const QString path = tmp.filePath(name);
        ASSERT_TRUE(run(piece(path, 3000, 2)));
        QString why;
        // An Ogg file may fail the FLAC write through the second operand. Only the FLAC file must
        // accept an empty tag list.
        ASSERT_TRUE(writeFlacTags(path, {}, &why) || QFileInfo(path).suffix() == "ogg") << why.toStdString();
        const TagList tags = {{"REPLAYGAIN_TRACK_GAIN", "-1.00 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.5"}};
        const bool flac = QFileInfo(path).suffix() == "flac";
        // The render has already tagged the file, since the previous test expects ReplayGain tags
        // even without a target. So this second write has to replace the existing gain tag.
        ASSERT_TRUE(flac ? writeFlacTags(path, tags, &why) : writeOggTags(path, tags, &why)) << why.toStdString();
        const QString read =
            flac ? tool("metaflac", {"--export-tags-to=-", path}) : tool("vorbiscomment", {"-l", path});
        EXPECT_EQ(read.count("REPLAYGAIN_TRACK_GAIN="), 1) << read.toStdString();
        EXPECT_TRUE(read.contains("REPLAYGAIN_TRACK_GAIN=-1.00 dB\n")) << read.toStdString();
    }
}

TEST(LoudnessCommandLine, BadValuesExitNonZeroAndWriteNothing) {
    // Each case is one bad value. -40 and -5 are outside the target range, nan and words do not
    // parse, a ceiling of 1 is above 0, and --true-peak is also rejected without --loudness.
    const QStringList cases[] = {
        {"--loudness", "-40"},
        {"--loudness", "-5"},
        {"--loudness", "loud"},
        {"--loudness", "nan"},
        {"--loudness", "-14", "--true-peak", "1"},
        {"--loudness", "-14", "--true-peak", "x"},
        {"--true-peak", "-2"},
    };
    for (const QStringList& extra : cases) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        QTemporaryDir tmp;
        QProcess p;
        p.start(QStringLiteral(SONOQUILL_BUILD_DIR) + "/sonoquill",
                QStringList{"--render", tmp.filePath("p.wav"), "--duration", "00:02"} + extra);
        ASSERT_TRUE(p.waitForFinished(30000));
        // Bad arguments exit with code 2 and an "error: --" line on standard error.
        EXPECT_EQ(p.exitCode(), 2);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains("error: --")) << err.toStdString();
        // Hidden entries count too, so not even a partial file may be left behind.
        EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

TEST(LoudnessCommandLine, APresetRenderPrintsTheMeasurementAndTheGain) {
    QTemporaryDir tmp;
    QProcess help;
    help.start(QStringLiteral(SONOQUILL_BUILD_DIR) + "/sonoquill", {"--help"});
    ASSERT_TRUE(help.waitForFinished(30000));
    const QString helpText = QString::fromUtf8(help.readAllStandardOutput());
    // Both options and every preset name must appear in the help text.
    for (const char* option : {"--loudness", "--true-peak", "streaming", "podcast", "broadcast"})
        EXPECT_TRUE(helpText.contains(option)) << option;

    QProcess p;
    p.start(QStringLiteral(SONOQUILL_BUILD_DIR) + "/sonoquill",
            {"--render", tmp.filePath("p.flac"), "--duration", "00:06", "--seed", "3", "--loudness", "broadcast",
             "--stems", tmp.filePath("stems")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("  loudness -23.0 LUFS, range ")) << out.toStdString();
    EXPECT_TRUE(out.contains("  normal   -23.0 LUFS reached with one gain of ")) << out.toStdString();
    // One summary line per stem.
    EXPECT_EQ(out.count("  stem     "), int(StemCount)) << out.toStdString();
    // Only the finished files remain: no partial or tagging leftovers.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"p.flac"});
}

// ---- Captures: measured by their writers -----------------------------------------

namespace {
// Feeds `signal` in blocks, letting the writer keep up so that nothing is dropped.
template <typename Push, typename Written>
void feedInBlocks(const std::vector<float>& signal, Push push, Written written) {
    // 4800 frames per block, a tenth of a second at 48 kHz. The last block may be shorter.
    const int64_t frames = int64_t(signal.size() / 2);
    for (int64_t at = 0; at < frames; at += 4800) {
        const int n = int(std::min<int64_t>(4800, frames - at));
        push(signal.data() + 2 * at, n);
        // Waits at most about two seconds per block for the writer to catch up, then feeds on
        // regardless.
        for (int wait = 0; wait < 2000 && written() < at + n; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
} // namespace

TEST(CaptureLoudness, BothWritersMeasureWhatTheFileHolds) {
    const double amplitude = std::pow(10.0, -20 / 20.0);
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("take.wav");
        // 16-bit is written at 44.1 kHz and 24-bit at 48 kHz, so both rates and both depths are
        // measured.
        WavCaptureWriter writer(WavCaptureWriter::Format{bits == 16 ? 44100 : 48000, bits});
        const auto sine = stereoSine(amplitude, 3, writer.format().sampleRate);
        QString why;
        ASSERT_TRUE(writer.create(path, &why)) << why.toStdString();
        ASSERT_TRUE(writer.start());
        std::vector<int16_t> ints;
        feedInBlocks(
            sine,
            [&](const float* f, int n) {
                if (bits == 24) return writer.pushFloat(f, n);
                ints.resize(size_t(n) * 2);
                // Floats are scaled by 32767 and rounded. At -20 dBFS the sine stays far inside
                // the int16 range.
                for (size_t i = 0; i < ints.size(); ++i) ints[i] = int16_t(std::lround(f[i] * 32767.0f));
                writer.push(ints.data(), n);
            },
            [&] { return writer.framesWritten(); });
        writer.finish();
        // With the writer keeping up, no frame is dropped, so the file holds the whole sine.
        EXPECT_EQ(writer.framesDropped(), 0);
        const LoudnessFigures f = writer.loudness();
        ASSERT_EQ(f.state, State::Measured);
        EXPECT_NEAR(f.integratedLufs, -20, 0.1);
        const Independent ff = ffmpegLoudness(path);
        ASSERT_TRUE(ff.ok);
        EXPECT_NEAR(ff.integrated, f.integratedLufs, 0.1);
        EXPECT_NEAR(ff.truePeakDb, f.truePeakDb, 0.3);
    }
}

TEST(CaptureLoudness, TheDirectCaptureAndTheLastMinutesLogTheirFigures) {
    QTemporaryDir docs;
    MemoryLog log;
    FakeClock clock;
    // 48 kHz, with room for ten seconds of audio.
    MasterTap tap(48000, 48000 * 10);
    MixCapture mix(tap, log, clock, docs.path());
    QString why;
    ASSERT_TRUE(mix.start(&why)) << why.toStdString();
    const auto sine = stereoSine(std::pow(10.0, -18 / 20.0), 4);
    feedInBlocks(
        sine, [&](const float* f, int n) { tap.feed(f, n); }, [&] { return mix.framesWritten(); });
    mix.stop();
    // The last log line reports the capture finished, and the one before it gives its loudness.
    ASSERT_GE(log.lines.size(), 2);
    EXPECT_TRUE(log.lines.last().startsWith("Capture: finished ")) << log.lines.last().toStdString();
    const QString measured = log.lines[log.lines.size() - 2];
    EXPECT_TRUE(measured.startsWith("Capture: loudness of ")) << measured.toStdString();
    // A steady tone's range is 0.0 or 0.1 LU because of the meter's 0.1 LU histogram steps.
    EXPECT_TRUE(measured.contains(QRegularExpression(": -18.0 LUFS, range 0.[01] LU, true peak -18.0 dBTP$")))
        << measured.toStdString();

    MixCapture::SaveResult saved;
    // The save runs with a callback, so the test waits for it before reading the result.
    ASSERT_TRUE(mix.saveLastMinutes([&saved](const MixCapture::SaveResult& r) { saved = r; }, &why));
    mix.waitForSave();
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    ASSERT_EQ(saved.loudness.state, State::Measured);
    EXPECT_NEAR(saved.loudness.integratedLufs, -18, 0.1);
    EXPECT_TRUE(loudnessText(saved.loudness)
                    .contains(QRegularExpression("^-18.0 LUFS, range 0.[01] LU, true peak -18.0 dBTP$")))
        << loudnessText(saved.loudness).toStdString();

    // Silence is said as such, not given a loudness.
    MasterTap quietTap(48000, 48000 * 10);
    // A second tap and capture write to the same log, so its newest lines belong to this silent
    // take.
    MixCapture quiet(quietTap, log, clock, docs.path());
    ASSERT_TRUE(quiet.start(&why));
    // One second of stereo zeros.
    const std::vector<float> zeros(48000 * 2, 0.0f);
    feedInBlocks(
        zeros, [&](const float* f, int n) { quietTap.feed(f, n); }, [&] { return quiet.framesWritten(); });
    quiet.stop();
    EXPECT_TRUE(log.lines[log.lines.size() - 2].endsWith(": digital silence"))
        << log.lines[log.lines.size() - 2].toStdString();
}

TEST(CaptureLoudness, ARecordButtonTakeLogsItsFiguresWhenFinished) {
    // SDL's dummy driver captures silence in real time: the take is silence, and says so.
    QTemporaryDir tmp;
    MemoryLog log;
    FakeClock clock;
    MacSystemRecorder rec(
        log, clock, [&log] { return SdlRecorder::create(&log); }, tmp.path());
    rec.TargetFile = QFileInfo(tmp.filePath("take.wav"));
    ASSERT_TRUE(rec.StartRecording());
    // Polls for up to 50 × 10 ms, about half a second, while recording.
    for (int i = 0; i < 50 && rec.IsRecording(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rec.StopRecording();
    // Exactly one finished line must be logged, and it must carry the take's loudness.
    const QStringList finished = log.lines.filter(QRegularExpression("^REC: finished, \\d+ frames, loudness "));
    ASSERT_EQ(finished.size(), 1) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(finished[0].endsWith("loudness digital silence")) << finished[0].toStdString();
}

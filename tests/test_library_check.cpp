// The library check: what it finds in every kind of bad file, its report,
// and the exit codes of `sonoquill --check-library DIR`.
#include "banks/library_check.h"
#include "platform/locations.h"
#include "support/tones.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// A 16-bit WAV of `frames` frames, every channel the same value pattern.
void writeWav(const QString& path, int channels, int frames, float amplitude) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // ASSERT_NE in a void helper returns only from this helper, so after a failed open the calling
    // test keeps running without the file.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // Samples are interleaved, frames times channels floats; casting each factor to size_t before
    // multiplying keeps the product out of int arithmetic.
    std::vector<float> buf(size_t(frames) * size_t(channels));
    // Sample i of channel c sits at i*channels+c; amplitude 0 gives all-zero samples, and frames 0
    // writes a file with a header and no audio.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            buf[size_t(i * channels + c)] = amplitude * float(std::sin(2 * M_PI * 440.0 * i / 44100.0));
    // sf_writef_float counts frames, not samples, so it consumes frames*channels floats from buf.
    sf_writef_float(f, buf.data(), frames);
    sf_close(f);
}

// The QFile destructor closes and flushes the file when f leaves scope.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The bad-file corpus in BankAtmo, one good sample in every other bank but
// BankMusic, which is left missing.
struct Corpus {
    // Members are initialised in declaration order, so dir exists before sounds takes a path
    // inside it; the whole tree is deleted with the Corpus.
    QTemporaryDir dir;
    QString sounds = dir.filePath("Sounds");
    Corpus() {
        const QString atmo = sounds + "/BankAtmo";
        QDir().mkpath(atmo);
        // Each bad entry is built to trigger exactly one reason listed in the first test.
        writeBytes(atmo + "/zero.wav", QByteArray());
        writeBytes(atmo + "/notes.wav", "These are my notes, not a sound.\n");
        QDir().mkpath(atmo + "/More Loops");
        writeWav(atmo + "/silent.wav", 2, 44100, 0.0f);
        writeWav(atmo + "/surround.wav", 6, 4410, 0.5f);
        writeWav(atmo + "/headeronly.wav", 2, 0, 0.5f);
        // 88200 frames at 44100 Hz is 2.0 seconds, the only playable time BankAtmo should report.
        writeWav(atmo + "/good.wav", 2, 88200, 0.5f);
        writeBytes(atmo + "/.hidden.wav", "ignored like the composer ignores it");
        // BankMusic is deliberately not created, so one bank reads as missing.
        for (const char* bank : {"BankRhytm", "BankVoice", "BankCounter", "BankNumbers"}) {
            QDir().mkpath(sounds + "/" + bank);
            writeTone(sounds + "/" + bank + "/tone.wav", 440, 0.5);
        }
    }
};

// Runs the program as a user would and collects what it prints.
int runProgram(const QStringList& args, QString* out) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(SONOQUILL_BUILD_DIR) + "/sonoquill", args);
    // Waits at most 60000 ms; on a timeout readAll still collects whatever was printed so far.
    p.waitForFinished(60000);
    *out = QString::fromUtf8(p.readAll());
    // A crash or kill gives -1, which never equals the expected exit codes 0 or 1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST(LibraryCheck, EachBadFileIsNamedWithItsReason) {
    Corpus c;
    const auto r = librarycheck::check(c.sounds);
    const auto& atmo = r.banks[0];
    ASSERT_EQ(atmo.folder, "BankAtmo");
    const struct {
        const char* file;
        const char* reason; // a part of the plain-words reason
    } cases[] = {
        {"zero.wav", "empty (0 bytes)"}, {"notes.wav", "cannot be opened"}, {"More Loops", "is a folder"},
        {"silent.wav", "is silent"},     {"surround.wav", "6 channels"},    {"headeronly.wav", "no audio (0 frames)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        auto it = std::find_if(atmo.files.begin(), atmo.files.end(),
                               [&](const librarycheck::FileResult& f) { return f.name == k.file; });
        ASSERT_NE(it, atmo.files.end());
        EXPECT_TRUE(it->problem.contains(k.reason)) << it->problem.toStdString();
        // Each failure appears in the report as two spaces, the entry name, a colon and its
        // problem text.
        EXPECT_TRUE(r.text().contains(QString("  %1: %2").arg(k.file, it->problem)));
    }
    // Seven entries are the six bad ones plus good.wav; .hidden.wav is skipped.
    EXPECT_EQ(atmo.files.size(), 7u) << "the hidden file is not a sample";
    EXPECT_EQ(atmo.playable(), 1);
    EXPECT_EQ(atmo.failed(), 6);
    EXPECT_NEAR(atmo.seconds(), 2.0, 1e-9);
    // Index 5 is BankMusic, the only bank the corpus leaves uncreated.
    EXPECT_TRUE(r.banks[5].missing);
    EXPECT_TRUE(r.text().contains("BankMusic: folder missing"));
    // The 2.0 seconds of good.wav are printed as 0:02.
    EXPECT_TRUE(r.text().contains("BankAtmo: 1 sample, 0:02, 6 not playable"));
    EXPECT_FALSE(r.ok());
}

TEST(LibraryCheck, OkNeedsAPlayableSampleInEveryBankAndNoFailure) {
    Corpus c;
    // Clean up the bad files and add the missing bank: now it passes.
    QDir atmo(c.sounds + "/BankAtmo");
    // QDir::Hidden is needed so .hidden.wav is removed along with the other bad entries.
    for (const QString& f : atmo.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (f != "good.wav")
            QFileInfo(atmo.filePath(f)).isDir() ? QDir(atmo.filePath(f)).removeRecursively()
                                                : QFile::remove(atmo.filePath(f));
    QDir().mkpath(c.sounds + "/BankMusic");
    // A bank folder that exists but holds no sample still fails the check.
    EXPECT_FALSE(librarycheck::check(c.sounds).ok()) << "an empty bank stays silent";
    EXPECT_TRUE(librarycheck::check(c.sounds).text().contains("BankMusic: empty"));
    writeTone(c.sounds + "/BankMusic/m.wav", 660, 0.3);
    const auto r = librarycheck::check(c.sounds);
    EXPECT_TRUE(r.ok()) << r.text().toStdString();
}

TEST(LibraryCheck, ProgressCountsEveryFileAndACancelStopsEarly) {
    Corpus c;
    std::vector<std::pair<int, int>> steps;
    std::atomic<bool> cancel{false};
    const auto all = librarycheck::check(c.sounds, [&](int done, int total) { steps.push_back({done, total}); });
    // The 11 files are the 7 counted in BankAtmo plus one tone in each of the 4 other present
    // banks.
    ASSERT_EQ(steps.size(), 12u); // before the first file, then after each of 11
    EXPECT_EQ(steps.front(), std::make_pair(0, 11));
    EXPECT_EQ(steps.back(), std::make_pair(11, 11));
    EXPECT_FALSE(all.cancelled);

    const auto cut = librarycheck::check(
        c.sounds, [&](int done, int) { cancel = done >= 2; }, &cancel);
    EXPECT_TRUE(cut.cancelled);
    EXPECT_EQ(cut.banks[0].files.size(), 2u);
    EXPECT_FALSE(cut.ok());
    EXPECT_TRUE(cut.text().contains("cancelled"));
}

TEST(LibraryCheckCommand, ExitCodesFollowTheReport) {
    Corpus bad;
    QString out;
    // The path given is the parent of Sounds; a failing report must give exit code 1.
    EXPECT_EQ(runProgram({"--check-library", bad.dir.path()}, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("surround.wav: has 6 channels")) << out.toStdString();

    // The example library plays in every bank; naming Sounds itself works too.
    const QString example = QStringLiteral(SONOQUILL_SOURCE_DIR) + "/library";
    EXPECT_EQ(runProgram({"--check-library", example}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("Every bank has playable samples."));
    // The library root and its Sounds folder are both accepted as the argument.
    EXPECT_EQ(runProgram({"--check-library", example + "/Sounds"}, &out), 0) << out.toStdString();

    QTemporaryDir t;
    // A path that does not exist is reported as not a folder and exits with 1.
    EXPECT_EQ(runProgram({"--check-library", t.filePath("nowhere")}, &out), 1);
    EXPECT_TRUE(out.contains("is not a folder"));
}

/*
 * Writes the hostile corpus as raw bytes. Little-endian helpers append 16- and 32-bit fields, and
 * wavBytes assembles a RIFF/WAVE file with a fmt chunk and a data chunk whose declared size may be
 * false. writeHostileCorpus writes each file through writeFile and records the fate a test should
 * expect for it. File names reach fopen as raw bytes so names that are not UTF-8 survive, and
 * CorpusTempDir removes its folder through std::filesystem for the same reason.
 */
#include "support/corpus.h"

#include <QFile>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

namespace sonoquill::test {

namespace {

void put16(QByteArray& b, uint16_t v) {
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}
void put32(QByteArray& b, uint32_t v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

bool writeFile(const QString& folder, const QByteArray& nativeName, const QByteArray& bytes) {
    // Names that are not UTF-8 cannot go through QFile: use the bytes.
    FILE* out = std::fopen((QFile::encodeName(folder) + '/' + nativeName).constData(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) == size_t(bytes.size());
    // fclose runs even after a short write, and the result is true only if both the write and the
    // close succeed.
    return std::fclose(out) == 0 && ok;
}

QByteArray floats(const std::vector<float>& v) {
    QByteArray b;
    for (float x : v) {
        uint32_t bits;
        // Copying the bits rather than converting the value keeps NaN and ±Inf in the file exactly
        // as they are.
        std::memcpy(&bits, &x, 4);
        put32(b, bits);
    }
    return b;
}

QByteArray shorts(int count, int channels) {
    QByteArray b;
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c) put16(b, uint16_t(int16_t(8000 * std::sin(0.03 * i))));
    return b;
}

} // namespace

CorpusTempDir::~CorpusTempDir() {
    // QTemporaryDir lists through Qt, which skips names that are not UTF-8.
    std::error_code ignored;
    // The error_code overload does not throw, so a failed removal leaves files behind instead of
    // throwing from a destructor.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path()).toStdString()), ignored);
}

QByteArray wavBytes(int formatTag, int channels, int rate, int bits, const QByteArray& data, int64_t claimedDataBytes) {
    QByteArray fmt;
    put16(fmt, uint16_t(formatTag));
    put16(fmt, uint16_t(channels));
    put32(fmt, uint32_t(rate));
    // The byte rate is rate × channels × bits/8, for example 44100 × 2 × 4 = 352800. The product
    // is formed in 64 bits before truncation.
    put32(fmt, uint32_t(int64_t(rate) * channels * bits / 8));
    put16(fmt, uint16_t(channels * bits / 8));
    put16(fmt, uint16_t(bits));
    QByteArray body("WAVE");
    body += "fmt ";
    put32(body, uint32_t(fmt.size()));
    body += fmt;
    body += "data";
    put32(body, uint32_t(claimedDataBytes < 0 ? data.size() : claimedDataBytes));
    body += data;
    QByteArray file("RIFF");
    put32(file, uint32_t(body.size()));
    return file + body;
}

std::vector<CorpusFile> writeHostileCorpus(const QString& folder) {
    std::vector<CorpusFile> out;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // One second of a quiet sine with every 100th sample NaN.
    std::vector<float> withNan(44100);
    // NaN falls at indices 0, 100, …, 44000, which makes 441 samples, the count expected below.
    for (size_t i = 0; i < withNan.size(); ++i) withNan[i] = i % 100 == 0 ? nan : 0.25f * float(std::sin(0.05 * i));
    writeFile(folder, "nan.wav", wavBytes(3, 1, 44100, 32, floats(withNan)));
    out.push_back({"nan.wav", "nan.wav", CorpusFile::Repaired, 441, {}});

    // Stereo at another rate (so it is resampled) with runs of ±Inf in both channels.
    std::vector<float> withInf(2 * 48000);
    int64_t infs = 0;
    for (size_t i = 0; i < withInf.size(); ++i) {
        // The first 3 frames of every 4800-frame block are bad, with +Inf on the left and −Inf on
        // the right. That gives 10 blocks × 3 frames × 2 channels = 60 samples counted in infs.
        const bool bad = (i / 2) % 4800 < 3;
        withInf[i] = bad ? (i % 2 ? -inf : inf) : 0.2f * float(std::sin(0.01 * double(i / 2)));
        infs += bad;
    }
    writeFile(folder, "inf.wav", wavBytes(3, 2, 48000, 32, floats(withInf)));
    out.push_back({"inf.wav", "inf.wav", CorpusFile::Repaired, infs, {}});

    // 844 bytes whose header says 1 Hz.
    writeFile(folder, "one-hertz.wav", wavBytes(1, 1, 1, 16, shorts(400, 1)));
    out.push_back({"one-hertz.wav", "one-hertz.wav", CorpusFile::Refused, 0, "sample rate 1 Hz"});

    writeFile(folder, "too-fast.wav", wavBytes(1, 1, 1000000, 16, shorts(400, 1)));
    out.push_back({"too-fast.wav", "too-fast.wav", CorpusFile::Refused, 0, "sample rate 1000000 Hz"});

    writeFile(folder, "channels.wav", wavBytes(1, 1024, 44100, 16, shorts(4, 1024)));
    out.push_back({"channels.wav", "channels.wav", CorpusFile::Refused, 0, "1024 channels"});

    // With zero channels the byte rate and block align both come out as 0 while 800 data bytes
    // still follow; such a file is expected to be NotASound rather than Refused.
    writeFile(folder, "no-channels.wav", wavBytes(1, 0, 44100, 16, shorts(400, 1)));
    out.push_back({"no-channels.wav", "no-channels.wav", CorpusFile::NotASound, 0, {}});

    // The data chunk claims 100 MB; 800 bytes follow.
    writeFile(folder, "liar.wav", wavBytes(1, 1, 44100, 16, shorts(400, 1), 100000000));
    // At 1 channel × 2 bytes per frame, 100000000 bytes are 50000000 frames, the number the reason
    // quotes.
    out.push_back({"liar.wav", "liar.wav", CorpusFile::Refused, 0, "claims 50000000 frames"});

    // A good sound under a Latin-1 name ("café.wav" from an old system).
    writeFile(folder, "caf\xE9.wav", wavBytes(1, 1, 44100, 16, shorts(22050, 1)));
    // shownName holds a literal backslash escape, which is how the library lists this name. The
    // 22050 samples at 44100 Hz are half a second of sound.
    out.push_back({"caf\xE9.wav", "caf\\xE9.wav", CorpusFile::Plays, 0, {}});
    return out;
}

} // namespace sonoquill::test

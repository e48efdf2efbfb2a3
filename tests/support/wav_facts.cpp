/*
 * Helpers that read a sound file back through libsndfile as plain facts: a WavFacts summary of
 * format, length, 16-bit samples and their peak, every sample as interleaved floats, or the raw
 * bytes. Each helper opens, reads and closes within one call, and returns an empty result when the
 * file cannot be opened.
 */
#include "support/wav_facts.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace sonoquill::test {

WavFacts readWav(const QString& path) {
    WavFacts f;
    SF_INFO info{};
    SNDFILE* s = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!s) return f;
    f.readable = true;
    f.rate = info.samplerate;
    f.channels = info.channels;
    f.format = info.format;
    f.frames = info.frames;
    // Sized for every interleaved sample, then cut to what sf_read_short returned, so a short read
    // leaves no trailing zeros and a negative count leaves the vector empty.
    f.samples.resize(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_read_short(s, f.samples.data(), sf_count_t(f.samples.size()));
    f.samples.resize(size_t(std::max<sf_count_t>(got, 0)));
    sf_close(s);
    // Taken through int, so the absolute value of -32768 does not overflow a short.
    for (short v : f.samples) f.peak = std::max(f.peak, std::abs(int(v)));
    return f;
}

std::vector<float> readAll(const QString& path, SF_INFO* infoOut) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> data(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, data.data(), info.frames);
    sf_close(f);
    if (infoOut) *infoOut = info;
    return data;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace sonoquill::test

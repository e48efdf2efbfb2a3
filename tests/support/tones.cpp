/*
 * Writes test tones and measures one frequency in rendered audio. writeTone builds a sine with
 * ramped ends and writes it as mono 16-bit WAV through libsndfile. toneAmplitude runs Goertzel
 * over Hann-windowed samples.
 */
#include "support/tones.h"

#include <QFile>
#include <cmath>
#include <sndfile.h>
#include <vector>

namespace sonoquill::test {

bool writeTone(const QString& path, double frequency, double seconds, double amplitude, int sampleRate) {
    // At 44100 Hz, 0.5 s gives 22050 frames and a ramp of 441 samples (10 ms).
    const auto frames = size_t(std::llround(seconds * sampleRate));
    const size_t ramp = size_t(sampleRate / 100);
    std::vector<short> pcm(frames);
    for (size_t i = 0; i < frames; ++i) {
        double e = 1.0;
        if (i < ramp) e = double(i) / ramp;
        // The second bound is the distance to the last sample, and min keeps the smaller one, so a
        // tone shorter than two ramps gets a triangular envelope.
        if (frames - 1 - i < ramp) e = std::min(e, double(frames - 1 - i) / ramp);
        const double v = amplitude * e * std::sin(2 * M_PI * frequency * double(i) / sampleRate);
        // An amplitude of 0.25 peaks near 8192.
        pcm[i] = short(std::lround(v * 32767.0));
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const QByteArray local = QFile::encodeName(path);
    SNDFILE* f = sf_open(local.constData(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t written = sf_writef_short(f, pcm.data(), sf_count_t(frames));
    sf_close(f);
    // True only when every frame was written.
    return written == sf_count_t(frames);
}

double toneAmplitude(const float* mono, size_t n, double frequency, int sampleRate) {
    // Fewer than two samples give 0; this also keeps n - 1 in the window formula from being 0.
    if (n < 2) return 0.0;
    const double w = 2 * M_PI * frequency / sampleRate;
    const double coeff = 2 * std::cos(w);
    // The Hann window of the last length asked for, kept: analyses come in runs of one length.
    thread_local std::vector<double> hann;
    thread_local double windowSum = 0;
    // The thread_local window is rebuilt only when the length changes.
    if (hann.size() != n) {
        hann.resize(n);
        windowSum = 0;
        for (size_t i = 0; i < n; ++i) {
            hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
            windowSum += hann[i];
        }
    }
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double s0 = mono[i] * hann[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Dividing twice the magnitude by the window sum, about n/2, makes a full-length sine of
    // amplitude A read A.
    const double re = s1 - s2 * std::cos(w);
    const double im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}

} // namespace sonoquill::test

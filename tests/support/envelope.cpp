/*
 * Turns sound files read through libsndfile into RMS loudness envelopes, then finds where one
 * envelope fits best inside another using Pearson correlation at each whole-window lag.
 * alignRecordings repeats this search with the outer envelope started at sub-window offsets, keeps
 * the best result and converts its lag to seconds.
 */
#include "support/envelope.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace sonoquill::test {

std::vector<double> rmsEnvelope(const QString& path, double windowSeconds, double startSeconds) {
    std::vector<double> out;
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return out;
    // The seek is in frames: 1.5 s at 44100 Hz is frame 66150.
    if (startSeconds > 0 && sf_seek(f, sf_count_t(std::lround(startSeconds * info.samplerate)), SEEK_SET) < 0) {
        sf_close(f);
        return out;
    }
    const auto window = sf_count_t(std::lround(windowSeconds * info.samplerate));
    std::vector<float> buf(size_t(window * info.channels));
    // Only full windows count, so a partial window at the end is dropped. Each RMS pools the
    // samples of all channels together.
    while (sf_readf_float(f, buf.data(), window) == window) {
        double sum = 0;
        for (float v : buf) sum += double(v) * v;
        out.push_back(std::sqrt(sum / double(buf.size())));
    }
    sf_close(f);
    return out;
}

Alignment bestAlignment(const std::vector<double>& inner, const std::vector<double>& outer) {
    Alignment best;
    const size_t n = inner.size();
    // A single point has no variance, so fewer than two values return the default correlation −1
    // and lag −1.
    if (n < 2 || n > outer.size()) return best;
    double mi = 0;
    for (double v : inner) mi += v;
    mi /= double(n);
    double vi = 0;
    for (double v : inner) vi += (v - mi) * (v - mi);
    for (size_t lag = 0; lag + n <= outer.size(); ++lag) {
        double mo = 0;
        for (size_t i = 0; i < n; ++i) mo += outer[lag + i];
        mo /= double(n);
        double vo = 0, c = 0;
        for (size_t i = 0; i < n; ++i) {
            const double d = outer[lag + i] - mo;
            vo += d * d;
            c += (inner[i] - mi) * d;
        }
        // A flat stretch on either side has no defined correlation and is skipped; if every lag is
        // flat, lag stays −1.
        if (vi <= 0 || vo <= 0) continue;
        const double r = c / std::sqrt(vi * vo);
        if (r > best.correlation) best = {r, int(lag)};
    }
    return best;
}

FineAlignment alignRecordings(const QString& inner, const QString& outer, double innerFrom, double windowSeconds,
                              double stepSeconds) {
    FineAlignment best;
    const auto in = rmsEnvelope(inner, windowSeconds, innerFrom);
    // With the defaults, 0.05 / 0.005 gives 10 starts: 0, 0.005, …, 0.045 s.
    const int steps = std::max(1, int(std::lround(windowSeconds / stepSeconds)));
    for (int k = 0; k < steps; ++k) {
        const double start = k * stepSeconds;
        const Alignment a = bestAlignment(in, rmsEnvelope(outer, windowSeconds, start));
        // For example, start 0.01 and lag 20 give 0.01 + 20 × 0.05 = 1.01 s.
        if (a.lag >= 0 && a.correlation > best.correlation) best = {a.correlation, start + a.lag * windowSeconds};
    }
    return best;
}

} // namespace sonoquill::test

#pragma once
// Whether two recordings of the same music line up: their loudness envelopes
// (RMS over short windows of all channels), and the best Pearson correlation
// of one against the other over every lag where the shorter fits inside the
// longer.
#include <QString>

#include <vector>

namespace sonoquill::test {

// The RMS of each `windowSeconds` of the sound file at `path` (empty when it
// cannot be read). Works in the file's own sample rate, so files of
// different rates give envelopes on the same time grid.
std::vector<double> rmsEnvelope(const QString& path, double windowSeconds = 0.05);

struct Alignment {
    double correlation = -1; // the best over the lags
    int lag = -1;            // where `inner` starts in `outer`, in windows
};
// `inner` slid along `outer`; nothing when `inner` is longer or too short.
Alignment bestAlignment(const std::vector<double>& inner, const std::vector<double>& outer);

} // namespace sonoquill::test

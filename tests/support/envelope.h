#pragma once
// Whether two recordings of the same music line up: their loudness envelopes
// (RMS over short windows of all channels), and the best Pearson correlation
// of one against the other over every lag where the shorter fits inside the
// longer.
#include <QString>

#include <vector>

namespace sonoquill::test {

// The RMS of each `windowSeconds` of the sound file at `path`, from
// `startSeconds` on (empty when it cannot be read). Works in the file's own
// sample rate, so files of different rates give envelopes on the same time grid.
std::vector<double> rmsEnvelope(const QString& path, double windowSeconds = 0.05, double startSeconds = 0);

struct Alignment {
    double correlation = -1; // the best over the lags
    int lag = -1;            // where `inner` starts in `outer`, in windows
};
// `inner` slid along `outer`; nothing when `inner` is longer or too short.
Alignment bestAlignment(const std::vector<double>& inner, const std::vector<double>& outer);

struct FineAlignment {
    double correlation = -1;
    double seconds = -1; // where the recording at `inner` starts in the one at `outer`
};
// The two files' envelopes (windows of `windowSeconds`; the inner one from
// `innerFrom` on) aligned to within `stepSeconds`: the outer envelope is taken
// at every step of start within one window, so a lag between two windows'
// edges does not smear them. `seconds` is where `innerFrom` lies in `outer`.
FineAlignment alignRecordings(const QString& inner, const QString& outer, double innerFrom = 0,
                              double windowSeconds = 0.05, double stepSeconds = 0.005);

} // namespace sonoquill::test

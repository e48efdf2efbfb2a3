#pragma once
// Normalised renders: "--loudness TARGET" renders the piece once to measure
// it, then again with one linear gain (see RenderLoudness). Nothing dynamic:
// when the gain would lift the true peak above the ceiling it stops there.
#include "app/render.h"

#include <QString>
#include <QStringList>
#include <optional>

class QTextStream;

namespace sonoquill {

constexpr double kLoudnessTargetMin = -36, kLoudnessTargetMax = -6;
constexpr double kTruePeakMin = -20, kTruePeakMax = 0;

// A number from -36 to -6 (LUFS) or a preset: streaming (-14), podcast (-16),
// broadcast (-23). nullopt when malformed or out of range.
std::optional<double> parseLoudnessTarget(const QString& text);
// A true-peak ceiling from -20 to 0 dBTP.
std::optional<double> parseTruePeakCeiling(const QString& text);

// render(), measuring; with a loudness target, two passes and the gain; then
// the loudness tags of the file type. Same failures as render().
std::optional<RenderSummary> renderWithLoudness(const RenderOptions& options, QTextStream& err);

// The summary's loudness lines (two-space indent, no newline): the mix, the
// normalisation when one was asked for, one line per stem.
QStringList loudnessSummaryLines(const RenderSummary& sum);

} // namespace sonoquill

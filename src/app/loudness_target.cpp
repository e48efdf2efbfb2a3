/*
 * Renders a piece to a loudness target and describes the result. Without a target it is one
 * render; with one, a first pass only measures, planLoudness turns that measurement into one gain,
 * and a second pass renders with that gain and the same seed. For Ogg and Opus output the written
 * file is decoded and measured again, and a true peak over the ceiling costs a third pass. The
 * figures are then tagged into the file, and loudnessSummaryLines turns the summary into text.
 */
#include "app/loudness_target.h"

#include "app/render_stems.h"
#include "app/render_tags.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <sndfile.h>

#include <cmath>
#include <vector>

namespace sonoquill {

namespace {
QString num(double v, int decimals = 1) {
    // No "-0.0" in a summary.
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals)) v = 0;
    return QString::number(v, 'f', decimals);
}
// Gains always carry a sign: 2 gives "+2.0 dB", -3 gives "-3.0 dB".
QString signedDb(double v) { return (v >= 0 ? "+" : "") + num(v) + " dB"; }

// Ogg Vorbis and Opus change the waveform: their loudness and above all their
// true peak are measured again on the file as it decodes.
bool lossy(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == "ogg" || ext == "opus";
}

// Reads the whole file through libsndfile in blocks of 65536 frames into a LoudnessMeter; nullopt
// when the file cannot be opened.
std::optional<LoudnessFigures> measureFile(const QString& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return std::nullopt;
    LoudnessMeter meter(info.samplerate, info.channels);
    std::vector<float> block(size_t(65536) * size_t(info.channels));
    sf_count_t n = 0;
    while ((n = sf_readf_float(f, block.data(), 65536)) > 0) meter.add(block.data(), n);
    sf_close(f);
    return meter.figures();
}
} // namespace

// The named presets give -14, -16 and -23 LUFS; any other text must be a finite number between
// kLoudnessTargetMin and kLoudnessTargetMax, else nullopt.
std::optional<double> parseLoudnessTarget(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == "streaming") return -14.0;
    if (t == "podcast") return -16.0;
    if (t == "broadcast") return -23.0;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < kLoudnessTargetMin || v > kLoudnessTargetMax) return std::nullopt;
    return v;
}

// Only a finite number between kTruePeakMin and kTruePeakMax; unlike the target, there are no
// named presets.
std::optional<double> parseTruePeakCeiling(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < kTruePeakMin || v > kTruePeakMax) return std::nullopt;
    return v;
}

std::optional<RenderSummary> renderWithLoudness(const RenderOptions& o, QTextStream& err) {
    std::optional<RenderSummary> sum;
    if (!o.loudnessTarget) {
        sum = render(o, err);
    } else {
        // First pass: the same piece, measured and written nowhere. Its
        // diagnostics are shown only if it fails: the second pass repeats them.
        RenderOptions first = o;
        first.measureOnly = true;
        first.measureLoudness = true;
        // Unity gain and no progress, so the measurement is of the piece as composed.
        first.gain = 1.0f;
        first.progress = false;
        if (o.progress) err << "measuring the loudness (first of two passes)" << Qt::endl;
        QString firstText;
        QTextStream firstErr(&firstText);
        const auto measured = render(first, firstErr);
        firstErr.flush();
        if (!measured) {
            err << firstText << Qt::flush;
            return std::nullopt;
        }
        const LoudnessPlan plan = planLoudness(measured->loudness, *o.loudnessTarget, o.truePeakCeiling);
        RenderOptions second = o;
        second.seed = measured->seed; // a fresh seed was drawn once, in the first pass
        second.gain = plan.gain;
        sum = render(second, err);
        if (!sum) return std::nullopt;
        sum->plan = plan;
        if (lossy(o.output) && plan.gain != 1.0f) {
            // The encoder may lift the true peak over the ceiling; then the
            // whole piece once more with the gain lowered by the overshoot
            // and a tenth of a dB for the encoder's second opinion.
            const auto decoded = measureFile(o.output);
            if (decoded && decoded->measured() && decoded->truePeakDb > o.truePeakCeiling) {
                // Example: a ceiling of -1.0 dBTP and a decoded peak of -0.6 give -1.0 + 0.6 - 0.1
                // = -0.5 dB, so the gain is multiplied by 10^(-0.5/20), about 0.944.
                const double correction = o.truePeakCeiling - decoded->truePeakDb - 0.1;
                second.gain = float(double(plan.gain) * std::pow(10.0, correction / 20.0));
                sum = render(second, err);
                if (!sum) return std::nullopt;
                sum->plan = plan;
                sum->plan->encoderCorrectionDb = correction;
                // The plan is brought in line with the gain actually used and reported as the
                // ceiling case.
                sum->plan->gainDb += correction;
                sum->plan->reachedLufs += correction;
                sum->plan->gain = second.gain;
                sum->plan->outcome = LoudnessPlan::Outcome::Ceiling;
            }
        }
    }
    if (!sum) return std::nullopt;
    // For lossy output the reported loudness is that of the decoded file whenever decoding works,
    // replacing the render's own figures.
    if (lossy(o.output)) {
        if (const auto decoded = measureFile(o.output)) {
            sum->loudness = *decoded;
            sum->loudnessDecoded = true;
        }
    }

    QString why;
    // A file whose tags cannot be written is removed, so no untagged render is left behind.
    if (!tagRender(o.output, sum->loudness, &why)) {
        QFile::remove(o.output);
        err << "error: " << why << Qt::endl;
        return std::nullopt;
    }
    return sum;
}

QStringList loudnessSummaryLines(const RenderSummary& sum) {
    QStringList lines;
    lines << "  loudness " + loudnessText(sum.loudness) + (sum.loudnessDecoded ? " (as the file decodes)" : "");
    if (sum.plan) {
        const LoudnessPlan& p = *sum.plan;
        const QString target = num(p.targetLufs) + " LUFS";
        switch (p.outcome) {
        case LoudnessPlan::Outcome::Reached:
            lines << "  normal   " + target + " reached with one gain of " + signedDb(p.gainDb) + " (measured " +
                         num(p.before.integratedLufs) + " LUFS, true peak " + num(p.before.truePeakDb) + " dBTP)";
            break;
        case LoudnessPlan::Outcome::Ceiling:
            // This extra line appears only when a third pass ran.
            if (p.encoderCorrectionDb != 0)
                lines << "  normal   the encoder lifted the true peak above the ceiling: the gain was lowered by " +
                             num(-p.encoderCorrectionDb, 2) + " dB in a third pass";
            lines << "  normal   target " + target + " not reached: one gain of " + signedDb(p.gainDb) +
                         " brings the true peak to the " + num(p.ceilingDbtp) + " dBTP ceiling at " +
                         num(p.reachedLufs) + " LUFS (measured " + num(p.before.integratedLufs) + " LUFS, true peak " +
                         num(p.before.truePeakDb) +
                         " dBTP); no limiter is applied, lower the target or raise --true-peak";
            break;
        case LoudnessPlan::Outcome::NoSignal:
            lines << "  normal   no gain applied: the piece is " + QString(loudnessStateText(p.before.state));
            break;
        }
    }
    // At most StemCount stem lines, each named by its file name without ".wav" and padded to eight
    // characters.
    for (size_t g = 0; g < sum.stemLoudness.size() && g < size_t(StemCount); ++g) {
        QString name = QString::fromLatin1(stemFileName(int(g)));
        name.chop(4); // ".wav"
        lines << "  stem     " + name.leftJustified(8) + loudnessText(sum.stemLoudness[g]) + ", peak " +
                     num(sum.stemLoudness[g].samplePeakDb) + " dBFS";
    }
    return lines;
}

} // namespace sonoquill

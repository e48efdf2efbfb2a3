/*
 * Turns the command line into an offline render or a library check. The raw-argv probes scan
 * `argv` before any `QCommandLineParser` or `QApplication` exists, so the caller can decide
 * whether a display is needed at all. `addRenderOptions` registers the render options on the
 * parser. `runRenderIfRequested` then reads them back one by one into `RenderOptions`, stops with
 * exit code 2 at the first bad value, runs `renderWithLoudness` and prints the summary to standard
 * output. Errors and progress go to standard error.
 */
#include "app/render_cli.h"

#include "app/loudness_target.h"
#include "app/render.h"
#include "app/signals.h"
#include "banks/library_check.h"
#include "platform/bank_names.h"
#include "platform/locations.h"

#include <QDir>
#include <QFileInfo>

#include <QTextStream>
#include <cstring>

namespace sonoquill {

namespace {
// Matches an argument that is exactly `name`, or `name` followed by '=', so "--render=out.wav"
// counts but "--renderx" does not; `argv[0]`, the program, is skipped.
bool optionGiven(int argc, char** argv, const char* name) {
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0 || (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=')) return true;
    return false;
}
} // namespace

bool renderRequested(int argc, char** argv) { return optionGiven(argc, argv, "--render"); }
bool checkRequested(int argc, char** argv) { return optionGiven(argc, argv, "--check-library"); }
bool infoRequested(int argc, char** argv) {
    for (const char* o : {"--help", "-h", "--help-all", "-?", "--version", "-v"})
        if (optionGiven(argc, argv, o)) return true;
    return false;
}

// Returns nullopt when the option is absent, so the caller goes on to the other modes.
std::optional<int> runCheckIfRequested(const QCommandLineParser& cli) {
    if (!cli.isSet("check-library")) return std::nullopt;
    const QString dir = cli.value("check-library");
    QTextStream out(stdout);
    if (!QFileInfo(dir).isDir()) {
        QTextStream(stderr) << "error: " << dir << " is not a folder" << Qt::endl;
        return 1;
    }
    // The check runs on the sounds folder that `locations` derives from the given folder, made
    // absolute, not on the given folder itself.
    const librarycheck::Report r = librarycheck::check(QFileInfo(locations::soundsFolderFor(dir)).absoluteFilePath());
    out << r.text();
    out.flush();
    return r.ok() ? 0 : 1;
}

void addRenderOptions(QCommandLineParser& cli) {
    cli.addOption({"render",
                   "Play a piece offline, faster than real time, and write it to FILE.wav "
                   "(no window, no audio device).",
                   "FILE"});
    cli.addOption({"duration", "Length of the rendered piece, MM:SS (or HH:MM:SS).", "MM:SS"});
    cli.addOption({"seed",
                   "Seed of the random walk; the same seed, library and options give the same file "
                   "(default: a fresh seed, printed).",
                   "N"});
    // The default "55" means `cli.value("tempo")` always has a value, so `parseTempo` below runs
    // even when the option was not given.
    cli.addOption({"tempo", "Tempo of the render, 10 (fast) to 100 (slow); default 55.", "T", "55"});
    // Because a default is set, `value("format")` always reads as at least "pcm16"; whether the
    // user actually chose a format is taken from `isSet` further down.
    cli.addOption({"format",
                   "Sample format of a .wav render: pcm16 (default), pcm24 or float; of a .flac: pcm16 or pcm24. "
                   "The file type follows FILE's extension: .wav, .flac, .ogg (Vorbis) or .opus.",
                   "FORMAT", "pcm16"});
    cli.addOption({"stems",
                   "Also write one file per bank and one for the built-in sounds into DIR (Atmo.wav … Builtin.wav), "
                   "each as its channel sounds in the mix.",
                   "DIR"});
    cli.addOption({"loudness",
                   "Normalise the render with one linear gain to TARGET LUFS integrated: -36 to -6, or streaming "
                   "(-14), podcast (-16), broadcast (-23). The gain stops at the true-peak ceiling; nothing "
                   "dynamic is applied.",
                   "TARGET"});
    cli.addOption({"true-peak", "The true-peak ceiling of --loudness, -20 to 0 dBTP; default -1.", "DBTP", "-1"});
}

std::optional<int> runRenderIfRequested(const QCommandLineParser& cli, const Paths& paths) {
    if (!cli.isSet("render")) return std::nullopt;
    QTextStream err(stderr);
    QTextStream out(stdout);

    RenderOptions o;
    o.output = cli.value("render");
    o.resources = paths.resources;
    o.libraryBase = paths.libraryBase;
    o.sounds = paths.sounds;
    // Duration has no default and is the only option a render cannot do without.
    if (!cli.isSet("duration")) {
        err << "error: --render needs --duration MM:SS" << Qt::endl;
        return 2;
    }
    const auto duration = parseDuration(cli.value("duration"));
    if (!duration) {
        err << "error: malformed duration \"" << cli.value("duration")
            << "\" (expected MM:SS or HH:MM:SS, e.g. 01:00, at most 99:00:00)" << Qt::endl;
        return 2;
    }
    o.durationMs = *duration;
    const auto tempo = parseTempo(cli.value("tempo"));
    if (!tempo) {
        err << "error: tempo must be a whole number from 10 to 100, not \"" << cli.value("tempo") << "\"" << Qt::endl;
        return 2;
    }
    o.tempo = *tempo;
    if (cli.isSet("seed")) {
        bool ok = false;
        // Any text `toULongLong` rejects fails here; without `--seed`, `o.seed` stays empty and
        // the render picks a fresh one.
        const qulonglong s = cli.value("seed").toULongLong(&ok);
        if (!ok) {
            err << "error: seed must be a non-negative whole number" << Qt::endl;
            return 2;
        }
        o.seed = s;
    }
    if (cli.isSet("cache-mb")) {
        const auto mb = parseCacheMb(cli.value("cache-mb"));
        if (!mb) {
            err << "error: --cache-mb must be a whole number of MiB from 16 to 1048576" << Qt::endl;
            return 2;
        }
        // MiB to bytes: 512 becomes 536870912. The 1048576 upper limit gives 2^40, far inside
        // `int64_t`.
        o.cacheBytes = *mb << 20;
    }
    const QString fmt = cli.value("format");
    if (fmt != "pcm16" && fmt != "pcm24" && fmt != "float") {
        err << "error: --format is pcm16, pcm24 or float" << Qt::endl;
        return 2;
    }
    o.floatFormat = fmt == "float";
    o.pcm24Format = fmt == "pcm24";
    // Taken from `isSet`, not from the value, so the "pcm16" default does not count as a choice;
    // formats that refuse a sample format only complain when `--format` was really given.
    o.sampleFormatChosen = cli.isSet("format");
    if (cli.isSet("stems")) o.stemsDir = cli.value("stems");
    if (cli.isSet("loudness")) {
        o.loudnessTarget = parseLoudnessTarget(cli.value("loudness"));
        if (!o.loudnessTarget) {
            err << "error: --loudness is a number of LUFS from -36 to -6, or streaming, podcast or broadcast, not \""
                << cli.value("loudness") << "\"" << Qt::endl;
            return 2;
        }
    }
    if (cli.isSet("true-peak")) {
        const auto ceiling = parseTruePeakCeiling(cli.value("true-peak"));
        if (!ceiling) {
            err << "error: --true-peak is a number of dBTP from -20 to 0, not \"" << cli.value("true-peak") << "\""
                << Qt::endl;
            return 2;
        }
        // The ceiling's own range is checked first, so a malformed value is reported as such even
        // without `--loudness`.
        if (!o.loudnessTarget) {
            err << "error: --true-peak is the ceiling of --loudness and needs it" << Qt::endl;
            return 2;
        }
        o.truePeakCeiling = *ceiling;
    }
    // The file type is checked before anything runs: nothing is written for a wrong one.
    QString why;
    // Checked here so that a wrong file type exits with 2 before signals are caught and before any
    // file is touched.
    if (!renderFormat(o, &why)) {
        err << "error: " << why << Qt::endl;
        return 2;
    }

    // Ctrl+C, a closed terminal or a kill end the render between two slices;
    // the partial file goes with it.
    catchTerminationSignals();
    // Polled by the render between slices; a caught signal turns into a cancel rather than a
    // forced end.
    o.cancelled = [] { return terminationSignal() != 0; };
    const auto sum = renderWithLoudness(o, err);
    if (!sum) {
        // A failed render and an interrupted one both return nullopt; the pending signal tells
        // them apart. The exit code is 128 plus the signal number, so SIGINT (2) gives 130. Any
        // other failure already printed its reason and returns 1.
        if (const int sig = terminationSignal()) {
            err << "interrupted by " << signalName(sig) << ": nothing written, the partial file was removed"
                << Qt::endl;
            return 128 + sig;
        }
        return 1;
    }

    // Length from the frames actually written, e.g. 2646000 frames at 44100 Hz is 60.000 s; it
    // includes the closing fades, so it can exceed `--duration` a little.
    const double seconds = double(sum->frames) / double(sum->sampleRate);
    out << "wrote " << o.output << Qt::endl;
    out << "  length   " << QString::number(seconds, 'f', 3) << " s (" << sum->frames << " frames, " << sum->sampleRate
        << " Hz, " << sum->format << " stereo)" << Qt::endl;
    if (!o.stemsDir.isEmpty()) out << "  stems    " << o.stemsDir << Qt::endl;
    out << "  peak     " << QString::number(sum->peakDb, 'f', 1) << " dBFS" << Qt::endl;
    out << "  rms      " << QString::number(sum->rmsDb, 'f', 1) << " dBFS" << Qt::endl;
    for (const QString& line : loudnessSummaryLines(*sum)) out << line << Qt::endl;
    out << "  clipped  " << sum->clipped << " samples" << Qt::endl;
    out << "  replaced " << sum->replaced << " non-finite samples with silence" << Qt::endl;
    out << "  draws   ";
    // One name and draw count per bank, in bank order, all on the one line.
    for (int b = 0; b < BankCount; ++b) out << " " << bankName(b).name << " " << sum->draws[size_t(b)];
    out << Qt::endl;
    out << "  seed     " << sum->seed << Qt::endl;
    out << "  library  " << QDir::toNativeSeparators(paths.soundsFolder()) << Qt::endl;
    return 0;
}

} // namespace sonoquill

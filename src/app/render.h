#pragma once
// Plays the whole composer in virtual time with the offline player and writes
// exactly what it would have played to a WAV file, faster than real time.
#include "app/render_loudness.h"
#include "app/render_output.h"
#include "platform/bank_names.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QTextStream;

namespace sonoquill {

class main;

struct RenderOptions {
    QString output;
    int64_t durationMs = 0;
    std::optional<uint64_t> seed; // none: a fresh seed, printed
    int tempo = 55;
    QString libraryBase; // folder holding "Sounds"
    QString sounds = {}; // the folder of bank folders itself, when known (overrides libraryBase)
    QString resources;   // folder holding pictures/ and sounds/
    bool floatFormat = false;
    bool pcm24Format = false;        // 24-bit integers (.wav, .flac)
    bool sampleFormatChosen = false; // --format was given (Ogg and Opus refuse one)
    QString stemsDir;                // non-empty: also write one file per channel there
    int blockFrames = 512;
    int64_t cacheBytes = int64_t(512) << 20; // budget for decoded samples
    bool progress = true;
    // Runs on the opened window before Start (tests move sliders here).
    std::function<void(main&)> prepare;
    // Asked between slices of the piece; true ends the render early, removes
    // the partial file and returns nullopt without a message (the caller
    // knows why: a signal, say).
    std::function<bool()> cancelled;
    // Loudness: a target in LUFS makes renderWithLoudness() render twice and
    // normalise; render() itself applies `gain` and measures (unless told not to).
    std::optional<double> loudnessTarget;
    double truePeakCeiling = -1.0; // dBTP
    float gain = 1.0f;             // linear, applied to the mix and every stem
    bool measureLoudness = true;
    bool measureOnly = false; // run the whole piece, write no file
};

struct RenderSummary {
    uint64_t seed = 0;
    int sampleRate = 44100;
    QString format; // e.g. "WAV 16-bit"
    int64_t frames = 0;
    double peakDb = -160, rmsDb = -160;
    uint64_t clipped = 0;
    int64_t cacheEvictions = 0; // decoded samples let go to stay within the budget
    // Non-finite samples replaced with silence (by the decoder and the master stage).
    int64_t replaced = 0;
    std::array<int64_t, BankCount> draws{};
    bool libraryEmpty = false;
    LoudnessFigures loudness;                  // the mix, after the gain
    bool loudnessDecoded = false;              // lossy files: measured on the file as it decodes
    std::vector<LoudnessFigures> stemLoudness; // per stem group, when stems were written
    std::optional<LoudnessPlan> plan;          // when a target was asked for
};

// The longest piece a render writes.
constexpr int64_t kMaxDurationMs = int64_t(99) * 3600 * 1000;

// "MM:SS" (or "HH:MM:SS", or plain seconds) to milliseconds; nullopt when
// malformed, zero or longer than kMaxDurationMs (however many digits).
std::optional<int64_t> parseDuration(const QString& text);
// The decoded-sample budget in MiB, 16..1048576; nullopt when malformed or out of range.
std::optional<int64_t> parseCacheMb(const QString& text);
// A tempo 10..100; nullopt when malformed or out of range.
std::optional<int> parseTempo(const QString& text);

// The file format a render of `o` writes; nullopt with the reason.
std::optional<OutputFormat> renderFormat(const RenderOptions& o, QString* why);

// Renders; on failure returns nullopt after writing the reason to `err` and
// leaving no file behind.
std::optional<RenderSummary> render(const RenderOptions& options, QTextStream& err);

} // namespace sonoquill

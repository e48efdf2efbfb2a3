#pragma once
// What an offline render writes: the file type follows the output's
// extension, the sample format follows --format where the type has a choice.
#include <QString>
#include <optional>

namespace sonoquill {

enum class SampleFormat { Pcm16, Pcm24, Float };

struct OutputFormat {
    int sndfileFormat = 0; // libsndfile's major | sub format
    int sampleRate = 44100;
    QString description; // for the summary, e.g. "FLAC 24-bit"
};

// ".wav, .flac, .ogg, .opus": the extensions a render accepts.
QString acceptedRenderExtensions();
// The format of `path` by its extension (case does not matter). nullopt, with
// one line saying why, for an unknown extension or a sample format the type
// cannot hold. `explicitSampleFormat`: the user asked for `sample` (Ogg and
// Opus have no choice and refuse one).
std::optional<OutputFormat> outputFormatFor(const QString& path, SampleFormat sample, bool explicitSampleFormat,
                                            QString* why);
// A stem of a render: always WAV, in the render's sample format (16-bit for
// the compressed types) and rate.
OutputFormat stemFormat(const OutputFormat& mix, SampleFormat sample);

} // namespace sonoquill

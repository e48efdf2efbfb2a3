/*
 * Turns an output path's extension and the requested sample format into a libsndfile format word,
 * a sample rate and a summary text, and derives the stems' format from the mix's. outputFormatFor
 * decides, and refuses combinations the type cannot hold with one reason in `why` when given;
 * stemFormat takes its result.
 */
#include "app/render_output.h"

#include <QFileInfo>
#include <sndfile.h>

namespace sonoquill {

namespace {
// Pcm16 breaks out to the shared return, so it and any value outside the three get the 16-bit
// subtype; sampleText follows the same pattern.
int pcmSubtype(SampleFormat s) {
    switch (s) {
    case SampleFormat::Pcm24: return SF_FORMAT_PCM_24;
    case SampleFormat::Float: return SF_FORMAT_FLOAT;
    case SampleFormat::Pcm16: break;
    }
    return SF_FORMAT_PCM_16;
}
QString sampleText(SampleFormat s) {
    switch (s) {
    case SampleFormat::Pcm24: return "24-bit";
    case SampleFormat::Float: return "32-bit float";
    case SampleFormat::Pcm16: break;
    }
    return "16-bit";
}
} // namespace

QString acceptedRenderExtensions() { return ".wav, .flac, .ogg, .opus"; }

std::optional<OutputFormat> outputFormatFor(const QString& path, SampleFormat sample, bool explicitSampleFormat,
                                            QString* why) {
    // Only the text after the last dot decides, lower-cased so "Mix.FLAC" is FLAC; a path without
    // a dot gives an empty suffix, reported below as "(none)".
    const QString ext = QFileInfo(path).suffix().toLower();
    OutputFormat f;
    if (ext == "wav") {
        f.sndfileFormat = SF_FORMAT_WAV | pcmSubtype(sample);
        f.description = "WAV " + sampleText(sample);
        return f;
    }
    if (ext == "flac") {
        if (sample == SampleFormat::Float) {
            if (why) *why = "FLAC holds 16 or 24 bits: use --format pcm16 or pcm24 with .flac";
            return std::nullopt;
        }
        f.sndfileFormat = SF_FORMAT_FLAC | pcmSubtype(sample);
        f.description = "FLAC " + sampleText(sample);
        return f;
    }
    if (ext == "ogg" || ext == "opus") {
        // An explicit pcm16 passes, as it asks for nothing these types would not do anyway; only
        // an explicit 24-bit or float is refused.
        if (explicitSampleFormat && sample != SampleFormat::Pcm16) {
            if (why) *why = "--format applies to .wav and .flac only, not to ." + ext;
            return std::nullopt;
        }
        if (ext == "ogg") {
            f.sndfileFormat = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
            f.description = "Ogg Vorbis";
        } else {
            // Opus knows 8, 12, 16, 24 and 48 kHz only: an Opus piece plays at 48 kHz.
            f.sndfileFormat = SF_FORMAT_OGG | SF_FORMAT_OPUS;
            f.sampleRate = 48000;
            f.description = "Opus";
        }
        return f;
    }
    if (why)
        *why = QString("unknown file type \"%1\" of %2; a render writes %3")
                   .arg(ext.isEmpty() ? QString("(none)") : "." + ext, path, acceptedRenderExtensions());
    return std::nullopt;
}

OutputFormat stemFormat(const OutputFormat& mix, SampleFormat sample) {
    // Ogg Vorbis and Opus share the Ogg major type, so their stems are 16-bit WAV whatever
    // `sample` says; the rate is copied, so an Opus render gives 48000 Hz stems.
    const bool compressed = (mix.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    const SampleFormat s = compressed ? SampleFormat::Pcm16 : sample;
    OutputFormat f;
    f.sndfileFormat = SF_FORMAT_WAV | pcmSubtype(s);
    f.sampleRate = mix.sampleRate;
    f.description = "WAV " + sampleText(s);
    return f;
}

} // namespace sonoquill

#pragma once
// File → SampleData. Split in two so the UI thread only pays for the header:
// `probe` opens the file and reads its header (deciding whether it is a sound
// at all); `decode` reads it to the end, makes it stereo, converts it to the
// output rate and publishes it block by block.
#include "audio/sample_data.h"

#include <QString>
#include <memory>
#include <vector>

struct sf_private_tag;
struct soxr;

namespace sonoquill {

// An opened, header-checked file. Owns the libsndfile handle.
class ProbedFile {
public:
    ProbedFile(sf_private_tag* handle, int channels, int sampleRate, int64_t headerFrames);
    ~ProbedFile();
    ProbedFile(const ProbedFile&) = delete;
    ProbedFile& operator=(const ProbedFile&) = delete;

    sf_private_tag* handle() const { return handle_; }
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    // What the header claims; MP3 headers can be wrong, so decode reads to EOF.
    int64_t headerFrames() const { return headerFrames_; }

    // Makes the rate converter to `outputRate` (nothing to do when the rates
    // match). False, with libsoxr's reason in `error`, when it cannot: the
    // sound would otherwise play at the wrong speed, so the caller refuses it.
    bool prepareConversion(int outputRate, QString& error);
    soxr* converter() const { return converter_; }
    int converterRate() const { return converterRate_; }

private:
    sf_private_tag* handle_;
    soxr* converter_ = nullptr;
    int converterRate_ = 0;
    int channels_;
    int sampleRate_;
    int64_t headerFrames_;
};

// The formats a sample may have. Outside them a file is refused before any
// decoding: a header claiming 1 Hz or a thousand channels is damaged or
// hostile, and converting it would cost memory out of all proportion.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 768000;
constexpr int kMaxChannels = 64;

// nullptr when the path is not a readable sound (missing, directory, empty,
// unknown or damaged header, no frames) or is refused: a format outside the
// limits above, or a header that claims more audio than the file holds.
// For a refusal `why` says what was wrong with it.
std::unique_ptr<ProbedFile> probeSoundFile(const QString& path, QString* why = nullptr);

// Frames a file of `inputFrames` at `inputRate` has once converted to `outputRate`.
int64_t convertedLength(int64_t inputFrames, int inputRate, int outputRate);

// A decode that can stop between chunks and go on later (one thread at a
// time), so a worker can serve the start of a newly opened file before it
// finishes a long one.
class IncrementalDecode {
public:
    IncrementalDecode(ProbedFile& file, int outputRate, FrameSink& out);
    ~IncrementalDecode();
    IncrementalDecode(const IncrementalDecode&) = delete;
    IncrementalDecode& operator=(const IncrementalDecode&) = delete;

    // Decodes at least `inputFrames` more input frames (one read chunk is
    // 4096), or to the end; returns true once `out` is finished (also on a
    // read error, keeping what was decoded, or when `out` wants no more).
    bool step(int64_t inputFrames);
    bool done() const { return done_; }

private:
    void drain(const float* in, size_t inFrames);
    void finishUp();

    ProbedFile& file_;
    int outputRate_;
    FrameSink& out_;
    soxr* resampler_ = nullptr; // the file's converter; none when the rates match
    std::vector<float> converted_;
    std::vector<float> raw_, stereo_; // one read chunk
    int64_t inputFrames_ = 0;
    int64_t replaced_ = 0; // non-finite input samples silenced so far
    int64_t budget_;
    bool done_ = false;
};

// Reads the whole file into `out` at `outputRate`, publishing as it goes, and
// finishes `out` (also on a read error, keeping what was decoded). Stops early
// if `out` is abandoned. Non-finite samples (NaN, ±Inf) become silence before
// anything else sees them; how many is left in out.replacedSamples(). Besides
// `out` itself a decode holds at most a few MB, whatever the two rates.
// Uses the converter prepareConversion() made; without
// one it makes its own, and if that fails `out` finishes empty (silence rather
// than the wrong speed).
void decodeSoundFile(ProbedFile& file, int outputRate, SampleData& out);

} // namespace sonoquill

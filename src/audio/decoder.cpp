#include "audio/decoder.h"

#include <QFile>
#include <QFileInfo>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sonoquill {

ProbedFile::ProbedFile(SNDFILE* handle, int channels, int sampleRate, int64_t headerFrames)
    : handle_(handle), channels_(channels), sampleRate_(sampleRate), headerFrames_(headerFrames) {}

ProbedFile::~ProbedFile() {
    if (converter_) soxr_delete(converter_);
    if (handle_) sf_close(handle_);
}

bool ProbedFile::prepareConversion(int outputRate, QString& error) {
    if (outputRate == sampleRate_) return true;
    if (converter_ && converterRate_ == outputRate) return true;
    if (converter_) soxr_delete(converter_);
    converter_ = nullptr;
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t made = soxr_create(sampleRate_, outputRate, 2, &err, &io, &quality, nullptr);
    if (err || !made) {
        if (made) soxr_delete(made);
        error = QString::fromUtf8(err ? err : "no converter");
        return false;
    }
    converter_ = made;
    converterRate_ = outputRate;
    return true;
}

std::unique_ptr<ProbedFile> probeSoundFile(const QString& path) {
    const QFileInfo info(path);
    // open(2) succeeds on a directory, so libsndfile would only fail later on
    // the first read; say no here. An empty file has no header to probe.
    if (!info.exists() || info.isDir() || info.size() == 0) return nullptr;

    SF_INFO sfinfo{};
    const QByteArray local = QFile::encodeName(path);
    SNDFILE* handle = sf_open(local.constData(), SFM_READ, &sfinfo);
    if (!handle) return nullptr;
    if (sfinfo.channels <= 0 || sfinfo.samplerate <= 0 || sfinfo.frames <= 0) {
        sf_close(handle);
        return nullptr;
    }
    return std::make_unique<ProbedFile>(handle, sfinfo.channels, sfinfo.samplerate, int64_t(sfinfo.frames));
}

int64_t convertedLength(int64_t inputFrames, int inputRate, int outputRate) {
    if (inputRate == outputRate) return inputFrames;
    // Exact integer rounding of frames * out / in.
    const __int128 num = __int128(inputFrames) * outputRate;
    return int64_t((num + inputRate / 2) / inputRate);
}

namespace {

constexpr int kReadFrames = 4096;

// Any channel layout → interleaved stereo. Mono is duplicated; for more than
// two channels the first two are front left/right in every layout libsndfile
// reads, so they are taken as they are (a downmix would need to know the layout).
void toStereo(const float* in, int channels, int64_t frames, float* out) {
    if (channels == 2) {
        std::copy(in, in + frames * 2, out);
    } else if (channels == 1) {
        for (int64_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    } else {
        for (int64_t i = 0; i < frames; ++i) {
            out[2 * i] = in[i * channels];
            out[2 * i + 1] = in[i * channels + 1];
        }
    }
}

// Appends at most what remains of `budget` (the exact converted length), so
// the result has the same length whatever the converter's delay handling.
void appendLimited(SampleData& out, const float* stereo, int64_t frames, int64_t& budget) {
    const int64_t n = std::min(frames, budget);
    if (n > 0) budget -= out.append(stereo, n);
}

} // namespace

IncrementalDecode::IncrementalDecode(ProbedFile& file, int outputRate, SampleData& out)
    : file_(file), outputRate_(outputRate), out_(out), raw_(size_t(kReadFrames) * size_t(file.channels())),
      stereo_(size_t(kReadFrames) * 2), budget_(SampleData::kMaxFrames) {
    const int inputRate = file.sampleRate();
    if (inputRate != outputRate) {
        QString error;
        if (!file.prepareConversion(outputRate, error)) {
            // Playing the unconverted frames would play at the wrong speed.
            out.finish();
            done_ = true;
            return;
        }
        resampler_ = file.converter(); // owned by the file
        const double ratio = double(outputRate) / inputRate;
        converted_.resize(size_t(std::ceil(kReadFrames * ratio) + 64) * 2);
    }
}

IncrementalDecode::~IncrementalDecode() {
    // A decode dropped half-way still leaves a finished (shorter) sound behind.
    if (!done_) out_.finish();
}

void IncrementalDecode::drain(const float* in, size_t inFrames) {
    std::vector<float>& converted = converted_;
    size_t used = 0;
    do {
        size_t produced = 0;
        size_t consumed = 0;
        soxr_process(resampler_, in ? in + used * 2 : nullptr, in ? inFrames - used : 0, &consumed, converted.data(),
                     converted.size() / 2, &produced);
        used += consumed;
        appendLimited(out_, converted.data(), int64_t(produced), budget_);
        if (!in && produced == 0) break; // flush complete
        if (in && used >= inFrames && produced < converted.size() / 2) break;
    } while (true);
}

bool IncrementalDecode::step(int64_t inputFrames) {
    if (done_) return true;
    SNDFILE* sf = file_.handle();
    const int channels = file_.channels();
    int64_t read = 0;
    while (read < inputFrames) {
        if (out_.abandoned()) {
            finishUp();
            return true;
        }
        const sf_count_t got = sf_readf_float(sf, raw_.data(), kReadFrames);
        if (got <= 0) {
            finishUp();
            return true;
        }
        read += got;
        inputFrames_ += got;
        toStereo(raw_.data(), channels, got, stereo_.data());
        if (resampler_) {
            drain(stereo_.data(), size_t(got));
        } else {
            appendLimited(out_, stereo_.data(), got, budget_);
        }
    }
    return false;
}

void IncrementalDecode::finishUp() {
    if (resampler_ && !out_.abandoned()) {
        const int inputRate = file_.sampleRate();
        // Now the true length is known: let the flush produce exactly the rest.
        budget_ = std::max<int64_t>(0, convertedLength(inputFrames_, inputRate, outputRate_) - out_.framesReady());
        drain(nullptr, 0);
        // Should the converter deliver less than the rounded length, pad
        // with silence so every decode of a given file has one length.
        if (budget_ > 0) {
            std::vector<float> zeros(size_t(std::min<int64_t>(budget_, kReadFrames)) * 2, 0.0f);
            // A file past SampleData's capacity takes no more frames: stop
            // there instead of offering the same silence forever.
            while (budget_ > 0) {
                const int64_t before = budget_;
                appendLimited(out_, zeros.data(), std::min<int64_t>(budget_, kReadFrames), budget_);
                if (budget_ == before) break;
            }
        }
    }
    out_.finish();
    done_ = true;
}

void decodeSoundFile(ProbedFile& file, int outputRate, SampleData& out) {
    IncrementalDecode decode(file, outputRate, out);
    while (!decode.step(SampleData::kMaxFrames)) {}
}

} // namespace sonoquill

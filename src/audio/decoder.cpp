#include "audio/decoder.h"

#include "platform/native_names.h"

#include <QFile>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace sonoquill {

ProbedFile::ProbedFile(SNDFILE* handle, int channels, int sampleRate, int64_t headerFrames)
    : handle_(handle), channels_(channels), sampleRate_(sampleRate), headerFrames_(headerFrames) {}

ProbedFile::~ProbedFile() {
    if (converter_) soxr_delete(converter_);
    if (handle_) sf_close(handle_);
}

namespace {

// Bytes one sample takes in the file, for the formats that store samples
// plainly; 0 for compressed ones, whose size says nothing about their length.
int plainSampleBytes(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF:
    case SF_FORMAT_RAW: break;
    default: return 0; // FLAC, Ogg, MP3, ...: the subtype is only the decoded width
    }
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
    }
}

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The byte count a RIFF WAV's data chunk claims, and where the chunk's data
// starts; nullopt when the file is not a plain RIFF WAV (RF64 keeps its
// sizes elsewhere) or has no data chunk in its first few kilobytes.
// libsndfile quietly shortens a data chunk that runs past the end of the
// file, so this is the only place such a lie is still visible.
std::optional<std::pair<int64_t, int64_t>> riffDataChunk(const QByteArray& nativePath) {
    QFile f(QFile::decodeName(nativePath));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray head = f.read(64 * 1024);
    const auto* p = reinterpret_cast<const unsigned char*>(head.constData());
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return std::nullopt;
    int64_t at = 12;
    while (at + 8 <= head.size()) {
        const int64_t size = le32(p + at + 4);
        if (head.mid(int(at), 4) == "data") return std::make_pair(size, at + 8);
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

QString refusal(const SF_INFO& info, int64_t fileSize, const QByteArray& nativePath) {
    if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate)
        return QStringLiteral("sample rate %1 Hz is outside %2 to %3 Hz")
            .arg(info.samplerate)
            .arg(kMinSampleRate)
            .arg(kMaxSampleRate);
    if (info.channels <= 0 || info.channels > kMaxChannels)
        return QStringLiteral("%1 channels (1 to %2 are played)").arg(info.channels).arg(kMaxChannels);
    if (const int bytes = plainSampleBytes(info.format)) {
        const int64_t frameBytes = int64_t(bytes) * info.channels;
        int64_t claimed = int64_t(info.frames);
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
            if (auto chunk = riffDataChunk(nativePath)) {
                if (chunk->second + chunk->first > fileSize) claimed = std::max(claimed, chunk->first / frameBytes);
            }
        }
        const int64_t holds = fileSize / frameBytes;
        if (claimed > holds)
            return QStringLiteral("the header claims %1 frames, the file holds at most %2").arg(claimed).arg(holds);
    }
    return QString();
}

} // namespace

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

std::unique_ptr<ProbedFile> probeSoundFile(const QString& path, QString* why) {
    const QByteArray local = nativePath(path);
    struct stat st {};
    // open(2) succeeds on a directory, so libsndfile would only fail later on
    // the first read; say no here. An empty file has no header to probe.
    if (::stat(local.constData(), &st) != 0 || S_ISDIR(st.st_mode) || st.st_size == 0) return nullptr;

    SF_INFO sfinfo{};
    SNDFILE* handle = sf_open(local.constData(), SFM_READ, &sfinfo);
    if (!handle) return nullptr;
    if (sfinfo.frames <= 0) {
        sf_close(handle);
        return nullptr;
    }
    const QString refused = refusal(sfinfo, int64_t(st.st_size), local);
    if (!refused.isEmpty()) {
        sf_close(handle);
        if (why) *why = refused;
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
// The converter's output per call, whatever the ratio: with an upward
// conversion of 48 times a read's worth would otherwise need 1.5 MB per
// call, and the buffer must not grow with the ratio.
constexpr size_t kConvertFrames = 16384;

// NaN and ±Inf become silence here, before the resampler (which would smear
// one NaN over everything after it) or the mixer ever see them.
int64_t replaceNonFinite(float* samples, size_t count) {
    int64_t replaced = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i])) {
            samples[i] = 0.0f;
            ++replaced;
        }
    }
    return replaced;
}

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
void appendLimited(FrameSink& out, const float* stereo, int64_t frames, int64_t& budget) {
    const int64_t n = std::min(frames, budget);
    if (n > 0) budget -= out.append(stereo, n);
}

} // namespace

IncrementalDecode::IncrementalDecode(ProbedFile& file, int outputRate, FrameSink& out)
    : file_(file), outputRate_(outputRate), out_(out), raw_(size_t(kReadFrames) * size_t(file.channels())),
      stereo_(size_t(kReadFrames) * 2), budget_(SampleData::kMaxFrames) {
    const int inputRate = file.sampleRate();
    if (inputRate != outputRate) {
        QString error;
        if (!file.prepareConversion(outputRate, error)) {
            // Playing the unconverted frames would play at the wrong speed.
            out.endOfStream(0);
            done_ = true;
            return;
        }
        resampler_ = file.converter(); // owned by the file
        const double ratio = double(outputRate) / inputRate;
        converted_.resize(std::min(size_t(std::ceil(kReadFrames * ratio) + 64), kConvertFrames) * 2);
    }
}

IncrementalDecode::~IncrementalDecode() {
    // A decode dropped half-way still leaves a finished (shorter) sound behind.
    if (!done_) out_.endOfStream(replaced_);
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
        if (out_.wantsNoMore()) {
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
        replaced_ += replaceNonFinite(raw_.data(), size_t(got) * size_t(channels));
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
    if (resampler_ && !out_.wantsNoMore()) {
        const int inputRate = file_.sampleRate();
        // Now the true length is known: let the flush produce exactly the rest.
        budget_ = std::max<int64_t>(0, convertedLength(inputFrames_, inputRate, outputRate_) - out_.framesWritten());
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
    out_.endOfStream(replaced_);
    done_ = true;
}

void decodeSoundFile(ProbedFile& file, int outputRate, SampleData& out) {
    IncrementalDecode decode(file, outputRate, out);
    while (!decode.step(SampleData::kMaxFrames)) {}
}

} // namespace sonoquill

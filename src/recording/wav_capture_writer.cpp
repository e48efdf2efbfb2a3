#include "recording/wav_capture_writer.h"

#include "recording/pcm_wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sonoquill {

namespace {
// Four seconds of stereo audio: room for the writer to be late by a lot
// (a slow disk, a busy machine) before anything is dropped.
size_t ringSamples(int rate) { return size_t(rate) * WavCaptureWriter::kChannels * 4; }

SF_INFO wavInfo(int major, const WavCaptureWriter::Format& f) {
    SF_INFO info{};
    info.samplerate = f.sampleRate;
    info.channels = WavCaptureWriter::kChannels;
    info.format = major | (f.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    return info;
}
} // namespace

WavCaptureWriter::WavCaptureWriter() : WavCaptureWriter(Format{}) {}

WavCaptureWriter::WavCaptureWriter(Format format)
    : format_(format), ring_(format.bits == 24 ? 2 : ringSamples(format.sampleRate)),
      floatRing_(format.bits == 24 ? ringSamples(format.sampleRate) : 2) {
    if (format_.bits == 24) scratch_.resize(floatRing_.capacity() * 3);
}

int32_t WavCaptureWriter::toPcm24(float v) noexcept {
    const double c = std::clamp(double(v), -1.0, 1.0);
    return int32_t(std::lrint(c * 8388607.0)) * 256;
}

WavCaptureWriter::~WavCaptureWriter() { finish(); }

bool WavCaptureWriter::create(const QString& path, QString* why) {
    // The writer thread reads path_ and owns file_ while it runs.
    if (thread_.joinable()) {
        if (why) *why = QString("a recording is still running");
        return false;
    }
    // A plain WAV with nothing in it yet: 44 bytes of header. This also
    // proves the place is writable before anyone presses a button twice.
    SF_INFO info = wavInfo(SF_FORMAT_WAV, format_);
    const QByteArray native = path.toLocal8Bit();
    SNDFILE* f = native.isEmpty() ? nullptr : sf_open(native.constData(), SFM_WRITE, &info);
    if (!f) {
        if (why) *why = native.isEmpty() ? QString("empty path") : QString::fromUtf8(sf_strerror(nullptr));
        return false;
    }
    if (sf_close(f) != 0) {
        if (why) *why = QString("could not finish the file header");
        return false;
    }
    path_ = path;
    // A fresh take: nothing of an earlier recording carries over.
    file_.reset();
    ring_.discard();
    floatRing_.discard();
    framesWritten_.store(0, std::memory_order_relaxed);
    framesDropped_.store(0, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        error_.clear();
    }
    peaks_.reset();
    return true;
}

bool WavCaptureWriter::start() {
    if (path_.isEmpty() || thread_.joinable()) return false;
    meter_ = std::make_unique<LoudnessMeter>(format_.sampleRate, kChannels);
    meterScratch_.resize(format_.bits == 24 ? floatRing_.capacity() : ring_.capacity());
    loudness_ = LoudnessFigures{};
    quit_.store(false);
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { run(); });
    return true;
}

void WavCaptureWriter::push(const int16_t* interleaved, int frames) noexcept {
    if (frames <= 0 || !running_.load(std::memory_order_acquire)) return;
    int l = 0, r = 0;
    for (int i = 0; i < frames; ++i) {
        l = std::max(l, std::abs(int(interleaved[2 * i])));
        r = std::max(r, std::abs(int(interleaved[2 * i + 1])));
    }
    peaks_.raise(0, l);
    peaks_.raise(1, r);
    if (!ring_.pushAll(interleaved, size_t(frames) * kChannels))
        framesDropped_.fetch_add(frames, std::memory_order_relaxed);
}

void WavCaptureWriter::pushFloat(const float* interleaved, int frames) noexcept {
    if (frames <= 0 || !running_.load(std::memory_order_acquire)) return;
    if (!floatRing_.pushAll(interleaved, size_t(frames) * kChannels))
        framesDropped_.fetch_add(frames, std::memory_order_relaxed);
}

void WavCaptureWriter::takePeaks(int& left, int& right) noexcept {
    left = peaks_.take(0);
    right = peaks_.take(1);
}

QString WavCaptureWriter::error() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return error_;
}

void WavCaptureWriter::fail(const QString& why) {
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        error_ = why;
    }
    failed_.store(true, std::memory_order_release);
    running_.store(false, std::memory_order_release);
}

bool WavCaptureWriter::drain() {
    const bool floats = format_.bits == 24;
    for (;;) {
        const std::span<const int16_t> run = ring_.readable();
        const std::span<const float> floatRun = floatRing_.readable();
        const int16_t* ptr = run.data();
        size_t n = floats ? floatRun.size() : run.size();
        // Whole frames only, so a wrap never splits left from right.
        n -= n % kChannels;
        if (n == 0) return true;
        if (!file_) {
            // First audio: a plain PCM WAV (format tag 1) that turns into
            // RF64 in place should it ever pass 4 GiB (see PcmWavFile).
            file_ = std::make_unique<PcmWavFile>(riffLimit_);
            if (!file_->open(path_.toLocal8Bit(), format_.sampleRate, kChannels, format_.bits)) {
                fail(file_->error());
                return false;
            }
        }
        const int64_t before = file_->dataBytes();
        // Measured as the file holds it: clamped floats, or the 16-bit samples.
        for (size_t i = 0; i < n; ++i)
            meterScratch_[i] = floats ? std::clamp(floatRun[i], -1.0f, 1.0f) : float(ptr[i]) * (1.0f / 32768.0f);
        meter_->add(meterScratch_.data(), int64_t(n / kChannels));
        bool wrote = false;
        if (floats) {
            // 24-bit little-endian, three bytes a sample.
            for (size_t i = 0; i < n; ++i) {
                const uint32_t v = uint32_t(toPcm24(floatRun[i])) >> 8;
                scratch_[3 * i] = uint8_t(v);
                scratch_[3 * i + 1] = uint8_t(v >> 8);
                scratch_[3 * i + 2] = uint8_t(v >> 16);
            }
            wrote = file_->writeBytes(scratch_.data(), int64_t(n) * 3);
            floatRing_.consume(n);
        } else {
            wrote = file_->write(ptr, int64_t(n));
            ring_.consume(n);
        }
        const int64_t frames = (file_->dataBytes() - before) / int64_t(format_.bits / 8 * kChannels);
        if (frames > 0) framesWritten_.fetch_add(frames, std::memory_order_relaxed);
        if (!wrote) {
            fail(file_->error());
            return false;
        }
    }
}

void WavCaptureWriter::run() {
    using clock = std::chrono::steady_clock;
    auto lastHeader = clock::now();
    bool headerDirty = false;
    for (;;) {
        const bool quitting = quit_.load(std::memory_order_acquire);
        const int64_t before = framesWritten();
        if (!drain()) break;
        if (framesWritten() != before) {
            // The very first block gets a header at once; after that twice a second.
            if (!headerDirty && before == 0) lastHeader = clock::time_point{};
            headerDirty = true;
        }
        if (file_ && file_->isOpen() && headerDirty &&
            (quitting || clock::now() - lastHeader >= std::chrono::milliseconds(kHeaderIntervalMs))) {
            if (!file_->updateHeader()) {
                fail(file_->error());
                break;
            }
            lastHeader = clock::now();
            headerDirty = false;
        }
        if (quitting) break;
        std::unique_lock<std::mutex> lock(wakeMutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return quit_.load(); });
    }
    // Closing writes the final header; after a write error it describes what
    // made it to disk, so the file stays readable.
    if (file_ && file_->isOpen()) {
        if (!file_->close() && !failed()) fail(file_->error());
    }
    if (meter_) loudness_ = meter_->figures();
    running_.store(false, std::memory_order_release);
}

void WavCaptureWriter::finish() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        quit_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    thread_.join();
    running_.store(false, std::memory_order_release);
    // The file is complete; another recording needs its own create().
    path_.clear();
}

} // namespace sonoquill

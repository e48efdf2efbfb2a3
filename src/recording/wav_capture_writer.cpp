#include "recording/wav_capture_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

namespace sonoquill {

namespace {
// Interleaved samples, one producer (capture thread) and one consumer (writer
// thread). Blocks are copied in at most two pieces around the wrap.
template <typename T> struct SampleRing {
    explicit SampleRing(size_t minSamples) {
        size_t cap = 1;
        while (cap < minSamples) cap <<= 1;
        data.resize(cap);
        mask = cap - 1;
    }
    size_t freeSpace() const {
        return data.size() - (head.load(std::memory_order_relaxed) - tail.load(std::memory_order_acquire));
    }
    bool write(const T* src, size_t n) {
        const size_t h = head.load(std::memory_order_relaxed);
        if (data.size() - (h - tail.load(std::memory_order_acquire)) < n) return false;
        const size_t at = h & mask;
        const size_t first = std::min(n, data.size() - at);
        std::memcpy(&data[at], src, first * sizeof(T));
        std::memcpy(&data[0], src + first, (n - first) * sizeof(T));
        head.store(h + n, std::memory_order_release);
        return true;
    }
    // The readable run that does not wrap: pointer and length.
    std::pair<const T*, size_t> peek() const {
        const size_t t = tail.load(std::memory_order_relaxed);
        const size_t avail = head.load(std::memory_order_acquire) - t;
        const size_t at = t & mask;
        return {&data[at], std::min(avail, data.size() - at)};
    }
    void consume(size_t n) { tail.store(tail.load(std::memory_order_relaxed) + n, std::memory_order_release); }
    // Consumer side: forgets whatever is unread (left over after a write error).
    void discard() { tail.store(head.load(std::memory_order_acquire), std::memory_order_release); }

    std::vector<T> data;
    size_t mask = 0;
    alignas(64) std::atomic<size_t> head{0};
    alignas(64) std::atomic<size_t> tail{0};
};
} // namespace

// A 16-bit writer uses the int16 ring, a 24-bit one the float ring.
struct WavCaptureWriter::Ring {
    Ring(size_t samples, bool floats) : pcm(floats ? 2 : samples), flt(floats ? samples : 2) {}
    void discard() {
        pcm.discard();
        flt.discard();
    }
    SampleRing<int16_t> pcm;
    SampleRing<float> flt;
    std::vector<int32_t> scratch; // writer thread: quantised float block
};

struct WavCaptureWriter::SndFile {
    SNDFILE* handle = nullptr;
    ~SndFile() {
        if (handle) sf_close(handle);
    }
};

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
    : format_(format), ring_(std::make_unique<Ring>(ringSamples(format.sampleRate), format.bits == 24)) {
    for (auto& p : peak_) p.store(0);
    if (format_.bits == 24) ring_->scratch.resize(ring_->flt.data.size());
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
    ring_->discard();
    framesWritten_.store(0, std::memory_order_relaxed);
    framesDropped_.store(0, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        error_.clear();
    }
    for (auto& p : peak_) p.store(0, std::memory_order_relaxed);
    return true;
}

bool WavCaptureWriter::start() {
    if (path_.isEmpty() || thread_.joinable()) return false;
    quit_.store(false);
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { run(); });
    return true;
}

void WavCaptureWriter::push(const int16_t* interleaved, int frames) {
    if (frames <= 0 || !running_.load(std::memory_order_acquire)) return;
    int l = 0, r = 0;
    for (int i = 0; i < frames; ++i) {
        l = std::max(l, std::abs(int(interleaved[2 * i])));
        r = std::max(r, std::abs(int(interleaved[2 * i + 1])));
    }
    for (int c = 0; c < kChannels; ++c) {
        const int v = c == 0 ? l : r;
        int cur = peak_[c].load(std::memory_order_relaxed);
        while (v > cur && !peak_[c].compare_exchange_weak(cur, v, std::memory_order_relaxed)) {}
    }
    if (!ring_->pcm.write(interleaved, size_t(frames) * kChannels))
        framesDropped_.fetch_add(frames, std::memory_order_relaxed);
}

void WavCaptureWriter::pushFloat(const float* interleaved, int frames) noexcept {
    if (frames <= 0 || !running_.load(std::memory_order_acquire)) return;
    if (!ring_->flt.write(interleaved, size_t(frames) * kChannels))
        framesDropped_.fetch_add(frames, std::memory_order_relaxed);
}

void WavCaptureWriter::takePeaks(int& left, int& right) {
    left = peak_[0].exchange(0, std::memory_order_relaxed);
    right = peak_[1].exchange(0, std::memory_order_relaxed);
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
        const int16_t* ptr = nullptr;
        const float* fptr = nullptr;
        size_t n = 0;
        if (floats) {
            std::tie(fptr, n) = ring_->flt.peek();
        } else {
            std::tie(ptr, n) = ring_->pcm.peek();
        }
        // Whole frames only, so a wrap never splits left from right.
        n -= n % kChannels;
        if (n == 0) return true;
        if (!file_) {
            // First audio: from here on the file may grow past 4 GiB, so let
            // libsndfile write it RF64-ready (plain WAV until it gets that big).
            file_ = std::make_unique<SndFile>();
            SF_INFO info = wavInfo(SF_FORMAT_RF64, format_);
            file_->handle = sf_open(path_.toLocal8Bit().constData(), SFM_WRITE, &info);
            if (!file_->handle) {
                fail(QString::fromUtf8(sf_strerror(nullptr)));
                return false;
            }
            sf_command(file_->handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        }
        sf_count_t wrote = 0;
        if (floats) {
            n = std::min(n, ring_->scratch.size());
            for (size_t i = 0; i < n; ++i) ring_->scratch[i] = toPcm24(fptr[i]);
            wrote = sf_write_int(file_->handle, ring_->scratch.data(), sf_count_t(n));
            ring_->flt.consume(n);
        } else {
            wrote = sf_write_short(file_->handle, ptr, sf_count_t(n));
            ring_->pcm.consume(n);
        }
        if (wrote > 0) framesWritten_.fetch_add(wrote / kChannels, std::memory_order_relaxed);
        if (wrote != sf_count_t(n)) {
            fail(QString::fromUtf8(sf_strerror(file_->handle)));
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
        if (file_ && file_->handle && headerDirty &&
            (quitting || clock::now() - lastHeader >= std::chrono::milliseconds(kHeaderIntervalMs))) {
            sf_command(file_->handle, SFC_UPDATE_HEADER_NOW, nullptr, 0);
            lastHeader = clock::now();
            headerDirty = false;
        }
        if (quitting) break;
        std::unique_lock<std::mutex> lock(wakeMutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return quit_.load(); });
    }
    // Closing writes the final header; after a write error it describes what
    // made it to disk, so the file stays readable.
    if (file_ && file_->handle) {
        const int rc = sf_close(file_->handle);
        file_->handle = nullptr;
        if (rc != 0 && !failed()) fail(QString::fromUtf8(sf_error_number(rc)));
    }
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

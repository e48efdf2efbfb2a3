#pragma once
// Takes interleaved 16-bit stereo frames from a capture thread and writes
// them to a WAV file on its own writer thread.
//
// The capture side (push) never locks, allocates or touches the file: it
// copies into a lock-free ring and keeps a running per-channel peak. The
// writer thread drains the ring every few milliseconds and rewrites the file
// header at least twice a second, so a killed program leaves a file that
// reads back with all but the last moment of the recording.
//
// File layout: the file starts as a bare 44-byte WAV header (so a recording
// that never got any audio is recognisably "header only"). With the first
// audio the writer rewrites it as a plain PCM WAV (format tag 1, readable by
// anything) that becomes RF64 in place beyond 4 GiB (PcmWavFile).
//
// Two kinds of file, chosen by the Format it is made with: 16-bit files at
// 44100 Hz from 16-bit frames (the recorder), and 24-bit files at any rate
// from float frames (the mix capture), whose side only copies into its ring
// while the writer thread quantises.
//
// A write error (disk full, file gone) ends the recording: the capture side
// stops feeding, the file is closed with its header describing what was
// written, and error() says why.
//
// Threads (legend: docs/architecture.md): the UI thread owns the
// writer; the capture thread is the one thread that calls push() (SDL's
// capture callback, or the audio thread for the mix capture: no locks, no
// allocation, no logging); the writer thread is the writer's own and is never
// called from outside.
#include "audio/loudness_meter.h"
#include "audio/peak_hold.h"
#include "audio/spsc_ring.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sonoquill {

class PcmWavFile;

class WavCaptureWriter {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    struct Format {
        int sampleRate = kSampleRate;
        int bits = 16; // 16: push() of int16 frames; 24: pushFloat() of float frames
    };

    // UI thread: allocates the ring.
    WavCaptureWriter();
    explicit WavCaptureWriter(Format format);
    // UI thread: finish()es a running recording.
    ~WavCaptureWriter();
    WavCaptureWriter(const WavCaptureWriter&) = delete;
    WavCaptureWriter& operator=(const WavCaptureWriter&) = delete;

    // UI thread: creates the file with an empty WAV header. False (with a reason) when it
    // cannot be written or a recording is still running. Every recording
    // starts with its own create(); counters and errors begin afresh.
    bool create(const QString& path, QString* why);

    // UI thread: starts the writer thread. Only after create(), once per create().
    bool start();

    // Capture thread: hands over frames. Never blocks; frames that do not fit
    // (writer far behind) are dropped and counted.
    void push(const int16_t* interleaved, int frames) noexcept;
    // The same for a 24-bit writer, from float frames (clamped to ±1). No peaks.
    void pushFloat(const float* interleaved, int frames) noexcept;

    // Any thread: a float sample as the 24-bit file holds it (in the top 24 bits of an int).
    static int32_t toPcm24(float v) noexcept;
    const Format& format() const noexcept { return format_; }

    // UI thread (after the capture device is closed): drains what was
    // captured, finishes the header and closes the file. Safe to call more than once.
    void finish();

    // Any thread: true from start() until finish() or a write error.
    bool running() const noexcept { return running_.load(std::memory_order_acquire); }
    // Any thread: set once when a write error ended the recording; the reason stays readable.
    bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }
    // Any thread but the capture thread (locks): why the recording failed.
    QString error() const;

    // Any thread (the meter): largest absolute sample per channel since the previous call, and reset.
    void takePeaks(int& left, int& right) noexcept;

    // Control thread, after finish(): the EBU R128 loudness of what the file
    // holds, measured on the writer thread as it wrote.
    LoudnessFigures loudness() const { return loudness_; }

    // Any thread.
    int64_t framesWritten() const noexcept { return framesWritten_.load(std::memory_order_relaxed); }
    int64_t framesDropped() const noexcept { return framesDropped_.load(std::memory_order_relaxed); }

    // The largest RIFF size a plain header states before the file turns into
    // RF64 (4 GiB - 1); tests lower it to see the change without writing 4 GiB.
    // Before create() only.
    void setLargestPlainRiff(uint64_t bytes) { riffLimit_ = bytes; }

    // How often the writer rewrites the header, in milliseconds.
    static constexpr int kHeaderIntervalMs = 500;

private:
    void run();
    bool drain(); // writer thread: ring -> file; false on a write error
    void fail(const QString& why);

    Format format_;
    // Interleaved samples: the capture thread produces, the writer thread
    // consumes. A 16-bit writer uses the int16 ring, a 24-bit one the float
    // ring (the other stays at its smallest).
    SpscRing<int16_t> ring_;
    SpscRing<float> floatRing_;
    std::vector<uint8_t> scratch_; // writer thread: one quantised run of floats, 24-bit packed
    QString path_;
    std::unique_ptr<PcmWavFile> file_;
    uint64_t riffLimit_ = 0xFFFFFFFFull;

    std::thread thread_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> failed_{false};
    mutable std::mutex errorMutex_;
    QString error_;

    // Writer thread while it runs; read by the control thread after finish().
    std::unique_ptr<LoudnessMeter> meter_;
    std::vector<float> meterScratch_; // one run of samples as the file holds them, as floats
    LoudnessFigures loudness_;

    PeakHold<int, kChannels> peaks_;
    std::atomic<int64_t> framesWritten_{0};
    std::atomic<int64_t> framesDropped_{0};
};

} // namespace sonoquill

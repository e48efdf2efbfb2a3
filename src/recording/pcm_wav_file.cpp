/*
 * Writes a PCM WAV file through a POSIX descriptor, using pwrite at explicit offsets so the header
 * can be rewritten while samples keep arriving. open() writes an 80-byte header for an empty
 * recording. write() and writeBytes() then append after it at kHeaderBytes plus dataBytes_ and
 * advance that count. updateHeader() rewrites the size fields, turning the file into RF64 in place
 * once the RIFF size would pass riffLimit_. close() runs updateHeader() before closing. Failures
 * keep the strerror text in error_ and return false.
 */
#include "recording/pcm_wav_file.h"

#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sonoquill {

namespace {

void put16(unsigned char* at, uint16_t v) { qToLittleEndian(v, at); }
void put32(unsigned char* at, uint32_t v) { qToLittleEndian(v, at); }
void put64(unsigned char* at, uint64_t v) { qToLittleEndian(v, at); }

// Offsets in the 80-byte header.
constexpr int kRiffSize = 4;
// The header is laid out as follows. RIFF and its size sit at 0, WAVE at 8, and the JUNK or ds64
// chunk with 28 bytes of body at 12. fmt with 16 bytes follows at 48, then data at 72 and its size
// at 76, so samples start at 80.
constexpr int kJunk = 12;      // "JUNK" or "ds64", then its size (28) and 28 bytes
constexpr int kDs64Riff = 20;  // 64-bit RIFF size
constexpr int kDs64Data = 28;  // 64-bit data size
constexpr int kDs64Count = 36; // 64-bit sample frames
constexpr int kDataSize = 76;

} // namespace

PcmWavFile::PcmWavFile(uint64_t riffLimit) : riffLimit_(riffLimit) {}

PcmWavFile::~PcmWavFile() { close(); }

// Reads errno, so it must be called right after the call that failed.
bool PcmWavFile::fail() {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Loops over short writes and retries on EINTR. A write of zero bytes is treated as a full disk,
// so the loop cannot spin forever.
bool PcmWavFile::writeAt(int64_t offset, const void* bytes, int64_t size) {
    const auto* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, p, size_t(size), off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        if (n == 0) {
            errno = ENOSPC;
            return fail();
        }
        p += n;
        offset += n;
        size -= n;
    }
    return true;
}

bool PcmWavFile::open(const QByteArray& nativePath, int sampleRate, int channels, int bitsPerSample) {
    // Reopening first closes any file still open, which writes its final header.
    close();
    error_.clear();
    channels_ = channels;
    bytesPerSample_ = bitsPerSample / 8;
    dataBytes_ = 0;
    rf64_ = false;
    fd_ = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return fail();

    unsigned char h[kHeaderBytes] = {};
    std::memcpy(h, "RIFF", 4);
    // With no data yet the RIFF size is 80 - 8 = 72, which covers everything after the RIFF size
    // field.
    put32(h + kRiffSize, kHeaderBytes - 8);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + kJunk, "JUNK", 4);
    put32(h + kJunk + 4, 28);
    std::memcpy(h + 48, "fmt ", 4);
    put32(h + 52, 16);
    put16(h + 56, 1); // WAVE_FORMAT_PCM
    put16(h + 58, uint16_t(channels));
    put32(h + 60, uint32_t(sampleRate));
    // Gives the byte rate and block alignment. For 48000 Hz stereo at 24 bits, that is 288000
    // bytes per second and 6 bytes per frame.
    put32(h + 64, uint32_t(sampleRate * channels * bytesPerSample_));
    put16(h + 68, uint16_t(channels * bytesPerSample_));
    put16(h + 70, uint16_t(bitsPerSample));
    std::memcpy(h + 72, "data", 4);
    put32(h + kDataSize, 0);
    return writeAt(0, h, kHeaderBytes);
}

// `count` counts samples, not frames, so 1024 stereo frames need a count of 2048.
bool PcmWavFile::write(const int16_t* samples, int64_t count) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "samples are written as they are in memory");
    return writeBytes(samples, count * int64_t(sizeof(int16_t)));
}

bool PcmWavFile::writeBytes(const void* bytes, int64_t size) {
    if (fd_ < 0) return false;
    // dataBytes_ advances only after a full write, so the next append lands right after the last
    // good one.
    if (!writeAt(kHeaderBytes + dataBytes_, bytes, size)) return false;
    dataBytes_ += size;
    return true;
}

bool PcmWavFile::updateHeader() {
    if (fd_ < 0) return false;
    // With the default limit of 0xFFFFFFFF, the switch to RF64 comes once dataBytes_ exceeds
    // 0xFFFFFFFF - 72.
    const uint64_t riff = uint64_t(kHeaderBytes - 8) + uint64_t(dataBytes_);
    // Once the file is RF64 it stays RF64, even if riffLimit_ would no longer be passed.
    if (riff > riffLimit_ || rf64_) {
        // Past what 32 bits can count: the JUNK chunk becomes ds64 and the
        // 32-bit fields say "see ds64".
        unsigned char ds[8 + 28] = {};
        std::memcpy(ds, "ds64", 4);
        put32(ds + 4, 28);
        put64(ds + 8, riff);
        put64(ds + 16, uint64_t(dataBytes_));
        // Counts whole frames. For example, 288000 bytes of 24-bit stereo gives 288000 / 6 =
        // 48000.
        put64(ds + 24, uint64_t(dataBytes_) / uint64_t(bytesPerSample_ * channels_));
        static_assert(kDs64Riff == kJunk + 8 && kDs64Data == kJunk + 16 && kDs64Count == kJunk + 24);
        unsigned char all32[4];
        put32(all32, 0xFFFFFFFFu);
        if (!writeAt(kJunk, ds, sizeof ds) || !writeAt(kRiffSize, all32, 4) || !writeAt(kDataSize, all32, 4))
            return false;
        // The magic is rewritten only the first time, since later calls already find "RF64" there.
        if (!rf64_ && !writeAt(0, "RF64", 4)) return false;
        rf64_ = true;
        return true;
    }
    unsigned char size[4];
    put32(size, uint32_t(riff));
    if (!writeAt(kRiffSize, size, 4)) return false;
    put32(size, uint32_t(dataBytes_));
    return writeAt(kDataSize, size, 4);
}

// Returns true when nothing is open, which makes a second call harmless. The descriptor is reset
// even when the header or the close fails.
bool PcmWavFile::close() {
    if (fd_ < 0) return true;
    const bool header = updateHeader();
    const bool closed = ::close(fd_) == 0;
    // Keeps an earlier error, such as a failed header write, as the reported cause.
    if (!closed && error_.isEmpty()) fail();
    fd_ = -1;
    return header && closed;
}

} // namespace sonoquill

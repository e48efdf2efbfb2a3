#pragma once
// A 16- or 24-bit PCM WAV file written as it grows, for recordings of unknown length.
//
// The header is the plainest one every reader accepts: format tag 1
// (WAVE_FORMAT_PCM), not the extensible form, which Python's `wave` module
// and older players reject. Right after "WAVE" it holds a 28-byte JUNK chunk
// that readers skip; should the recording pass what 32-bit RIFF sizes can
// count (4 GiB), that chunk becomes the "ds64" chunk of an RF64 file in place,
// so nothing has to move and the file reads back with its full length.
//
// Threads (legend: docs/architecture.md): one owner (the recording's writer thread).
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace sonoquill {

class PcmWavFile {
public:
    static constexpr int kHeaderBytes = 80;
    // `riffLimit`: the largest RIFF size the plain header may state (tests lower it).
    explicit PcmWavFile(uint64_t riffLimit = 0xFFFFFFFFull);
    ~PcmWavFile();
    PcmWavFile(const PcmWavFile&) = delete;
    PcmWavFile& operator=(const PcmWavFile&) = delete;

    // Creates (or empties) the file and writes the header of an empty recording.
    bool open(const QByteArray& nativePath, int sampleRate, int channels, int bitsPerSample = 16);
    // Appends interleaved samples; false on a write error (disk full, file gone).
    bool write(const int16_t* samples, int64_t count);
    // Appends samples already in the file's own layout (little-endian, whole frames).
    bool writeBytes(const void* bytes, int64_t size);
    // Makes the header describe everything written so far.
    bool updateHeader();
    // Final header, then closes. Safe to call twice.
    bool close();

    bool isOpen() const { return fd_ >= 0; }
    bool isRf64() const { return rf64_; }
    int64_t dataBytes() const { return dataBytes_; }
    QString error() const { return error_; }

private:
    bool writeAt(int64_t offset, const void* bytes, int64_t size);
    bool fail();

    uint64_t riffLimit_;
    int fd_ = -1;
    int channels_ = 2;
    int bytesPerSample_ = 2;
    int64_t dataBytes_ = 0;
    bool rf64_ = false;
    QString error_;
};

} // namespace sonoquill

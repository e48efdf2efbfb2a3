#pragma once
// Turns the master output into the bytes of one stream format: Ogg Opus
// (resampled to 48 kHz), Ogg Vorbis or MP3. Every begin() starts a complete
// stream with fresh headers, so a listener who tunes in after a reconnect
// can decode it.
//
// Threads: one owner thread (the stream's worker).
#include "stream/stream_target.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace sonoquill {

class StreamEncoder {
public:
    virtual ~StreamEncoder() = default;
    // Starts a new stream (headers first; `title` in its comments where the
    // format has them). False with a reason when the encoder cannot start.
    virtual bool begin(const QString& title, QString* why) = 0;
    // Encodes interleaved stereo frames at the input rate and appends
    // whatever bytes are ready to `out`.
    virtual void encode(const float* interleavedStereo, int frames, std::vector<uint8_t>& out) = 0;
    // Ends the stream: appends the last bytes. begin() may follow.
    virtual void end(std::vector<uint8_t>& out) = 0;
};

// The most audio an Ogg page waits for before it goes out (Opus and Vorbis):
// what a listener trails the tap by, beyond the server's and player's buffers.
constexpr int kOggPageMs = 200;

// Ogg Opus and MP3 through libsndfile, Ogg Vorbis through libvorbisenc
// (vorbis_encoder.h); all write into memory.
std::unique_ptr<StreamEncoder> makeStreamEncoder(const StreamEncoding& encoding, int inputRate);

} // namespace sonoquill

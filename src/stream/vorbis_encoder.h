#pragma once
// Ogg Vorbis for the live stream, on libvorbisenc and libogg. Unlike a file
// writer it closes an Ogg page after every fifth of a second of audio, so a
// quiet piece reaches the listener without waiting for a full page (4 KiB
// can hold seconds of it); end() sends out the rest.
//
// Threads: one owner thread (the stream's worker).
#include "stream/stream_encoder.h"

#include <memory>

namespace sonoquill {

// Quality 0..10 (libvorbis' -q scale); a page goes out at the latest after
// `flushMs` of input.
std::unique_ptr<StreamEncoder> makeVorbisEncoder(int quality, int inputRate, int flushMs = kOggPageMs);

} // namespace sonoquill

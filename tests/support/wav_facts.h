#pragma once
// What a test wants to know of a WAV file it got back: readable, format,
// length, the samples as 16-bit integers and their peak.
#include <QByteArray>
#include <QString>
#include <sndfile.h>
#include <vector>

namespace sonoquill::test {

struct WavFacts {
    bool readable = false;
    int rate = 0, channels = 0, format = 0;
    sf_count_t frames = 0;
    std::vector<short> samples;
    int peak = 0;
};

WavFacts readWav(const QString& path);

// Every sample of a sound file as float, interleaved; empty when it does not open.
std::vector<float> readAll(const QString& path, SF_INFO* infoOut = nullptr);

// The file's bytes as they are on disk (empty when it cannot be read).
QByteArray fileBytes(const QString& path);

} // namespace sonoquill::test

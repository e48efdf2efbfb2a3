#pragma once
// Test tones written with libsndfile, and a tone detector for rendered audio.
#include <QString>
#include <cstddef>

namespace sonoquill::test {

// A mono 16-bit WAV sine of `seconds`, with 10 ms ramps at both ends so its
// start and end do not splash energy into neighbouring frequencies.
bool writeTone(const QString& path, double frequency, double seconds, double amplitude = 0.25, int sampleRate = 44100);

// Amplitude of a sine at `frequency` in `n` mono samples (Hann-windowed
// Goertzel). A full-length sine of amplitude A reads A.
double toneAmplitude(const float* mono, size_t n, double frequency, int sampleRate = 44100);

} // namespace sonoquill::test

#pragma once
// The one place where a Sound's volume (0..100) becomes a linear gain.
// A square law is close to how loudness is heard: 50 is about -12 dB, 70 about
// -6 dB, and the ends are exact (0 is true silence, 100 is unity) so that a
// sound at full volume is mixed bit-for-bit as decoded.

namespace sonoquill {

constexpr int clampVolume(int volume) { return volume < 0 ? 0 : (volume > 100 ? 100 : volume); }

constexpr float gainForVolume(int volume) {
    const int v = clampVolume(volume);
    if (v == 0) return 0.0f;
    if (v == 100) return 1.0f;
    const float x = static_cast<float>(v) / 100.0f;
    return x * x;
}

} // namespace sonoquill

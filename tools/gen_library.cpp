// Builds the example sample library in library/Sounds: six bank folders of
// short samples that sound well together (everything is in D minor /
// D dorian, rhythms at 100 BPM, one bar = 2.4 s).
//
// The speech banks come from espeak-ng recordings that tools/make_library.sh
// makes first; this program only lists what to say and then post-processes
// the recordings. Usage (from the repository root):
//
//     gen_library --speech-list
//         prints "id|voice|speed|pitch|text" lines for the driver script
//     gen_library [--speech-dir DIR] [--out DIR]
//         writes the banks; without --speech-dir the three speech banks are
//         left as they are
//
// Files per bank:
//   BankAtmo     seamless loops, .ogg (Vorbis is gapless; MP3 frames would
//                leave a small step at the join)
//   BankRhytm    drum hits (.wav, mono) and one-bar loops (.wav, .flac)
//   BankVoice    short phrases, .aiff
//   BankCounter  counting to four in five languages, on the beat, .flac
//   BankNumbers  the digits 0..9 in English, .wav
//   BankMusic    melodic phrases, .mp3

#include "synth.h"

#include <soxr.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace synth;

namespace {

// ======================================================================
// Atmo: loops that join end to start without a seam.
//
// Every oscillator runs a whole number of cycles per loop and every slow
// modulation a whole number of periods, so the source is periodic. Filters
// and the reverb have memory, so the source is rendered for two loop lengths
// and only the second, settled pass is kept: it continues into its own start.
// ======================================================================

struct Loop {
    double seconds;
    size_t n; // samples per loop
    explicit Loop(double s) : seconds(s), n(frames(s)) {}
    // Nearest frequency that completes a whole number of cycles per loop.
    double fit(double hz) const { return std::max(1.0, std::round(hz * seconds)) / seconds; }
    // A slow sine with `cycles` whole periods per loop, mapped to 0..1.
    double lfo(size_t i, int cycles, double phase) const {
        return 0.5 + 0.5 * std::sin(kTwoPi * (cycles * double(i) / double(n) + phase));
    }
};

// Keeps the second half of a two-loop render.
Stereo secondPass(const Stereo& twice, size_t n) {
    Stereo s(n);
    std::copy(twice.l.begin() + long(n), twice.l.begin() + long(2 * n), s.l.begin());
    std::copy(twice.r.begin() + long(n), twice.r.begin() + long(2 * n), s.r.begin());
    return s;
}

// Reverb on a loop: tile it twice, reverberate, keep the settled pass.
Stereo loopReverb(const Stereo& dry, double room, double damp, double wet) {
    const size_t n = dry.size();
    Stereo twice(2 * n);
    for (size_t i = 0; i < 2 * n; ++i) {
        twice.l[i] = dry.l[i % n];
        twice.r[i] = dry.r[i % n];
    }
    Reverb rv(room, damp);
    Stereo w = rv.process(twice);
    Stereo out(n);
    for (size_t i = 0; i < n; ++i) {
        out.l[i] = float(dry.l[i] + wet * w.l[n + i]);
        out.r[i] = float(dry.r[i] + wet * w.r[n + i]);
    }
    return out;
}

// Adds a one-shot into a loop, wrapping whatever runs past the end to the start.
void addCircular(Stereo& loop, const std::vector<float>& m, size_t at, double gain, double pan) {
    const double a = (pan + 1.0) * 0.25 * kPi;
    const double gl = gain * std::cos(a), gr = gain * std::sin(a);
    for (size_t i = 0; i < m.size(); ++i) {
        const size_t k = (at + i) % loop.size();
        loop.l[k] += float(gl * m[i]);
        loop.r[k] += float(gr * m[i]);
    }
}

// A chord pad: each note is a few detuned saws through its own lowpass whose
// cutoff breathes; each note also fades in and out on its own slow cycle, so
// the chord keeps changing colour without ever changing key.
struct PadNote {
    double midi;
    double level;
    int swellCycles; // amplitude cycles per loop (0 = steady)
    double swellPhase;
    double pan;
};

Stereo padLayer(const Loop& lp, const std::vector<PadNote>& notes, double cutLo, double cutHi, int cutCycles,
                double detuneHz, double pulseDepth = 0.0, int pulseCycles = 0) {
    Stereo twice(2 * lp.n);
    int v = 0;
    for (const PadNote& pn : notes) {
        const double base = mtof(pn.midi);
        const double det[3] = {-detuneHz, 0.0, detuneHz * 1.13};
        for (int d = 0; d < 3; ++d) {
            Saw osc;
            osc.phase = 0.213 * (v * 3 + d) - std::floor(0.213 * (v * 3 + d));
            const double f = lp.fit(base + det[d]);
            Svf filt;
            const double pan = std::clamp(pn.pan + (d - 1) * 0.35, -1.0, 1.0);
            std::vector<float> m(2 * lp.n);
            for (size_t i = 0; i < 2 * lp.n; ++i) {
                const size_t k = i % lp.n;
                const double cut = cutLo + (cutHi - cutLo) * lp.lfo(k, cutCycles, 0.13 * v);
                filt.run(osc.run(f), cut, 0.9);
                double amp =
                    pn.swellCycles ? 0.15 + 0.85 * std::pow(lp.lfo(k, pn.swellCycles, pn.swellPhase), 1.5) : 1.0;
                if (pulseCycles) {
                    // A soft tremolo on the beat: smooth, never to silence.
                    const double ph = double(k) * pulseCycles / double(lp.n);
                    const double x = ph - std::floor(ph);
                    amp *= 1.0 - pulseDepth * (0.5 - 0.5 * std::cos(kTwoPi * x));
                }
                m[i] = float(filt.lp * amp);
            }
            twice.addMono(m, 0, pn.level / 3.0, pan);
        }
        ++v;
    }
    return secondPass(twice, lp.n);
}

// Sine voices (with a little second harmonic) that bloom and fade.
Stereo glassLayer(const Loop& lp, const std::vector<PadNote>& notes) {
    Stereo s(lp.n);
    for (const PadNote& pn : notes) {
        const double f = lp.fit(mtof(pn.midi));
        const double f2 = lp.fit(mtof(pn.midi) * 1.0007);
        std::vector<float> m(lp.n);
        for (size_t i = 0; i < lp.n; ++i) {
            const double t = double(i) / kRate;
            const double env = std::pow(lp.lfo(i, pn.swellCycles, pn.swellPhase), 3.0);
            const double v =
                0.55 * std::sin(kTwoPi * f * t) + 0.35 * std::sin(kTwoPi * f2 * t) + 0.1 * std::sin(kTwoPi * 2 * f * t);
            m[i] = float(env * v);
        }
        addCircular(s, m, 0, pn.level, pn.pan);
    }
    return s;
}

// Noise that repeats exactly every loop, shaped by a breathing band filter.
Stereo windLayer(const Loop& lp, uint64_t seed, double lo, double hi, int cycles, double q) {
    Stereo twice(2 * lp.n);
    for (int c = 0; c < 2; ++c) {
        Rng rng(seed + uint64_t(c) * 7919);
        std::vector<float> noise(lp.n);
        for (float& x : noise) x = float(rng.bipolar());
        Svf f1, f2;
        for (size_t i = 0; i < 2 * lp.n; ++i) {
            const size_t k = i % lp.n;
            const double sw = lp.lfo(k, cycles, c * 0.08);
            const double cut = lo + (hi - lo) * sw * sw;
            f1.run(noise[k], cut, q);
            f2.run(f1.bp, cut, q);
            const float v = float(f2.bp * (0.25 + 0.75 * sw));
            (c ? twice.r : twice.l)[i] = v;
        }
    }
    return secondPass(twice, lp.n);
}

Stereo atmoDeepDrift() {
    const Loop lp(33.6); // 14 bars
    std::vector<PadNote> chord = {
        {38, 0.55, 0, 0.0, 0.0},   // D2 root, steady
        {50, 0.50, 1, 0.00, -0.3}, // D3
        {57, 0.45, 2, 0.25, 0.3},  // A3
        {60, 0.32, 1, 0.55, -0.5}, // C4
        {64, 0.30, 3, 0.10, 0.55}, // E4
        {65, 0.26, 2, 0.70, -0.2}, // F4
        {69, 0.18, 1, 0.35, 0.4},  // A4
    };
    Stereo s = padLayer(lp, chord, 260, 1100, 2, 0.45);
    Stereo air = windLayer(lp, 101, 600, 2600, 3, 1.2);
    s.add(air, 0, 0.05);
    s = loopReverb(s, 0.9, 0.45, 0.55);
    return s;
}

Stereo atmoGlassBloom() {
    const Loop lp(24.0); // 10 bars
    std::vector<PadNote> bells = {
        {74, 0.30, 2, 0.00, -0.4}, // D5
        {81, 0.22, 3, 0.20, 0.5},  // A5
        {77, 0.24, 2, 0.45, 0.1},  // F5
        {88, 0.10, 5, 0.30, -0.6}, // E6
        {84, 0.12, 3, 0.65, 0.7},  // C6
        {69, 0.26, 1, 0.80, -0.1}, // A4
        {86, 0.08, 4, 0.10, 0.3},  // D6
    };
    Stereo s = glassLayer(lp, bells);
    std::vector<PadNote> bed = {{50, 0.30, 0, 0, 0}, {57, 0.22, 1, 0.5, 0.2}, {62, 0.18, 2, 0.2, -0.3}};
    s.add(padLayer(lp, bed, 300, 700, 1, 0.3), 0, 1.0);
    s.add(windLayer(lp, 202, 2500, 7000, 2, 2.0), 0, 0.04);
    s = loopReverb(s, 0.93, 0.3, 0.8);
    return s;
}

Stereo atmoTidewater() {
    const Loop lp(28.8);                              // 12 bars
    Stereo s = windLayer(lp, 303, 180, 1500, 4, 0.7); // four slow waves per loop
    scale(s, 0.35);
    std::vector<PadNote> hum = {{38, 0.5, 0, 0, 0}, {45, 0.35, 1, 0.3, 0.2}, {50, 0.25, 2, 0.6, -0.2}};
    s.add(padLayer(lp, hum, 160, 420, 4, 0.25), 0, 1.0);
    s = loopReverb(s, 0.88, 0.5, 0.5);
    return s;
}

Stereo atmoNightCircuit() {
    const Loop lp(28.8); // 12 bars; 96 eighth notes at 100 BPM
    // D dorian colour: the major sixth (B) over D minor.
    std::vector<PadNote> chord = {
        {50, 0.45, 0, 0.0, 0.0},   // D3
        {53, 0.36, 1, 0.2, -0.4},  // F3
        {57, 0.36, 2, 0.5, 0.4},   // A3
        {59, 0.24, 1, 0.75, -0.6}, // B3
        {64, 0.22, 3, 0.4, 0.6},   // E4
    };
    Stereo s = padLayer(lp, chord, 380, 1500, 3, 0.5, 0.35, 96);
    // Little circuit blips on a fixed pattern of sixteenths, pentatonic.
    Rng rng(404);
    const double scaleNotes[] = {74, 77, 79, 81, 84, 86};
    const size_t sixteenth = lp.n / 192;
    for (int k = 0; k < 192; ++k) {
        if (rng.below(100) >= 9) continue;
        const double note = scaleNotes[rng.below(6)];
        std::vector<float> b = bell(mtof(note), 1.2, 0.18, 0.5);
        addCircular(s, b, size_t(k) * sixteenth, 0.22, rng.range(-0.8, 0.8));
    }
    s = loopReverb(s, 0.86, 0.4, 0.6);
    return s;
}

// ======================================================================
// Rhytm: synthesised kit, 100 BPM.
// ======================================================================

constexpr double kBar = 2.4, kSixteenth = kBar / 16;

std::vector<float> kick(double level = 1.0) {
    std::vector<float> m(frames(0.6));
    double ph = 0;
    Rng rng(1);
    Svf click;
    for (size_t i = 0; i < m.size(); ++i) {
        const double t = double(i) / kRate;
        const double f = 46 + 120 * std::exp(-t / 0.035);
        ph += kTwoPi * f / kRate;
        double v = std::sin(ph) * pluckEnv(t, 0.001, 0.22);
        click.run(rng.bipolar(), 3000, 0.7);
        v += 0.25 * click.lp * pluckEnv(t, 0.0005, 0.003);
        m[i] = float(level * std::tanh(1.6 * v) / std::tanh(1.6));
    }
    taper(m, 0.2);
    return m;
}

std::vector<float> snare(double level = 1.0, uint64_t seed = 2) {
    std::vector<float> m(frames(0.5));
    Rng rng(seed);
    Svf hp, lp;
    for (size_t i = 0; i < m.size(); ++i) {
        const double t = double(i) / kRate;
        const double body = (std::sin(kTwoPi * 185 * t) + 0.6 * std::sin(kTwoPi * 330 * t)) * pluckEnv(t, 0.001, 0.05);
        hp.run(rng.bipolar(), 1400, 0.7);
        lp.run(hp.hp, 8000, 0.7);
        const double noise = lp.lp * pluckEnv(t, 0.001, 0.085);
        m[i] = float(level * (0.55 * body + 0.9 * noise));
    }
    taper(m, 0.1);
    return m;
}

// Metallic hat: six detuned square waves (the classic analogue recipe)
// through a highpass, plus a little noise.
std::vector<float> hat(double decay, double level, uint64_t seed) {
    static const double freqs[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    std::vector<float> m(frames(decay * 6 + 0.02));
    Rng rng(seed);
    Svf bp, hp;
    for (size_t i = 0; i < m.size(); ++i) {
        const double t = double(i) / kRate;
        double sq = 0;
        for (double f : freqs) sq += (std::fmod(f * 1.6 * t, 1.0) < 0.5) ? 1.0 : -1.0;
        const double x = sq / 6 + 0.5 * rng.bipolar();
        bp.run(x, 9000, 1.2);
        hp.run(bp.bp, 7000, 0.7);
        m[i] = float(level * hp.hp * pluckEnv(t, 0.0008, decay));
    }
    return m;
}

std::vector<float> clap(double level, uint64_t seed) {
    std::vector<float> m(frames(0.5));
    Rng rng(seed);
    Svf bp;
    for (size_t i = 0; i < m.size(); ++i) {
        const double t = double(i) / kRate;
        // Three quick bursts then the room.
        double e = 0;
        for (int k = 0; k < 3; ++k) e = std::max(e, pluckEnv(t - k * 0.011, 0.0005, 0.006));
        e = std::max(e, 0.7 * pluckEnv(t - 0.033, 0.001, 0.12));
        bp.run(rng.bipolar(), 1300, 1.4);
        m[i] = float(level * 1.6 * bp.bp * e);
    }
    return m;
}

std::vector<float> tom(double pitch, double level) {
    std::vector<float> m(frames(0.7));
    double ph = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        const double t = double(i) / kRate;
        const double f = pitch * (1 + 0.35 * std::exp(-t / 0.05));
        ph += kTwoPi * f / kRate;
        m[i] = float(level * std::sin(ph) * pluckEnv(t, 0.0015, 0.18));
    }
    taper(m, 0.2);
    return m;
}

std::vector<float> shaker(double level, uint64_t seed) {
    std::vector<float> m(frames(0.12));
    Rng rng(seed);
    Svf hp;
    for (size_t i = 0; i < m.size(); ++i) {
        const double t = double(i) / kRate;
        hp.run(rng.bipolar(), 6000, 0.8);
        const double e = std::sin(kPi * std::min(1.0, t / 0.09)) * std::exp(-t / 0.05);
        m[i] = float(level * hp.hp * e);
    }
    return m;
}

Stereo oneShot(const std::vector<float>& m, double room) {
    Stereo s;
    s.addMono(m, 0, 1.0, 0.0);
    s = withReverb(s, 0.3, room, 0.5, 0.12);
    trimTail(s, 0.02);
    fadeEdges(s, 0.0, 0.02);
    normalise(s, -4.0);
    return s;
}

// A one-bar loop: hits are placed on sixteenths (optionally swung), the
// room's tail past the bar line is folded back onto the bar's start so the
// loop repeats without a cut-off.
struct Hit {
    int step;
    std::vector<float> sound;
    double gain, pan;
};

Stereo barLoop(const std::vector<Hit>& hits, double swing, double room, double wet) {
    const size_t n = frames(kBar);
    Stereo s(n);
    for (const Hit& h : hits) {
        double at = h.step * kSixteenth;
        if (h.step % 2 == 1) at += swing * kSixteenth;
        addCircular(s, h.sound, frames(at), h.gain, h.pan);
    }
    s = loopReverb(s, room, 0.5, wet);
    normalise(s, -4.0);
    return s;
}

Stereo beatBasic() {
    std::vector<Hit> h;
    for (int st : {0, 8, 10}) h.push_back({st, kick(), st == 10 ? 0.7 : 1.0, 0.0});
    for (int st : {4, 12}) h.push_back({st, snare(1.0, uint64_t(st)), 0.8, 0.05});
    for (int st = 0; st < 16; st += 2)
        h.push_back({st, hat(0.03, 1.0, uint64_t(100 + st)), st % 4 == 0 ? 0.8 : 0.55, 0.35});
    return barLoop(h, 0.0, 0.5, 0.12);
}

Stereo beatHalftime() {
    std::vector<Hit> h;
    for (int st : {0, 7}) h.push_back({st, kick(), st ? 0.75 : 1.0, 0.0});
    h.push_back({8, snare(1.0, 9), 0.85, 0.0});
    h.push_back({8, clap(1.0, 10), 0.35, -0.2});
    for (int st = 0; st < 16; ++st) {
        if (st == 14) {
            h.push_back({st, hat(0.22, 1.0, 200), 0.35, -0.35});
            continue;
        }
        if (st == 15) continue;
        h.push_back({st, hat(0.022, 1.0, uint64_t(200 + st)), st % 2 ? 0.18 : 0.3, -0.35});
    }
    return barLoop(h, 0.0, 0.7, 0.18);
}

Stereo beatShuffle() {
    std::vector<Hit> h;
    for (int st : {0, 6, 10}) h.push_back({st, kick(), st ? 0.7 : 1.0, 0.0});
    for (int st : {4, 12}) h.push_back({st, clap(1.0, uint64_t(300 + st)), 0.75, 0.1});
    for (int st = 0; st < 16; ++st)
        h.push_back({st, shaker(1.0, uint64_t(320 + st)), st % 2 ? 0.28 : 0.42, st % 2 ? 0.5 : -0.5});
    return barLoop(h, 0.33, 0.6, 0.15);
}

Stereo beatTomFill() {
    std::vector<Hit> h;
    const double pitches[] = {196, 196, 165, 165, 147, 147, 131, 110};
    h.push_back({0, kick(), 1.0, 0.0});
    h.push_back({4, snare(1.0, 40), 0.75, 0.0});
    h.push_back({6, snare(0.6, 41), 0.45, 0.0});
    for (int k = 0; k < 8; ++k) h.push_back({8 + k, tom(pitches[k], 1.0), 0.85, 0.6 - 0.17 * k});
    for (int st = 0; st < 8; st += 2) h.push_back({st, hat(0.03, 1.0, uint64_t(400 + st)), 0.3, 0.3});
    return barLoop(h, 0.0, 0.6, 0.15);
}

// ======================================================================
// Music: phrases in D dorian at 100 BPM.
// ======================================================================

constexpr double kBeat = kBar / 4;

struct Note {
    double beat; // onset in beats
    double midi;
    double gain;
};

// Reverb, length, fades, level. The phrase is delayed by 10 ms: a lossy
// encoder smears a hit that starts on the very first sample.
Stereo finishPhrase(Stereo s, double seconds, double room, double wet, double peakDb) {
    s = withReverb(s, 0.0, room, 0.4, wet);
    Stereo d(frames(0.01));
    d.add(s, d.size(), 1.0);
    s = d;
    s.resize(frames(seconds));
    fadeEdges(s, 0.003, 0.5);
    normalise(s, peakDb);
    return s;
}

Stereo musicPluckArp() {
    const double seconds = 2 * kBar;
    Stereo s(frames(seconds));
    // Dm9 up and down, then C6/9 over the same D, eighth notes.
    const double bar1[] = {50, 57, 62, 64, 65, 69, 65, 64};
    const double bar2[] = {48, 55, 60, 62, 64, 69, 67, 62};
    for (int k = 0; k < 16; ++k) {
        const double midi = k < 8 ? bar1[k] : bar2[k - 8];
        const double at = k * kBeat / 2;
        std::vector<float> p = pluck(mtof(midi), seconds - at, 0.55, 2.5, uint64_t(500 + k));
        s.addMono(p, frames(at), k % 4 == 0 ? 0.9 : 0.7, std::sin(k * 0.9) * 0.6);
    }
    s = withPingPong(s, 3 * kBeat / 4, 0.3, 0.22, 0.0);
    return finishPhrase(s, seconds, 0.75, 0.28, -5.0);
}

Stereo musicBellMelody() {
    const double seconds = 3 * kBar;
    Stereo s(frames(seconds));
    const Note tune[] = {{0, 69, 0.8}, {1, 74, 1.0}, {2, 76, 0.8}, {2.5, 77, 0.7}, {3, 76, 0.8}, {4, 74, 0.9},
                         {5, 72, 0.7}, {6, 69, 0.8}, {7, 72, 0.6}, {7.5, 74, 0.7}, {8, 74, 1.0}};
    for (const Note& n : tune) {
        const double at = n.beat * kBeat;
        std::vector<float> b = bell(mtof(n.midi), seconds - at, n.beat >= 8 ? 1.6 : 0.9, 0.7);
        s.addMono(b, frames(at), 0.5 * n.gain, (n.midi - 73) / 10.0);
    }
    // A soft fifth drone underneath.
    std::vector<float> low = bell(mtof(50), seconds, 2.5, 0.3);
    s.addMono(low, 0, 0.18, 0.0);
    s = withPingPong(s, kBeat * 0.75, 0.4, 0.25, 0.0);
    return finishPhrase(s, seconds, 0.85, 0.35, -5.0);
}

Stereo musicSoftLead() {
    const double seconds = 3 * kBar;
    // Legato melody: (start beat, length in beats, note).
    struct Leg {
        double beat, len, midi;
    };
    const Leg line[] = {{0, 1.5, 74}, {1.5, 0.5, 76}, {2, 2, 77}, {4, 1, 76}, {5, 1, 72}, {6, 3, 74}};
    const size_t n = frames(seconds);
    std::vector<float> m(n);
    Saw a, b;
    Svf lp;
    double glideFreq = mtof(74);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate, beat = t / kBeat;
        double target = mtof(74), env = 0;
        for (const Leg& l : line) {
            if (beat >= l.beat) target = mtof(l.midi);
            if (beat >= l.beat && beat < l.beat + l.len + 0.6)
                env = std::max(env, arEnv(t - l.beat * kBeat, 0.12, std::max(0.0, l.len * kBeat - 0.12), 0.6));
        }
        glideFreq += (target - glideFreq) * 0.0012; // portamento ~20 ms
        const double vib = 1 + 0.004 * std::sin(kTwoPi * 5.2 * t) * std::min(1.0, t / 1.0);
        const double x = 0.6 * a.run(glideFreq * vib) + 0.4 * b.run(glideFreq * vib * 1.003);
        lp.run(x, 900 + 1600 * env, 0.8);
        m[i] = float(lp.lp * env);
    }
    Stereo s(n);
    s.addMono(m, 0, 0.8, -0.1);
    // Pad chord behind: D3 A3 F4, very soft.
    for (double midi : {50.0, 57.0, 65.0}) {
        std::vector<float> p(n);
        Saw o;
        Svf f;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            f.run(o.run(mtof(midi)), 500, 0.7);
            p[i] = float(f.lp * arEnv(t, 1.2, seconds - 3.2, 2.0));
        }
        s.addMono(p, 0, 0.12, midi == 57 ? 0.5 : -0.4);
    }
    s = withPingPong(s, kBeat * 0.5, 0.3, 0.2, 0.0);
    return finishPhrase(s, seconds, 0.85, 0.4, -5.0);
}

Stereo musicMarimba() {
    const double seconds = 2 * kBar;
    Stereo s(frames(seconds));
    const Note pat[] = {{0, 62, 1.0},    {0.5, 69, 0.6}, {1, 65, 0.8}, {1.75, 69, 0.6}, {2.5, 72, 0.7},
                        {3, 69, 0.7},    {3.5, 65, 0.6}, {4, 60, 0.9}, {4.5, 67, 0.6},  {5, 64, 0.8},
                        {5.75, 67, 0.6}, {6.5, 69, 0.8}, {7, 72, 0.6}, {7.5, 74, 0.7}};
    int k = 0;
    for (const Note& n : pat) {
        const double at = n.beat * kBeat;
        std::vector<float> b = marimba(mtof(n.midi), std::min(1.5, seconds - at), 0.35, uint64_t(600 + k));
        s.addMono(b, frames(at), 0.6 * n.gain, ((k++ % 3) - 1) * 0.45);
        // Octave below on the downbeats.
        if (std::fmod(n.beat, 4.0) == 0) {
            std::vector<float> lo = marimba(mtof(n.midi - 12), std::min(2.0, seconds - at), 0.5, uint64_t(650 + k));
            s.addMono(lo, frames(at), 0.45, 0.0);
        }
    }
    return finishPhrase(s, seconds, 0.6, 0.25, -5.0);
}

Stereo musicMusicBox() {
    const double seconds = 3 * kBar;
    Stereo s(frames(seconds));
    const Note tune[] = {{0, 86, 0.9}, {0.5, 81, 0.6}, {1, 84, 0.8}, {1.5, 81, 0.6}, {2, 77, 0.8},
                         {3, 79, 0.7}, {3.5, 81, 0.7}, {4, 84, 0.9}, {4.5, 86, 0.7}, {5, 88, 0.8},
                         {6, 86, 0.8}, {6.5, 84, 0.6}, {7, 81, 0.7}, {8, 74, 0.9}};
    int k = 0;
    for (const Note& n : tune) {
        const double at = n.beat * kBeat;
        // Bright short pluck plus a bell partial: a music box / kalimba tine.
        std::vector<float> p = pluck(mtof(n.midi), seconds - at, 0.8, 1.4, uint64_t(700 + k));
        std::vector<float> b = bell(mtof(n.midi), seconds - at, 0.6, 0.4);
        const double pan = std::sin(k * 1.7) * 0.5;
        s.addMono(p, frames(at), 0.45 * n.gain, pan);
        s.addMono(b, frames(at), 0.25 * n.gain, -pan);
        ++k;
    }
    s = withPingPong(s, kBeat * 0.75, 0.35, 0.25, 0.0);
    return finishPhrase(s, seconds, 0.8, 0.35, -5.0);
}

Stereo musicBassPulse() {
    const double seconds = 2 * kBar;
    Stereo s(frames(seconds));
    const Note line[] = {{0, 38, 1.0}, {1, 38, 0.7},   {1.5, 41, 0.8}, {2, 43, 0.9}, {3, 45, 0.8},  {4, 36, 1.0},
                         {5, 36, 0.7}, {5.5, 40, 0.8}, {6, 43, 0.9},   {7, 45, 0.8}, {7.5, 48, 0.6}};
    int k = 0;
    for (const Note& n : line) {
        const double at = n.beat * kBeat;
        const double len = 0.45;
        std::vector<float> m(frames(std::min(len + 0.3, seconds - at)));
        Saw o;
        Svf f;
        for (size_t i = 0; i < m.size(); ++i) {
            const double t = double(i) / kRate;
            const double e = arEnv(t, 0.006, len - 0.1, 0.25);
            f.run(o.run(mtof(n.midi)), 180 + 1400 * std::exp(-t / 0.08), 1.2);
            m[i] = float(f.lp * e + 0.5 * std::sin(kTwoPi * mtof(n.midi) * t) * e);
        }
        s.addMono(m, frames(at), 0.7 * n.gain, 0.0);
        // A high pluck answering on the off-beats.
        if (k % 2 == 1) {
            std::vector<float> p = pluck(mtof(n.midi + 36), seconds - at, 0.5, 1.0, uint64_t(800 + k));
            s.addMono(p, frames(at + kBeat / 2), 0.18, k % 4 == 1 ? 0.6 : -0.6);
        }
        ++k;
    }
    return finishPhrase(s, seconds, 0.5, 0.15, -5.0);
}

// ======================================================================
// Speech: what espeak-ng says, and how the recordings are finished.
// ======================================================================

struct Utterance {
    std::string id; // file stem of the raw recording
    std::string voice;
    int speed, pitch;
    std::string text;
};

const std::vector<Utterance>& utterances() {
    static const std::vector<Utterance> list = [] {
        std::vector<Utterance> u = {
            {"voice_listen", "en+f3", 130, 60, "listen"},
            {"voice_circuit", "en+m3", 140, 45, "the circuit is singing"},
            {"voice_hallo", "de+f2", 140, 55, "Hallo!"},
            {"voice_points", "en+f4", 145, 55, "can you hear the little lights?"},
            {"voice_bonjour", "fr+m4", 140, 50, "bonjour, petit circuit"},
            {"voice_follow", "en+m7", 130, 40, "follow the red light"},
        };
        const std::map<std::string, std::vector<std::string>> counts = {
            {"en", {"one", "two", "three", "four"}},   {"de", {"eins", "zwei", "drei", "vier"}},
            {"fr", {"un", "deux", "trois", "quatre"}}, {"es", {"uno", "dos", "tres", "cuatro"}},
            {"it", {"uno", "due", "tre", "quattro"}},
        };
        for (const auto& [lang, words] : counts)
            for (size_t i = 0; i < words.size(); ++i)
                u.push_back({"count_" + lang + "_" + std::to_string(i + 1), lang, 150, 50, words[i]});
        const char* digits[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        for (int d = 0; d < 10; ++d) u.push_back({"digit_" + std::to_string(d), "en", 150, 50, digits[d]});
        return u;
    }();
    return list;
}

// Reads an espeak-ng recording (22050 Hz mono) and brings it to 44100 Hz.
std::vector<float> readSpeech(const std::string& dir, const std::string& id) {
    const std::string path = dir + "/" + id + ".wav";
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) fail("cannot read " + path + " (run tools/make_library.sh)");
    std::vector<float> in(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, in.data(), info.frames);
    sf_close(f);
    std::vector<float> mono(size_t(info.frames));
    for (size_t i = 0; i < mono.size(); ++i) {
        double acc = 0;
        for (int c = 0; c < info.channels; ++c) acc += in[i * size_t(info.channels) + size_t(c)];
        mono[i] = float(acc / info.channels);
    }
    if (info.samplerate == 44100) return mono;
    const double ratio = 44100.0 / info.samplerate;
    std::vector<float> out(size_t(double(mono.size()) * ratio) + 64);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_error_t err = soxr_oneshot(info.samplerate, 44100, 1, mono.data(), mono.size(), nullptr, out.data(),
                                          out.size(), &done, &io, &q, nullptr);
    if (err) fail(std::string("resampling failed: ") + err);
    out.resize(done);
    return out;
}

// Cuts silence around a word (keeping a breath of lead-in), removes rumble
// and DC, and rounds both ends.
std::vector<float> cleanSpeech(std::vector<float> m) {
    Svf hp;
    for (float& x : m) {
        hp.run(x, 75, 0.7);
        x = float(hp.hp);
    }
    double peak = 0;
    for (float x : m) peak = std::max(peak, double(std::fabs(x)));
    const double gate = peak * dbToGain(-42);
    size_t first = 0, last = m.size();
    while (first < m.size() && std::fabs(m[first]) < gate) ++first;
    while (last > first && std::fabs(m[last - 1]) < gate) --last;
    first = first > frames(0.015) ? first - frames(0.015) : 0;
    last = std::min(m.size(), last + frames(0.04));
    std::vector<float> out(m.begin() + long(first), m.begin() + long(last));
    const size_t fi = std::min(out.size(), frames(0.005)), fo = std::min(out.size(), frames(0.03));
    for (size_t i = 0; i < fi; ++i) out[i] *= float(double(i) / double(fi));
    for (size_t i = 0; i < fo; ++i) out[out.size() - 1 - i] *= float(double(i) / double(fo));
    return out;
}

Stereo voicePhrase(const std::string& dir, const std::string& id) {
    Stereo s;
    s.addMono(cleanSpeech(readSpeech(dir, id)), 0, 1.0, 0.0);
    // A small hall and a faint echo: the voice sits in the same space as
    // the pads instead of on top of them.
    s = withPingPong(s, 0.3, 0.25, 0.14, 0.6);
    s = withReverb(s, 0.6, 0.8, 0.45, 0.22);
    trimTail(s, 0.05, -58);
    fadeEdges(s, 0.0, 0.15);
    normalise(s, -4.0);
    return s;
}

// Counting on the beat: each word's onset lands on a quarter note at 100 BPM.
Stereo countingBar(const std::string& dir, const std::string& lang) {
    Stereo s;
    for (int i = 1; i <= 4; ++i) {
        std::vector<float> w = cleanSpeech(readSpeech(dir, "count_" + lang + "_" + std::to_string(i)));
        double peak = 0;
        for (float x : w) peak = std::max(peak, double(std::fabs(x)));
        // Place the word so its leading breath (15 ms) ends on the beat.
        const double at = (i - 1) * kBeat + 0.02;
        s.addMono(w, frames(at) - frames(0.015), 0.8 / peak, 0.0);
    }
    s = withReverb(s, 0.4, 0.5, 0.5, 0.12);
    trimTail(s, 0.05);
    fadeEdges(s, 0.0, 0.08);
    normalise(s, -4.0);
    return s;
}

Stereo digit(const std::string& dir, int d) {
    Stereo s;
    s.addMono(cleanSpeech(readSpeech(dir, "digit_" + std::to_string(d))), 0, 1.0, 0.0);
    s = withReverb(s, 0.25, 0.4, 0.5, 0.08);
    trimTail(s, 0.03);
    fadeEdges(s, 0.0, 0.05);
    normalise(s, -4.0);
    return s;
}

// ======================================================================

// Empties a bank folder of its files (the library holds only what this
// program writes) and makes sure it exists.
std::string freshBank(const std::string& root, const std::string& bank) {
    const fs::path p = fs::path(root) / bank;
    fs::create_directories(p);
    for (const auto& e : fs::directory_iterator(p))
        if (e.is_regular_file()) fs::remove(e.path());
    return p.string() + "/";
}

void seamReport(const std::string& name, const Stereo& s) {
    // The loop join should look like any other step in the signal.
    double seam = std::max(std::fabs(s.l.front() - s.l.back()), std::fabs(s.r.front() - s.r.back()));
    double typical = 0;
    for (size_t i = 1; i < s.size(); ++i) typical = std::max(typical, double(std::fabs(s.l[i] - s.l[i - 1])));
    std::printf("  loop join %s: step %.5f, largest step inside %.5f\n", name.c_str(), seam, typical);
    if (seam > typical) fail("loop " + name + " does not join cleanly");
}

} // namespace

int main(int argc, char** argv) {
    std::string speechDir, out = "library/Sounds";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--speech-list") {
            for (const Utterance& u : utterances())
                std::printf("%s|%s|%d|%d|%s\n", u.id.c_str(), u.voice.c_str(), u.speed, u.pitch, u.text.c_str());
            return 0;
        }
        if (a == "--speech-dir" && i + 1 < argc)
            speechDir = argv[++i];
        else if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else
            fail("usage: gen_library [--speech-list] [--speech-dir DIR] [--out DIR]");
    }

    {
        const std::string d = freshBank(out, "BankAtmo");
        struct {
            const char* name;
            Format fmt;
            std::function<Stereo()> make;
        } pads[] = {
            {"DeepDrift", Format::Ogg, atmoDeepDrift},
            {"GlassBloom", Format::Ogg, atmoGlassBloom},
            {"Tidewater", Format::Ogg, atmoTidewater},
            {"NightCircuit", Format::Ogg, atmoNightCircuit},
        };
        for (auto& p : pads) {
            Stereo s = p.make();
            normalise(s, -6.0);
            seamReport(p.name, s);
            write(d + p.name, p.fmt, s, false, 0.6);
        }
    }
    {
        const std::string d = freshBank(out, "BankRhytm");
        write(d + "Kick", Format::Wav16, oneShot(kick(), 0.3), true);
        write(d + "Snare", Format::Wav16, oneShot(snare(), 0.5), true);
        write(d + "Clap", Format::Wav16, oneShot(clap(1.0, 77), 0.6), true);
        write(d + "HatOpen", Format::Wav16, oneShot(hat(0.25, 1.0, 78), 0.4), true);
        write(d + "Beat100", Format::Wav16, beatBasic());
        write(d + "Halftime100", Format::Wav16, beatHalftime());
        // Two loops as FLAC: the same sound at half the size.
        write(d + "Shuffle100", Format::Flac16, beatShuffle());
        write(d + "TomFill100", Format::Flac16, beatTomFill());
    }
    {
        const std::string d = freshBank(out, "BankMusic");
        write(d + "PluckArp", Format::Mp3, musicPluckArp(), false, 0.45);
        write(d + "BellMelody", Format::Mp3, musicBellMelody(), false, 0.45);
        write(d + "SoftLead", Format::Mp3, musicSoftLead(), false, 0.45);
        write(d + "Marimba", Format::Mp3, musicMarimba(), false, 0.45);
        write(d + "MusicBox", Format::Mp3, musicMusicBox(), false, 0.45);
        write(d + "BassPulse", Format::Mp3, musicBassPulse(), false, 0.45);
    }
    if (speechDir.empty()) {
        std::printf("no --speech-dir: BankVoice, BankCounter and BankNumbers left unchanged\n");
        return 0;
    }
    {
        const std::string d = freshBank(out, "BankVoice");
        const std::pair<const char*, const char*> phrases[] = {
            {"voice_listen", "Listen"},       {"voice_circuit", "CircuitSinging"}, {"voice_hallo", "Hallo"},
            {"voice_points", "LittleLights"}, {"voice_bonjour", "BonjourCircuit"}, {"voice_follow", "FollowTheRed"},
        };
        for (const auto& [id, name] : phrases) write(d + name, Format::Aiff16, voicePhrase(speechDir, id), true);
    }
    {
        const std::string d = freshBank(out, "BankCounter");
        const std::pair<const char*, const char*> langs[] = {
            {"en", "CountEnglish"}, {"de", "CountGerman"},  {"fr", "CountFrench"},
            {"es", "CountSpanish"}, {"it", "CountItalian"},
        };
        for (const auto& [lang, name] : langs) write(d + name, Format::Flac16, countingBar(speechDir, lang), true);
    }
    {
        const std::string d = freshBank(out, "BankNumbers");
        for (int i = 0; i < 10; ++i) write(d + std::to_string(i), Format::Wav16, digit(speechDir, i), true);
    }
    return 0;
}

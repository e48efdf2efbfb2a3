// Synthesises Sonoquill's built-in sounds. Run from the repository root:
//
//     gen_sounds [output-folder]          (default: resources/sounds)
//
// beep03.wav           soft warning blip when the cursor is pushed away
// beep01.wav           short bright beep
// einzelton.mp3        one marimba/bell tone with a natural decay
// start_quendalor.mp3  the start jingle: a rising D-minor arpeggio over a pad
//
// All 44100 Hz stereo, peaks near -6 dBFS, smooth attacks and releases.

#include "synth.h"

#include <filesystem>
#include <string>

using namespace synth;

namespace {

// A little tone that glides down a fourth: unmistakably "no", but soft.
Stereo warningBlip() {
    const double len = 0.12;
    Stereo s(frames(len));
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kRate;
        const double f = 587.33 * std::pow(440.0 / 587.33, std::min(1.0, t / 0.09));
        phase += kTwoPi * f / kRate;
        const double e = arEnv(t, 0.008, 0.04, len - 0.048);
        const double v = std::sin(phase) + 0.18 * std::sin(2 * phase) + 0.05 * std::sin(3 * phase);
        s.l[i] = s.r[i] = float(e * v);
    }
    s = withReverb(s, 0.0, 0.3, 0.6, 0.12, 0.6);
    normalise(s, -7.0);
    fadeEdges(s, 0.0, 0.006);
    return s;
}

// A clear high beep: fundamental plus a little octave and twelfth for edge.
Stereo brightBeep() {
    const double len = 0.15;
    Stereo s(frames(len));
    const double f = 1174.66; // D6
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kRate;
        const double e = arEnv(t, 0.004, 0.09, len - 0.094);
        const double ph = kTwoPi * f * t;
        const double v = std::sin(ph) + 0.3 * std::sin(2 * ph) + 0.12 * std::sin(3 * ph);
        s.l[i] = s.r[i] = float(e * v);
    }
    normalise(s, -6.0);
    return s;
}

// One struck bar on D5, with a soft room around it.
Stereo singleTone() {
    const double f = mtof(74); // D5
    std::vector<float> bar = marimba(f, 1.1, 0.32, 11);
    std::vector<float> shine = bell(f * 2, 1.1, 0.35, 0.6);
    Stereo s(frames(1.1));
    s.addMono(bar, 0, 1.0, -0.08);
    s.addMono(shine, 0, 0.18, 0.15);
    s = withReverb(s, 0.0, 0.55, 0.5, 0.22);
    fadeEdges(s, 0.0, 0.12);
    normalise(s, -6.0);
    return s;
}

// The start jingle: bells climbing D A D E F A over a swelling Dm9 pad,
// walking from left to right, closing on a quiet high D.
Stereo startJingle() {
    const double len = 2.8;
    Stereo s(frames(len));

    // Pad: detuned saws through a lowpass that opens as the arpeggio climbs.
    const double chord[] = {50, 57, 60, 64, 65}; // D3 A3 C4 E4 F4
    for (int v = 0; v < 5; ++v) {
        for (int d = 0; d < 2; ++d) {
            Saw osc;
            osc.phase = 0.37 * v + 0.5 * d;
            Svf lp;
            const double f = mtof(chord[v]) * (d ? 1.004 : 0.996);
            const double pan = (d ? 0.5 : -0.5) * (0.4 + 0.15 * v);
            std::vector<float> m(s.size());
            for (size_t i = 0; i < m.size(); ++i) {
                const double t = double(i) / kRate;
                const double cutoff = 300 + 1500 * std::sin(kPi * std::min(1.0, t / 2.2));
                lp.run(osc.run(f), cutoff, 0.8);
                m[i] = float(lp.lp * arEnv(t, 0.9, 0.6, 1.25));
            }
            s.addMono(m, 0, 0.05, pan);
        }
    }

    // Bells, every 130 ms.
    const double notes[] = {62, 69, 74, 76, 77, 81};
    for (int k = 0; k < 6; ++k) {
        const double at = 0.05 + 0.13 * k;
        std::vector<float> b = bell(mtof(notes[k]), len - at, 0.7, 0.75);
        s.addMono(b, frames(at), 0.30, -0.7 + 0.28 * k);
    }
    // Closing note, high and quiet, centred.
    std::vector<float> last = bell(mtof(86), len - 1.0, 0.9, 0.6);
    s.addMono(last, frames(1.0), 0.16, 0.0);

    s = withReverb(s, 0.0, 0.82, 0.35, 0.35);
    s = withPingPong(s, 0.26, 0.35, 0.18, 0.0);
    fadeEdges(s, 0.004, 0.6);
    normalise(s, -6.0);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "resources/sounds";
    std::filesystem::create_directories(dir);
    write(dir + "/beep03", Format::Wav16, warningBlip());
    write(dir + "/beep01", Format::Wav16, brightBeep());
    write(dir + "/einzelton", Format::Mp3, singleTone(), false, 0.2);
    write(dir + "/start_quendalor", Format::Mp3, startJingle(), false, 0.2);
    return 0;
}

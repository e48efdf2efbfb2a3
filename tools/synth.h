// Small synthesis kit shared by gen_sounds and gen_library: a deterministic
// random source, oscillators, filters, a stereo reverb, envelopes and the
// file writer. Everything here is plain, single-threaded and reproducible:
// the same build writes the same samples every time.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace synth {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

inline size_t frames(double seconds) { return size_t(std::llround(seconds * kRate)); }

// Equal temperament, A4 = 440 Hz, MIDI note numbers (D4 = 62).
inline double mtof(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }
inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// xorshift64*: std:: distributions differ between standard libraries, this
// does not.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1Dull;
    }
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double bipolar() { return 2.0 * uniform() - 1.0; }
    int below(int n) { return int(next() % uint64_t(n)); }

private:
    uint64_t s_;
};

// ------------------------------------------------------------------ buffers

struct Stereo {
    std::vector<float> l, r;
    Stereo() = default;
    explicit Stereo(size_t n) : l(n, 0.0f), r(n, 0.0f) {}
    size_t size() const { return l.size(); }
    void resize(size_t n) {
        l.resize(n, 0.0f);
        r.resize(n, 0.0f);
    }
    // Adds a mono signal at a pan position (-1 left .. +1 right, equal power).
    void addMono(const std::vector<float>& m, size_t at, double gain, double pan) {
        const double a = (pan + 1.0) * 0.25 * kPi;
        const float gl = float(gain * std::cos(a)), gr = float(gain * std::sin(a));
        if (at + m.size() > size()) resize(at + m.size());
        for (size_t i = 0; i < m.size(); ++i) {
            l[at + i] += gl * m[i];
            r[at + i] += gr * m[i];
        }
    }
    void add(const Stereo& s, size_t at, double gain) {
        if (at + s.size() > size()) resize(at + s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            l[at + i] += float(gain * s.l[i]);
            r[at + i] += float(gain * s.r[i]);
        }
    }
};

inline double peakOf(const Stereo& s) {
    double p = 0;
    for (size_t i = 0; i < s.size(); ++i) p = std::max({p, double(std::fabs(s.l[i])), double(std::fabs(s.r[i]))});
    return p;
}

inline double rmsOf(const Stereo& s) {
    double acc = 0;
    for (size_t i = 0; i < s.size(); ++i) acc += double(s.l[i]) * s.l[i] + double(s.r[i]) * s.r[i];
    return s.size() ? std::sqrt(acc / (2.0 * s.size())) : 0.0;
}

inline void scale(Stereo& s, double g) {
    for (size_t i = 0; i < s.size(); ++i) {
        s.l[i] = float(s.l[i] * g);
        s.r[i] = float(s.r[i] * g);
    }
}

inline void normalise(Stereo& s, double peakDb) {
    const double p = peakOf(s);
    if (p > 0) scale(s, dbToGain(peakDb) / p);
}

// Raised-cosine fades at both ends: no file starts or stops with a step.
inline void fadeEdges(Stereo& s, double inSeconds, double outSeconds) {
    const size_t n = s.size();
    const size_t fi = std::min(n, frames(inSeconds)), fo = std::min(n, frames(outSeconds));
    for (size_t i = 0; i < fi; ++i) {
        const float g = float(0.5 - 0.5 * std::cos(kPi * double(i) / double(fi)));
        s.l[i] *= g;
        s.r[i] *= g;
    }
    for (size_t i = 0; i < fo; ++i) {
        const float g = float(0.5 - 0.5 * std::cos(kPi * double(i) / double(fo)));
        s.l[n - 1 - i] *= g;
        s.r[n - 1 - i] *= g;
    }
}

// Fades the end of a one-shot so a decay cut short never ends in a step.
inline void taper(std::vector<float>& m, double seconds) {
    const size_t n = std::min(m.size(), frames(seconds));
    for (size_t i = 0; i < n; ++i) m[m.size() - 1 - i] *= float(0.5 - 0.5 * std::cos(kPi * double(i) / double(n)));
}

// Drops the trailing part that stays below floorDb (relative to full
// scale), keeping a short pad.
inline void trimTail(Stereo& s, double padSeconds, double floorDb = -70) {
    const double floor = dbToGain(floorDb);
    size_t last = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s.l[i]) > floor || std::fabs(s.r[i]) > floor) last = i;
    s.resize(std::min(s.size(), last + frames(padSeconds)));
}

// ------------------------------------------------------------------ envelopes

// Attack (raised cosine) then exponential decay with time constant tau.
inline double pluckEnv(double t, double attack, double tau) {
    if (t < 0) return 0;
    const double a = t < attack ? 0.5 - 0.5 * std::cos(kPi * t / attack) : 1.0;
    return a * std::exp(-std::max(0.0, t - attack) / tau);
}

// Attack / hold / release, all smooth.
inline double arEnv(double t, double attack, double hold, double release) {
    if (t < 0) return 0;
    if (t < attack) return 0.5 - 0.5 * std::cos(kPi * t / attack);
    t -= attack;
    if (t < hold) return 1;
    t -= hold;
    if (t < release) return 0.5 + 0.5 * std::cos(kPi * t / release);
    return 0;
}

// ------------------------------------------------------------------ filters

// Zavalishin's state-variable filter (trapezoidal): stable under fast cutoff
// modulation, which the pads rely on.
struct Svf {
    double ic1 = 0, ic2 = 0;
    double lp = 0, bp = 0, hp = 0;
    void run(double x, double cutoff, double q) {
        cutoff = std::clamp(cutoff, 10.0, kRate * 0.45);
        const double g = std::tan(kPi * cutoff / kRate);
        const double k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1, a3 = g * a2;
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        lp = v2;
        bp = v1;
        hp = x - k * v1 - v2;
    }
};

// One-pole lowpass, for damping inside delay loops.
struct OnePole {
    double z = 0;
    double run(double x, double coeff) { return z = x + coeff * (z - x); }
};

// ------------------------------------------------------------------ oscillators

// Band-limited sawtooth (polyBLEP). Phase in cycles.
inline double polyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

struct Saw {
    double phase = 0;
    double run(double freq) {
        const double dt = freq / kRate;
        const double v = 2.0 * phase - 1.0 - polyBlep(phase, dt);
        phase += dt;
        phase -= std::floor(phase);
        return v;
    }
};

// ------------------------------------------------------------------ instruments

// A soft bell: nearly harmonic partials with a touch of stretch, the upper
// ones dying sooner, and a pair of slightly detuned fundamentals that beat
// slowly so the tone shimmers instead of standing still.
inline std::vector<float> bell(double freq, double seconds, double tau, double brightness = 1.0) {
    static const double ratio[] = {1.0, 2.0, 3.01, 4.2, 5.43, 6.8};
    static const double amp[] = {1.0, 0.45, 0.22, 0.12, 0.06, 0.03};
    static const double decay[] = {1.0, 0.55, 0.4, 0.28, 0.2, 0.14};
    std::vector<float> out(frames(seconds));
    for (int p = 0; p < 6; ++p) {
        const double f = freq * ratio[p];
        if (f > 16000) break;
        const double a = amp[p] * std::pow(brightness, p);
        const double w = kTwoPi * f / kRate, w2 = kTwoPi * f * 1.0013 / kRate;
        for (size_t i = 0; i < out.size(); ++i) {
            const double t = double(i) / kRate;
            const double e = pluckEnv(t, 0.002, tau * decay[p]);
            const double v =
                p == 0 ? 0.6 * std::sin(w * double(i)) + 0.4 * std::sin(w2 * double(i)) : std::sin(w * double(i));
            out[i] += float(a * e * v);
        }
    }
    return out;
}

// Marimba bar: the tuned bar's partials sit near 1 : 3.93 : 9.2, the upper
// ones are short; a brief lowpassed noise gives the mallet's contact.
inline std::vector<float> marimba(double freq, double seconds, double tau, uint64_t seed) {
    static const double ratio[] = {1.0, 3.93, 9.2};
    static const double amp[] = {1.0, 0.32, 0.07};
    static const double decay[] = {1.0, 0.3, 0.1};
    std::vector<float> out(frames(seconds));
    for (int p = 0; p < 3; ++p) {
        const double f = freq * ratio[p];
        if (f > 18000) break;
        const double w = kTwoPi * f / kRate;
        for (size_t i = 0; i < out.size(); ++i) {
            const double t = double(i) / kRate;
            out[i] += float(amp[p] * pluckEnv(t, 0.0015, tau * decay[p]) * std::sin(w * double(i)));
        }
    }
    Rng rng(seed);
    Svf lp;
    const size_t clickLen = frames(0.006);
    for (size_t i = 0; i < clickLen && i < out.size(); ++i) {
        lp.run(rng.bipolar(), 2500, 0.7);
        const double e = 1.0 - double(i) / double(clickLen);
        out[i] += float(0.25 * e * e * lp.lp);
    }
    return out;
}

// Plucked string (Karplus-Strong) with a fractional delay so every pitch is
// in tune; `brightness` shapes the excitation and the loop's damping.
inline std::vector<float> pluck(double freq, double seconds, double brightness, double sustain, uint64_t seed) {
    std::vector<float> out(frames(seconds));
    // The two-tap loop filter delays by `damp` samples; the line is that
    // much shorter so the pitch stays true.
    const double damp = 0.5 - 0.45 * brightness;
    const double period = kRate / freq - damp;
    const size_t len = size_t(period) + 2;
    std::vector<double> line(len * 2, 0.0);
    Rng rng(seed);
    Svf ex;
    for (size_t i = 0; i < len; ++i) {
        ex.run(rng.bipolar(), 800 + 7000 * brightness, 0.6);
        line[i] = ex.lp;
    }
    // Remove the excitation's DC so the string does not start with an offset.
    double mean = 0;
    for (size_t i = 0; i < len; ++i) mean += line[i];
    mean /= double(len);
    for (size_t i = 0; i < len; ++i) line[i] -= mean;

    std::vector<double> hist(out.size() + len + 4, 0.0);
    for (size_t i = 0; i < len; ++i) hist[i] = line[i];
    const double loss = std::pow(0.001, 1.0 / (sustain * freq)); // -60 dB after `sustain` s
    double prev = 0;
    for (size_t n = len; n < hist.size(); ++n) {
        const double pos = double(n) - period;
        const size_t i0 = size_t(pos);
        const double fr = pos - double(i0);
        const double d = hist[i0] * (1 - fr) + hist[i0 + 1] * fr;
        const double y = loss * ((1 - damp) * d + damp * prev);
        prev = d;
        hist[n] = y;
    }
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        out[i] = float(hist[i] * (t < 0.002 ? t / 0.002 : 1.0));
    }
    return out;
}

// ------------------------------------------------------------------ reverb

// A Schroeder-Moorer reverb in the Freeverb layout: eight damped combs and
// four allpasses per side, the right side's delays a little longer for width.
class Reverb {
public:
    Reverb(double roomSize, double damping, double width = 1.0) : width_(width) {
        static const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        static const int alls[4] = {556, 441, 341, 225};
        const int spread = 23;
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < 8; ++i) comb_[c][i].buf.assign(size_t(combs[i] + c * spread), 0.0f);
            for (int i = 0; i < 4; ++i) all_[c][i].buf.assign(size_t(alls[i] + c * spread), 0.0f);
        }
        feedback_ = 0.7 + 0.28 * roomSize;
        damp_ = 0.4 * damping;
    }

    // Returns only the wet signal.
    Stereo process(const Stereo& in) {
        Stereo out(in.size());
        for (size_t n = 0; n < in.size(); ++n) {
            const double x = (in.l[n] + in.r[n]) * 0.015;
            double w[2];
            for (int c = 0; c < 2; ++c) {
                double acc = 0;
                for (auto& cb : comb_[c]) {
                    float& slot = cb.buf[cb.pos];
                    const double y = slot;
                    cb.store = y * (1.0 - damp_) + cb.store * damp_;
                    slot = float(x + cb.store * feedback_);
                    if (++cb.pos == cb.buf.size()) cb.pos = 0;
                    acc += y;
                }
                for (auto& ap : all_[c]) {
                    float& slot = ap.buf[ap.pos];
                    const double b = slot;
                    slot = float(acc + b * 0.5);
                    acc = b - acc;
                    if (++ap.pos == ap.buf.size()) ap.pos = 0;
                }
                w[c] = acc;
            }
            const double w1 = 0.5 * (1 + width_), w2 = 0.5 * (1 - width_);
            out.l[n] = float(w[0] * w1 + w[1] * w2);
            out.r[n] = float(w[1] * w1 + w[0] * w2);
        }
        return out;
    }

private:
    struct Line {
        std::vector<float> buf;
        size_t pos = 0;
        double store = 0;
    };
    std::array<std::array<Line, 8>, 2> comb_;
    std::array<std::array<Line, 4>, 2> all_;
    double feedback_, damp_, width_;
};

// dry + wet mix, tail included (the buffer grows by tailSeconds).
inline Stereo withReverb(Stereo dry, double tailSeconds, double room, double damp, double wet, double width = 1.0) {
    dry.resize(dry.size() + frames(tailSeconds));
    Reverb rv(room, damp, width);
    Stereo w = rv.process(dry);
    for (size_t i = 0; i < dry.size(); ++i) {
        dry.l[i] += float(wet * w.l[i]);
        dry.r[i] += float(wet * w.r[i]);
    }
    return dry;
}

// Stereo echo: a feedback delay that bounces left/right, lowpassed.
inline Stereo withPingPong(Stereo s, double delaySeconds, double feedback, double mixLevel, double tailSeconds) {
    s.resize(s.size() + frames(tailSeconds));
    const size_t d = frames(delaySeconds);
    std::vector<float> bl(d, 0.0f), br(d, 0.0f);
    OnePole fl, fr;
    size_t pos = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double el = bl[pos], er = br[pos];
        const double in = 0.5 * (s.l[i] + s.r[i]);
        bl[pos] = float(fl.run(in + er * feedback, 0.35));
        br[pos] = float(fr.run(el * feedback, 0.35));
        if (++pos == d) pos = 0;
        s.l[i] += float(mixLevel * el);
        s.r[i] += float(mixLevel * er);
    }
    return s;
}

// ------------------------------------------------------------------ file output

// libsndfile gives every Ogg stream a random serial number; to make reruns
// byte-identical we set a fixed one afterwards and recompute each page's CRC.
inline uint32_t oggCrc(const unsigned char* data, size_t len) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
            table[i] = r;
        }
        ready = true;
    }
    uint32_t crc = 0;
    for (size_t i = 0; i < len; ++i) crc = (crc << 8) ^ table[((crc >> 24) & 0xFF) ^ data[i]];
    return crc;
}

inline bool fixOggSerial(const std::string& path, uint32_t serial) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<unsigned char> d;
    unsigned char tmp[65536];
    size_t n;
    while ((n = std::fread(tmp, 1, sizeof tmp, f)) > 0) d.insert(d.end(), tmp, tmp + n);
    std::fclose(f);
    size_t pos = 0;
    while (pos + 27 <= d.size()) {
        if (d[pos] != 'O' || d[pos + 1] != 'g' || d[pos + 2] != 'g' || d[pos + 3] != 'S') return false;
        const size_t segs = d[pos + 26];
        if (pos + 27 + segs > d.size()) return false;
        size_t body = 0;
        for (size_t i = 0; i < segs; ++i) body += d[pos + 27 + i];
        const size_t len = 27 + segs + body;
        if (pos + len > d.size()) return false;
        for (int i = 0; i < 4; ++i) {
            d[pos + 14 + i] = (serial >> (8 * i)) & 0xFF;
            d[pos + 22 + i] = 0;
        }
        const uint32_t crc = oggCrc(&d[pos], len);
        for (int i = 0; i < 4; ++i) d[pos + 22 + i] = (crc >> (8 * i)) & 0xFF;
        pos += len;
    }
    f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(d.data(), 1, d.size(), f) == d.size();
    return std::fclose(f) == 0 && ok;
}

enum class Format { Wav16, Aiff16, Flac16, Mp3, Ogg };

inline const char* extensionOf(Format f) {
    switch (f) {
    case Format::Wav16: return ".wav";
    case Format::Aiff16: return ".aiff";
    case Format::Flac16: return ".flac";
    case Format::Mp3: return ".mp3";
    case Format::Ogg: return ".ogg";
    }
    return "";
}

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "error: %s\n", what.c_str());
    std::exit(1);
}

// Reads a file back and checks rate, channels and length: the MPEG and
// Vorbis writers are new enough in libsndfile that we want proof, not hope.
inline void verify(const std::string& path, int channels, size_t expectFrames) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) fail("cannot read back " + path + ": " + sf_strerror(nullptr));
    std::vector<float> buf(4096 * size_t(info.channels));
    size_t got = 0;
    sf_count_t k;
    while ((k = sf_readf_float(f, buf.data(), 4096)) > 0) got += size_t(k);
    sf_close(f);
    if (info.samplerate != 44100 || info.channels != channels)
        fail(path + ": read back with wrong rate or channel count");
    // Lossy decoders may round the length to a frame; a few ms is fine.
    const size_t slack = frames(0.03);
    if (got + slack < expectFrames || got > expectFrames + slack)
        fail(path + ": read back " + std::to_string(got) + " frames, wrote " + std::to_string(expectFrames));
}

// Writes a buffer (mono when `mono`, the average of both sides) and prints
// its vital numbers so a rerun shows at a glance that levels are sane.
inline void write(const std::string& pathNoExt, Format fmt, const Stereo& s, bool mono = false,
                  double lossyQuality = 0.4) {
    const std::string path = pathNoExt + extensionOf(fmt);
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = mono ? 1 : 2;
    switch (fmt) {
    case Format::Wav16: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
    case Format::Aiff16: info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16; break;
    case Format::Flac16: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
    case Format::Mp3: info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III; break;
    case Format::Ogg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
    }
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) fail("cannot write " + path + ": " + sf_strerror(nullptr));
    if (fmt == Format::Mp3) {
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    if (fmt == Format::Mp3 || fmt == Format::Ogg) {
        // 0 = best quality, 1 = smallest file.
        double level = lossyQuality;
        sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    // Dither-free conversion; we clip ourselves so libsndfile never wraps.
    std::vector<float> inter(s.size() * size_t(info.channels));
    for (size_t i = 0; i < s.size(); ++i) {
        const float l = std::clamp(s.l[i], -1.0f, 1.0f), r = std::clamp(s.r[i], -1.0f, 1.0f);
        if (mono)
            inter[i] = 0.5f * (l + r);
        else {
            inter[2 * i] = l;
            inter[2 * i + 1] = r;
        }
    }
    if (sf_writef_float(f, inter.data(), sf_count_t(s.size())) != sf_count_t(s.size())) fail("short write on " + path);
    sf_close(f);
    if (fmt == Format::Ogg && !fixOggSerial(path, 0x5051u)) fail("cannot fix the Ogg serial of " + path);
    verify(path, info.channels, s.size());

    const double peak = peakOf(s), rms = rmsOf(s);
    std::printf("%-46s %6.2f s  peak %6.1f dBFS  rms %6.1f dBFS  %s\n", path.c_str(), double(s.size()) / kRate,
                20 * std::log10(std::max(peak, 1e-9)), 20 * std::log10(std::max(rms, 1e-9)), mono ? "mono" : "stereo");
}

} // namespace synth

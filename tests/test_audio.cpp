// The sound player, checked on rendered buffers. Most tests drive an offline
// player (decoding inside open(), rendering on demand) so every sample is
// deterministic; one test runs the real SDL device on the dummy driver.
#include "audio/audio_output.h"
#include "audio/decoder.h"
#include "audio/master_tap.h"
#include "audio/sound_player.h"
#include "audio/spsc_ring.h"
#include "audio/voice_mixer.h"
#include "audio/volume.h"
#include "platform/log.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <thread>
#include <vector>

using namespace sonoquill;

namespace {

// Output rate of every offline player here and the rate of most files written, so most files need
// no rate conversion.
constexpr int kRate = 44100;

// Value of the index-encoding fixture at frame k: exact in float for every
// frame the tests use, so positions can be read straight off the output.
float indexValue(int64_t k) { return float(k) / 65536.0f; }

using Generator = std::function<float(int64_t frame, int channel)>;

// Writes `frames` frames made by `gen`; false if libsndfile cannot write this format.
bool writeSound(const QString& path, int format, int rate, int channels, int64_t frames, const Generator& gen) {
    // Zero-initialised so libsndfile sees only the rate, channel count and format set here.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    // One block of 1024 interleaved frames: frame i, channel c sits at i * channels + c.
    std::vector<float> block(size_t(channels) * 1024);
    for (int64_t start = 0; start < frames; start += 1024) {
        // The last block may be shorter: 2205 frames are written as 1024, 1024 and 157.
        const int64_t n = std::min<int64_t>(1024, frames - start);
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) block[size_t(i * channels + c)] = gen(start + i, c);
        // A short write closes the file and reports failure, so no caller goes on with a
        // half-written file.
        if (sf_writef_float(f, block.data(), n) != n) {
            sf_close(f);
            return false;
        }
    }
    // A failing close also counts as a failed write.
    return sf_close(f) == 0;
}

// 32-bit float WAV, so values such as indexValue(k) are stored and read back unchanged.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

class OfflineAudio : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a temporary folder the test stops before a player is made.
        ASSERT_TRUE(dir.isValid());
        PlayerOptions options;
        options.sampleRate = kRate;
        // Each open() returns with its file fully decoded, so render() never meets a sound still
        // waiting for data.
        options.synchronousDecode = true;
        // Nothing pulls from an offline player by itself; only render() advances the mix.
        player = SoundPlayer::createOffline(options);
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Uses EXPECT rather than ASSERT so it can return a value; on failure it returns whatever
    // open() gave, possibly null.
    SoundPtr makeSound(const QString& name, int64_t frames, const Generator& gen, int channels = 1) {
        const QString p = path(name);
        EXPECT_TRUE(writeSound(p, kFloatWav, kRate, channels, frames, gen));
        SoundPtr s = player->open(p);
        EXPECT_NE(s, nullptr);
        return s;
    }

    // A mono file whose frame k holds indexValue(k), so a rendered value tells which source frame
    // sounded.
    SoundPtr indexSound(int64_t frames, const QString& name = "index.wav") {
        return makeSound(name, frames, [](int64_t k, int) { return indexValue(k); });
    }

    // A mono file with the same level in every frame.
    SoundPtr dcSound(int64_t frames, float level, const QString& name = "dc.wav") {
        return makeSound(name, frames, [level](int64_t, int) { return level; });
    }

    // Renders `frames` frames and returns them interleaved.
    std::vector<float> render(int frames) {
        std::vector<float> out(size_t(frames) * 2, -123.0f); // garbage the player must overwrite
        // Fills exactly frames stereo frames.
        player->render(out.data(), frames);
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<SoundPlayer> player;
};

// Largest change between a sample and the one two places earlier, that is between neighbouring
// frames of one channel; {0, 0, 0.1, 0, 0.3, 0} gives 0.2.
float maxStep(const std::vector<float>& stereo) {
    float worst = 0.0f;
    for (size_t i = 2; i < stereo.size(); ++i) worst = std::max(worst, std::fabs(stereo[i] - stereo[i - 2]));
    return worst;
}

// Takes a by value so the caller's vector is untouched; out = concat(out, x) appends x to out.
std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// ---------------------------------------------------------------------------
// Volume → gain

TEST(VolumeCurve, EndsAreExactAndTheCurveRises) {
    // The ends are exact: volume 0 gives 0 and 100 gives 1, with no rounding.
    EXPECT_EQ(gainForVolume(0), 0.0f);
    EXPECT_EQ(gainForVolume(100), 1.0f);
    struct Case {
        int volume;
        float gain;
    };
    // Each inside value is (volume / 100) squared, e.g. 70 gives 0.49; anything below 0 gives 0
    // and anything above 100 gives 1.
    const Case cases[] = {{-20, 0.0f}, {-1, 0.0f}, {10, 0.01f}, {50, 0.25f}, {70, 0.49f}, {101, 1.0f}, {500, 1.0f}};
    for (const Case& c : cases) EXPECT_NEAR(gainForVolume(c.volume), c.gain, 1e-6f) << "volume " << c.volume;
    // Strictly rising from 0 to 100, so every step of the volume changes the gain.
    for (int v = 1; v <= 100; ++v) EXPECT_GT(gainForVolume(v), gainForVolume(v - 1)) << "volume " << v;
}

// ---------------------------------------------------------------------------
// Positions, restart, loops

TEST_F(OfflineAudio, PlaysEveryFrameInPlaceThenIsSilentAndEnded) {
    SoundPtr s = indexSound(1000);
    // A freshly opened sound starts at full volume and is named by its file name without the
    // folder.
    EXPECT_EQ(s->volume(), 100);
    EXPECT_EQ(s->name(), QStringLiteral("index.wav"));
    EXPECT_FALSE(s->isPlaying());
    s->play();
    EXPECT_TRUE(s->isPlaying());
    // 1500 frames: the sound's 1000, then 500 that must be silent.
    const std::vector<float> out = render(1500);
    for (int k = 0; k < 1000; ++k) {
        ASSERT_EQ(out[2 * k], indexValue(k)) << "frame " << k;
        ASSERT_EQ(out[2 * k + 1], indexValue(k)) << "frame " << k;
    }
    // Samples 2000 to 2999 are frames 1000 to 1499 on both channels.
    for (int k = 2000; k < 3000; ++k) ASSERT_EQ(out[k], 0.0f);
    // After the render alone isPlaying has turned false and the voice slot is free.
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(player->activeVoices(), 0);
}

TEST_F(OfflineAudio, BlockSizeDoesNotChangeTheOutput) {
    // 3000 frames within a 4000-frame render, so the voice has ended before each replay and no old
    // voice fades into the next run.
    SoundPtr s = indexSound(3000);
    s->play();
    const std::vector<float> reference = render(4000);
    // Sizes include 1 and several that do not divide 4000, so blocks split the sound at many
    // points; each run must equal the single 4000-frame render sample for sample.
    for (int block : {1, 7, 64, 256, 511, 512}) {
        s->play();
        std::vector<float> out;
        while (out.size() < reference.size())
            out = concat(out, render(std::min<int>(block, int(reference.size() - out.size()) / 2)));
        EXPECT_EQ(out, reference) << "block " << block;
    }
}

TEST_F(OfflineAudio, PlayOnASoundingSoundRestartsWhileTheOldVoiceFades) {
    SoundPtr s = indexSound(5000);
    s->play();
    render(300);
    // Played again after 300 frames while the first voice still sounds.
    s->play();
    EXPECT_TRUE(s->isPlaying());
    const std::vector<float> out = render(1000);
    const int fade = player->fadeFrames();
    for (int i = 0; i < 1000; ++i) {
        // New voice from frame 0 plus the old one (at frame 300 + i) fading out.
        const float old = i < fade ? indexValue(300 + i) * (float(fade - 1 - i) / float(fade)) : 0.0f;
        ASSERT_NEAR(out[2 * i], indexValue(i) + old, 1e-6f) << "frame " << i;
    }
    // From frame fade on only the new voice is heard, exactly.
    for (int i = fade; i < 1000; ++i) ASSERT_EQ(out[2 * i], indexValue(i)) << "frame " << i;
    // The faded voice has freed its slot, leaving one.
    EXPECT_EQ(player->activeVoices(), 1);
    EXPECT_TRUE(s->isPlaying()) << "the old voice's end does not end the new one";
}

TEST_F(OfflineAudio, LoopsWrapSampleExactlyAcrossRenderBoundaries) {
    const int length = 100;
    SoundPtr s = indexSound(length);
    s->playLooping();
    std::vector<float> out;
    for (int block : {37, 512, 3, 100, 448}) // boundaries fall everywhere in the loop
        out = concat(out, render(block));
    // The five blocks add up to 1100 frames, eleven passes through the 100-frame loop; each frame
    // must be the index k mod 100, with no sample dropped or repeated at a wrap.
    for (size_t k = 0; k < out.size() / 2; ++k) ASSERT_EQ(out[2 * k], indexValue(int64_t(k) % length)) << "frame " << k;
    EXPECT_TRUE(s->isPlaying());
    // stop turns isPlaying false at once.
    s->stop();
    EXPECT_FALSE(s->isPlaying());
}

// ---------------------------------------------------------------------------
// No clicks

struct StopCase {
    const char* name;
    Generator signal;
};

class StopFade : public OfflineAudio, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopFade, StopsWithinTheFadeWithoutAStepAndThenIsExactlySilent) {
    // Each signal lasts a whole second, so it still sounds when stopped after 1000 frames.
    const Generator gen = GetParam().signal;
    SoundPtr s = makeSound("signal.wav", kRate, gen);
    // The signal's own largest step, which the fade may add to but not exceed by more than 1/fade.
    float slope = 0.0f;
    // Zero for the DC signals; for the full-scale 440 Hz sine about 2π·440/44100 ≈ 0.063.
    for (int64_t k = 1; k < kRate; ++k) slope = std::max(slope, std::fabs(gen(k, 0) - gen(k - 1, 0)));

    s->play();
    const std::vector<float> before = render(1000);
    s->stop();
    EXPECT_FALSE(s->isPlaying()) << "stopped reports false while its fade still sounds";
    const std::vector<float> after = render(2000);

    const int fade = player->fadeFrames();
    // 44100 / 200 = 220.5, so 220 or 221 frames pass.
    EXPECT_NEAR(fade, kRate / 200, 1) << "about 5 ms";
    // A ramp from full scale to zero over fade frames moves at most 1/fade per frame, on top of
    // the signal's own movement.
    const float bound = 1.0f / float(fade) + slope + 1e-6f;
    // Measured across the joint of both renders, so a jump right at the stop is caught too.
    EXPECT_LE(maxStep(concat(before, after)), bound);
    EXPECT_NE(after[0], 0.0f) << "the fade starts from the signal, not from silence";
    // The fade reaches zero at frame fade - 1 after the stop, and every sample from there on is
    // exactly 0.
    for (size_t i = size_t(fade - 1) * 2; i < after.size(); ++i) ASSERT_EQ(after[i], 0.0f) << "sample " << i;
    EXPECT_EQ(player->activeVoices(), 0);
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Signals, StopFade,
                         ::testing::Values(StopCase{"DcFullScale", [](int64_t, int) { return 1.0f; }},
                                           StopCase{"DcNegative", [](int64_t, int) { return -1.0f; }},
                                           StopCase{"Sine440FullScale",
                                                    [](int64_t k, int) {
                                                        return float(std::sin(2.0 * std::numbers::pi * 440.0 *
                                                                              double(k) / kRate));
                                                    }}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(OfflineAudio, VolumeChangesGlideWithoutAStep) {
    struct Case {
        int from;
        int to;
    };
    // Falling, rising, smaller steps both ways, and no change at all.
    const Case cases[] = {{100, 0}, {0, 100}, {30, 90}, {90, 30}, {100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // A one-second DC file at level 1 per case, so the output equals the gain itself.
        SoundPtr s = dcSound(kRate, 1.0f, QString("dc%1_%2.wav").arg(c.from).arg(c.to));
        s->setVolume(c.from);
        s->playLooping();
        const std::vector<float> before = render(500);
        // Sample 998 is the left channel of frame 499, the last one before the change: the old
        // gain has settled.
        EXPECT_EQ(before[998], gainForVolume(c.from));
        s->setVolume(c.to);
        EXPECT_EQ(s->volume(), c.to);
        const std::vector<float> after = render(2000);
        const int glide = player->glideFrames();
        // 44100 / 100 = 441, so 440 to 442 frames pass.
        EXPECT_NEAR(glide, kRate / 100, 1) << "about 10 ms";
        // A linear glide spreads the gain difference over glide frames: 100 to 0 moves 1/441 ≈
        // 0.0023 per frame, and 100 to 100 leaves only the tolerance, so nothing may move.
        const float bound = std::fabs(gainForVolume(c.to) - gainForVolume(c.from)) / float(glide) + 1e-6f;
        EXPECT_LE(maxStep(concat(before, after)), bound);
        // After the glide every sample equals the target gain exactly.
        for (size_t i = size_t(glide) * 2; i < after.size(); ++i)
            ASSERT_EQ(after[i], gainForVolume(c.to)) << "sample " << i;
        // Stopped and faded out so this case's voice adds nothing to the next case's DC.
        s->stop();
        render(player->fadeFrames());
    }
}

// The composer starts a sample and sets its volume from the mixer in the same
// tick: the first sample out must already be at the new level, with no
// glide from the old one (that would let a burst through a muted bank).
TEST_F(OfflineAudio, AVolumeSetRightAfterPlayAppliesFromTheFirstSample) {
    struct Case {
        int loaderVolume;
        int mixerVolume;
    };
    // Each pair sets a volume, plays, then sets the mixer's volume before any render.
    for (const Case c : {Case{100, 0}, Case{100, 50}, Case{20, 80}}) {
        SCOPED_TRACE(testing::Message() << c.loaderVolume << " -> " << c.mixerVolume);
        SoundPtr s = dcSound(2000, 1.0f, QString("dc_first_%1_%2.wav").arg(c.loaderVolume).arg(c.mixerVolume));
        s->setVolume(c.loaderVolume);
        s->play();
        s->setVolume(c.mixerVolume);
        const std::vector<float> out = render(1000);
        // From sample 0 on the output is the mixer gain, e.g. 0.25 for 50, with no glide from the
        // volume set before play.
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], gainForVolume(c.mixerVolume)) << "sample " << i;
        // Stopped and its fade rendered so the next case starts from silence.
        s->stop();
        render(player->fadeFrames());
    }
}

TEST_F(OfflineAudio, VolumeCarriesOverToTheNextPlayAndIsClamped) {
    SoundPtr s = indexSound(1000);
    s->setVolume(50);
    s->play();
    std::vector<float> out = render(1000);
    // Volume 50 gives gain 0.25, a power of two, so every product is exact.
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(out[2 * k], indexValue(k) * 0.25f);
    // Out-of-range volumes are clamped when set: 250 reads back as 100 and -3 as 0.
    s->setVolume(250);
    EXPECT_EQ(s->volume(), 100);
    s->setVolume(-3);
    EXPECT_EQ(s->volume(), 0);
    // The clamped volume 0 carries into this play.
    s->play();
    out = render(1000);
    for (float x : out) ASSERT_EQ(x, 0.0f) << "volume 0 is exact silence";
}

// ---------------------------------------------------------------------------
// Mixing and the master bus

TEST_F(OfflineAudio, SeveralSoundsSum) {
    SoundPtr a = indexSound(2000, "a.wav");
    // b's frame k holds -indexValue(2k), running through the index twice as fast as a.
    SoundPtr b = makeSound("b.wav", 500, [](int64_t k, int) { return -indexValue(2 * k); });
    SoundPtr c = dcSound(1500, 0.125f, "c.wav");
    // Only b plays at volume 50, gain 0.25.
    b->setVolume(50);
    a->play();
    b->play();
    // c loops its 1500 frames, so 0.125 is present in all 3000.
    c->playLooping();
    const std::vector<float> out = render(3000);
    for (int k = 0; k < 3000; ++k) {
        const float expected =
            (k < 2000 ? indexValue(k) : 0.0f) + (k < 500 ? -indexValue(2 * k) * 0.25f : 0.0f) + 0.125f;
        // Near rather than equal, since three floats are summed and rounded.
        ASSERT_NEAR(out[2 * k], expected, 1e-6f) << "frame " << k;
    }
    // a ended at 2000 frames and b at 500; only the looping c still plays.
    EXPECT_FALSE(a->isPlaying());
    EXPECT_FALSE(b->isPlaying());
    EXPECT_TRUE(c->isPlaying());
}

TEST_F(OfflineAudio, MasterBusClampsAndCountsClippedSamples) {
    SoundPtr a = dcSound(kRate, 0.8f, "a.wav");
    SoundPtr b = dcSound(kRate, 0.8f, "b.wav");
    SoundPtr quiet = dcSound(kRate, 0.1f, "q.wav");
    // Only the quiet sound first: nothing clips and the peak is its level 0.1.
    quiet->play();
    render(100);
    EXPECT_EQ(player->clippedSamples(), 0u);
    float left = 0, right = 0;
    player->takePeaks(left, right);
    EXPECT_NEAR(left, 0.1f, 1e-6f);

    a->play();
    b->play();
    const std::vector<float> out = render(400); // 0.8 + 0.8 + 0.1 on both channels
    // Every sample of the 1.7 sum is clamped to exactly 1.
    for (float x : out) ASSERT_EQ(x, 1.0f);
    // 400 frames times two channels gives 800 clipped samples; the 100 quiet frames before added
    // none.
    EXPECT_EQ(player->clippedSamples(), 800u);
    player->takePeaks(left, right);
    EXPECT_NEAR(left, 1.7f, 1e-5f) << "peaks are measured before the clamp";
    EXPECT_NEAR(right, 1.7f, 1e-5f);
}

namespace {
// Samples as their bit patterns: -0 and 0 differ, NaN equals itself.
std::vector<uint32_t> asBits(const std::vector<float>& samples) {
    // Compared as bits, equal vectors need identical signs of zero and identical NaNs, which float
    // equality does not check.
    std::vector<uint32_t> bits;
    for (float x : samples) bits.push_back(std::bit_cast<uint32_t>(x));
    return bits;
}
} // namespace

// The master bus measures four samples at a time and repairs or clamps a
// block only when it finds something to repair or clamp. Every length and
// offset, clean or not, must give what the one-sample definition gives, bit
// for bit, counts and peaks included.
TEST(MasterBusLanes, EveryLengthAndOffsetMatchesTheOneSampleDefinition) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The smallest float above 1, the least value that must be clamped.
    const float aboveOne = std::nextafter(1.0f, 2.0f);
    const std::vector<float> clean = {0.25f, -0.0f, 1.0f, -1.0f, 0.999f, -0.5f, 1e-40f, 0.75f, -0.999f, 0.0f, 0.125f};
    struct Case {
        const char* name;
        std::vector<float> kinds;  // repeated with a stride of 7, so each kind meets every lane
        std::optional<float> last; // replaces the last sample: outside the four-lane loop when the frame count is odd
    };
    const Case cases[] = {
        {"clean", clean, std::nullopt},
        {"a NaN last", clean, nan},
        {"a clip last", clean, -1.25f},
        {"everything",
         {0.25f, -0.0f, 1.0f, -1.0f, aboveOne, -1.5f, nan, 3.0f, inf, -inf, 0.999f, -aboveOne, 1e30f, -0.5f, 1e-40f,
          0.75f, 2.0f, -0.999f, 0.0f},
         std::nullopt},
    };
    for (const Case& k : cases) {
        // The offset moves the start by 0 to 3 floats, so the data begins at every alignment.
        for (int offset = 0; offset < 4; ++offset) {
            // Counts that leave every remainder after the four-sample steps, including no frames
            // at all.
            for (int frames : {0, 1, 2, 3, 5, 8, 9, 37}) {
                SCOPED_TRACE(testing::Message() << k.name << ", offset " << offset << ", " << frames << " frames");
                // The offset's leading floats stay outside the call; masterBus gets 2 * frames
                // samples.
                std::vector<float> in(size_t(2 * frames + offset));
                for (size_t i = 0; i < in.size(); ++i) in[i] = k.kinds[(i * 7) % k.kinds.size()];
                // With zero frames there is no sample to replace.
                if (frames > 0 && k.last) in.back() = *k.last;
                std::vector<float> expected(in.begin() + offset, in.end());
                float peak[2] = {0, 0};
                uint64_t clipped = 0, nonFinite = 0;
                // The one-sample definition: a NaN or infinity becomes 0 and is counted, the
                // channel's peak is taken after that repair and before the clamp, then a value
                // past ±1 is clamped and counted.
                for (size_t i = 0; i < expected.size(); ++i) {
                    float& x = expected[i];
                    if (!std::isfinite(x)) {
                        x = 0.0f;
                        ++nonFinite;
                    }
                    // Counted from the offset, even indices are left and odd are right.
                    peak[i % 2] = std::max(peak[i % 2], std::fabs(x));
                    if (x > 1.0f || x < -1.0f) {
                        x = x > 0 ? 1.0f : -1.0f;
                        ++clipped;
                    }
                }
                const MasterCounts c = masterBus(in.data() + offset, frames);
                // The call works in place: the samples it was given must now equal the reference
                // bit for bit.
                ASSERT_EQ(asBits({in.begin() + offset, in.end()}), asBits(expected));
                EXPECT_EQ(c.clipped, clipped);
                EXPECT_EQ(c.nonFinite, nonFinite);
                // Peaks must match exactly, not nearly.
                EXPECT_EQ(c.peakLeft, peak[0]);
                EXPECT_EQ(c.peakRight, peak[1]);
            }
        }
    }
}

TEST(MixLanes, AddingAVoiceMatchesTheOneSampleSumForEveryLengthAndGain) {
    for (float gain : {1.0f, 0.3f, 0.0f}) {
        // Lengths 0 to 10 leave every remainder after groups of four samples.
        for (int n = 0; n < 11; ++n) {
            const size_t count = size_t(n);
            std::vector<float> dst(count), src(count), expected(count);
            for (int i = 0; i < n; ++i) {
                dst[size_t(i)] = expected[size_t(i)] = 0.1f * float(i) - 0.37f;
                src[size_t(i)] = std::sin(float(i)) * 0.9f;
                // For gain 1 the reference adds src as is, otherwise src * gain, one sample at a
                // time.
                expected[size_t(i)] += gain == 1.0f ? src[size_t(i)] : src[size_t(i)] * gain;
            }
            addScaled(dst.data(), src.data(), n, gain);
            // Exact equality: the lane code must round as the one-sample sum does.
            EXPECT_EQ(dst, expected) << "gain " << gain << ", " << n << " samples";
        }
    }
}

// ---------------------------------------------------------------------------
// Decoding

struct FormatCase {
    const char* name;
    const char* file;
    int format;
    int rate;
    int channels;
    int64_t frames;
    int64_t lengthSlack; // lossy codecs may add encoder delay/padding frames
};

class Formats : public OfflineAudio, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Formats, DecodeToStereoAtTheOutputRateWithTheRightLength) {
    const FormatCase& c = GetParam();
    const QString p = path(c.file);
    // Left is a 440 Hz and right a 660 Hz sine at amplitude 0.5; a mono file gets only channel 0,
    // the 440 Hz one.
    auto sine = [](int64_t k, int channel, int rate) {
        return float(0.5 * std::sin(2.0 * std::numbers::pi * (channel ? 660.0 : 440.0) * double(k) / rate));
    };
    // Formats this libsndfile build cannot write are skipped, not failed.
    if (!writeSound(p, c.format, c.rate, c.channels, c.frames, [&](int64_t k, int ch) { return sine(k, ch, c.rate); }))
        GTEST_SKIP() << "this libsndfile cannot write " << c.name << ": " << sf_strerror(nullptr);

    SoundPtr s = player->open(p);
    ASSERT_NE(s, nullptr);
    // SoundPtr does not show the decoded data; PlayerSound does.
    const SampleData& d = static_cast<PlayerSound&>(*s).data();
    // With synchronous decoding the data is finished when open() returns.
    ASSERT_TRUE(d.finished());
    // The length after conversion to the player's rate; lossy rows may miss it by up to
    // lengthSlack frames, the others must hit it exactly.
    const int64_t expected = convertedLength(c.frames, c.rate, kRate);
    EXPECT_GE(d.framesReady(), expected - c.lengthSlack);
    EXPECT_LE(d.framesReady(), expected + c.lengthSlack);
    if (c.lengthSlack == 0) { EXPECT_EQ(d.framesReady(), expected); }

    // The middle of the file is still the sine that went in, on the right channels.
    std::vector<float> frames(size_t(d.framesReady()) * 2);
    d.copyFrames(0, d.framesReady(), frames.data());
    float peakL = 0, peakR = 0, diff = 0;
    // Only the middle half is measured, away from the ends where codec delay or padding may sit.
    for (int64_t k = d.framesReady() / 4; k < d.framesReady() * 3 / 4; ++k) {
        peakL = std::max(peakL, std::fabs(frames[size_t(2 * k)]));
        peakR = std::max(peakR, std::fabs(frames[size_t(2 * k + 1)]));
        diff = std::max(diff, std::fabs(frames[size_t(2 * k)] - frames[size_t(2 * k + 1)]));
    }
    // Each channel's peak stays within 0.06 of the 0.5 that went in.
    EXPECT_NEAR(peakL, 0.5f, 0.06f);
    EXPECT_NEAR(peakR, 0.5f, 0.06f);
    // Mono copied to both sides gives a difference of exactly 0; two different sines differ by
    // more than 0.1 somewhere.
    if (c.channels == 1)
        EXPECT_EQ(diff, 0.0f) << "mono is duplicated";
    else
        EXPECT_GT(diff, 0.1f) << "stereo keeps two different channels";
}

// The MP3 rows allow a slack of whole MPEG frames of 1152 samples; every other row must have the
// exact length.
INSTANTIATE_TEST_SUITE_P(
    Files, Formats,
    ::testing::Values(
        FormatCase{"Wav16Stereo44k", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 22050, 0},
        FormatCase{"WavFloatMono22k", "b.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 11025, 0},
        FormatCase{"Aiff24Mono22k", "c.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 22050, 1, 10000, 0},
        FormatCase{"FlacStereo48k", "d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 24000, 0},
        FormatCase{"VorbisMono22k", "e.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1, 22050, 0},
        FormatCase{"OpusStereo48k", "f.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 24000, 0},
        FormatCase{"Mp3Stereo44k", "g.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 44100, 2 * 1152},
        FormatCase{"Mp3Mono22k", "h.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1, 22050, 4 * 1152}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(OfflineAudio, ChannelLayoutsBecomeStereo) {
    struct Case {
        int channels;
        float left;
        float right;
    };
    // Channel c of the file holds the constant (c + 1) / 8.
    const Case cases[] = {{1, 0.125f, 0.125f}, {2, 0.125f, 0.25f}, {3, 0.125f, 0.25f}, {6, 0.125f, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels");
        // 256 frames per layout, each channel at its own constant level.
        SoundPtr s = makeSound(
            QString("ch%1.wav").arg(c.channels), 256, [](int64_t, int ch) { return float(ch + 1) / 8.0f; }, c.channels);
        ASSERT_NE(s, nullptr);
        const SampleData& d = static_cast<PlayerSound&>(*s).data();
        // Same rate as the player, so nothing changes the length.
        ASSERT_EQ(d.framesReady(), 256);
        std::vector<float> frames(512);
        d.copyFrames(0, 256, frames.data());
        for (int k = 0; k < 256; ++k) {
            // Left is always channel 0's level and right channel 1's when there are two or more,
            // so channels past the second are dropped and mono goes to both sides.
            ASSERT_EQ(frames[2 * k], c.left);
            ASSERT_EQ(frames[2 * k + 1], c.right);
        }
    }
}

TEST_F(OfflineAudio, FilesThatAreNotSoundsGiveNoSound) {
    // A valid file to cut down into a damaged one.
    ASSERT_TRUE(writeSound(path("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, 1000,
                           [](int64_t, int) { return 0.5f; }));
    QFile good(path("good.wav"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    // The bytes of a valid file, from which the cut-down cases are taken.
    const QByteArray bytes = good.readAll();

    // Writes a file of exactly these bytes and returns its path; an empty array makes an empty
    // file.
    auto writeBytes = [&](const QString& name, const QByteArray& content) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path(name);
    };
    // A folder whose name ends in .wav.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.wav"));
    struct Case {
        const char* what;
        QString file;
    };
    const Case cases[] = {
        {"zero bytes", writeBytes("empty.wav", {})},
        {"text named .wav", writeBytes("text.wav", "this is not a sound file\n")},
        {"header cut short", writeBytes("cut.wav", bytes.left(30))},
        {"header with no frames", writeBytes("noframes.wav", bytes.left(44))},
        {"folder", path("folder.wav")},
        {"missing", path("missing.wav")},
        {"unknown extension and content", writeBytes("noise.xyz", QByteArray(4096, '\x5a'))},
    };
    // Every case must give null from open().
    for (const Case& c : cases) EXPECT_EQ(player->open(c.file), nullptr) << c.what;
    // The file the cut cases came from opens, so each failure comes from what was changed.
    EXPECT_NE(player->open(path("good.wav")), nullptr) << "the good file itself opens";
}

// libsoxr refuses some rate pairs (here: an output rate of 0). Playing the
// unconverted frames would play the file at the wrong speed, so the player
// refuses the file, as it does an unreadable one, and says why in its log.
TEST(RateConversion, AFileTheConverterRefusesIsNotOpenedAndTheLogSaysWhy) {
    QTemporaryDir dir;
    const QString p = dir.filePath("tone.wav");
    ASSERT_TRUE(writeSound(p, kFloatWav, kRate, 1, 1000, [](int64_t, int) { return 0.5f; }));
    for (const bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "decoding inside open()" : "decoding on a worker");
        MemoryLog log;
        PlayerOptions options;
        // An output rate of 0, which the converter refuses.
        options.sampleRate = 0;
        options.synchronousDecode = synchronous;
        options.log = &log;
        auto player = SoundPlayer::createOffline(options);
        EXPECT_EQ(player->open(p), nullptr);
        // Exactly one log line per refused open, in both decode modes.
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].startsWith("Audio: cannot convert tone.wav from 44100 Hz to 0 Hz ("))
            << log.lines[0].toStdString();
        EXPECT_TRUE(log.lines[0].endsWith("); not playing it"));
    }
    // The decoder on its own never hands out unconverted frames either.
    std::unique_ptr<ProbedFile> file = probeSoundFile(p);
    ASSERT_NE(file, nullptr);
    SampleData data;
    // Decoding for output rate 0 finishes at once with no frames.
    decodeSoundFile(*file, 0, data);
    EXPECT_TRUE(data.finished());
    EXPECT_EQ(data.framesReady(), 0);
    // The same file at a rate the converter takes opens and converts.
    QString why;
    // The same probe converts to 48000, so only rate 0 was refused.
    EXPECT_TRUE(probeSoundFile(p)->prepareConversion(48000, why)) << why.toStdString();
}

TEST_F(OfflineAudio, UnreadableFileGivesNoSound) {
    const QString p = path("locked.wav");
    ASSERT_TRUE(writeSound(p, kFloatWav, kRate, 1, 100, [](int64_t, int) { return 0.5f; }));
    // Mode 000: only a privileged user can still read it.
    ASSERT_EQ(chmod(QFile::encodeName(p).constData(), 0), 0);
    // If it can still be read, the test cannot make it unreadable and skips.
    if (access(QFile::encodeName(p).constData(), R_OK) == 0)
        GTEST_SKIP() << "running with privileges that read a mode-000 file (root), so it cannot be unreadable here";
    EXPECT_EQ(player->open(p), nullptr);
}

// ---------------------------------------------------------------------------
// Background decoding and lifetimes

TEST(VoiceMixerProgressiveData, PlaysWhatIsDecodedSoFarAndWaitsForTheRest) {
    VoiceMixerConfig config;
    VoiceMixer voiceMixer(config);
    SampleData data;
    std::vector<float> part(200);
    for (int k = 0; k < 100; ++k) part[2 * k] = part[2 * k + 1] = indexValue(k);
    // 100 frames of a longer sound, with the data not yet finished.
    data.append(part.data(), 100);

    MixCommand play;
    play.kind = MixCommand::Play;
    play.soundId = 1;
    play.serial = 7;
    // The mixer reads straight from data, which lives until the end of the test.
    play.data = &data;
    ASSERT_TRUE(voiceMixer.send(play));
    std::vector<float> out(400);
    // 200 frames asked for: the 100 decoded ones play, the other 100 are silence while the voice
    // waits.
    voiceMixer.process(out.data(), 200);
    for (int k = 0; k < 100; ++k) ASSERT_EQ(out[2 * k], indexValue(k));
    for (int k = 200; k < 400; ++k) ASSERT_EQ(out[k], 0.0f) << "nothing decoded yet: silence";
    MixReport report;
    // The voice is still alive, so no end report is sent.
    EXPECT_FALSE(voiceMixer.nextReport(report)) << "waiting for data is not the end";

    for (int k = 0; k < 100; ++k) part[2 * k] = part[2 * k + 1] = indexValue(100 + k);
    // Another 100 frames, then the data is marked finished.
    data.append(part.data(), 100);
    data.finish();
    voiceMixer.process(out.data(), 200);
    // The voice picks up at frame 100, exactly where it paused.
    for (int k = 0; k < 100; ++k) ASSERT_EQ(out[2 * k], indexValue(100 + k)) << "resumes where it paused";
    for (int k = 200; k < 400; ++k) ASSERT_EQ(out[k], 0.0f);
    // With the data finished and played out, the end report carries the serial of the Play
    // command.
    ASSERT_TRUE(voiceMixer.nextReport(report));
    EXPECT_EQ(report.serial, 7u);
}

TEST(BackgroundDecode, WorkerResultMatchesTheSynchronousDecode) {
    QTemporaryDir dir;
    const QString p = dir.filePath("long.flac");
    const int64_t frames = 5 * 48000; // several blocks of storage, with a rate change
    ASSERT_TRUE(writeSound(p, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, frames,
                           [](int64_t k, int c) { return float(std::sin(0.01 * double(k) + c)) * 0.5f; }));
    PlayerOptions async;
    // Two worker threads decode in the background.
    async.decodeThreads = 2;
    PlayerOptions sync;
    sync.synchronousDecode = true;
    auto background = SoundPlayer::createOffline(async);
    auto reference = SoundPlayer::createOffline(sync);
    SoundPtr a = background->open(p);
    SoundPtr b = reference->open(p);
    ASSERT_NE(a, nullptr);
    // Blocks until the background decode is done before the data is read.
    background->waitUntilDecoded();
    const SampleData& da = static_cast<PlayerSound&>(*a).data();
    const SampleData& db = static_cast<PlayerSound&>(*b).data();
    ASSERT_TRUE(da.finished());
    // 48000 Hz converted to the player's default rate, which the test expects to be 44100.
    ASSERT_EQ(da.framesReady(), convertedLength(frames, 48000, 44100));
    ASSERT_EQ(da.framesReady(), db.framesReady());
    std::vector<float> fa(size_t(da.framesReady()) * 2), fb(fa.size());
    da.copyFrames(0, da.framesReady(), fa.data());
    db.copyFrames(0, db.framesReady(), fb.data());
    // Worker and synchronous decoding give equal samples.
    EXPECT_EQ(fa, fb);
}

TEST(BackgroundDecode, AShortFileOpenedDuringALongDecodeIsServedFirstAndBothMatchTheSynchronousDecode) {
    QTemporaryDir dir;
    const QString longPath = dir.filePath("atmosphere.wav");
    const QString shortPath = dir.filePath("short.wav");
    // Ten minutes at a rate that must be converted: far longer to decode than
    // one block, and long enough that the rest of it cannot slip by while this
    // thread waits for a core. A low output rate keeps the decoded data small.
    const int64_t longFrames = 600 * 16000;
    ASSERT_TRUE(writeSound(longPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, longFrames,
                           [](int64_t k, int) { return float(std::sin(0.02 * double(k))) * 0.5f; }));
    ASSERT_TRUE(writeSound(shortPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 2205,
                           [](int64_t k, int) { return float(std::sin(0.05 * double(k))) * 0.3f; }));
    PlayerOptions async;
    async.decodeThreads = 1; // the queue's order alone, with no second worker to help
    async.sampleRate = 8000;
    PlayerOptions sync;
    sync.synchronousDecode = true;
    sync.sampleRate = 8000;
    auto background = SoundPlayer::createOffline(async);
    auto reference = SoundPlayer::createOffline(sync);

    SoundPtr longSound = background->open(longPath);
    SoundPtr shortSound = background->open(shortPath);
    ASSERT_NE(longSound, nullptr);
    ASSERT_NE(shortSound, nullptr);
    const SampleData& dl = static_cast<PlayerSound&>(*longSound).data();
    const SampleData& ds = static_cast<PlayerSound&>(*shortSound).data();
    while (!ds.finished()) QThread::usleep(200);
    // When the short file is done the long one must still be in progress: the single worker served
    // the short file before finishing the long one.
    EXPECT_FALSE(dl.finished()) << "the short file did not wait for the whole long one";
    // Then both are let finish before comparing.
    background->waitUntilDecoded();

    for (const QString& p : {longPath, shortPath}) {
        SoundPtr a = p == longPath ? longSound : shortSound;
        SoundPtr b = reference->open(p);
        const SampleData& da = static_cast<PlayerSound&>(*a).data();
        const SampleData& db = static_cast<PlayerSound&>(*b).data();
        ASSERT_TRUE(da.finished());
        ASSERT_EQ(da.framesReady(), db.framesReady()) << p.toStdString();
        std::vector<float> fa(size_t(da.framesReady()) * 2), fb(fa.size());
        da.copyFrames(0, da.framesReady(), fa.data());
        db.copyFrames(0, db.framesReady(), fb.data());
        EXPECT_EQ(fa, fb) << "interrupted decodes give the same samples: " << p.toStdString();
    }
}

TEST_F(OfflineAudio, DroppingAPlayingSoundFadesItOut) {
    SoundPtr s = dcSound(kRate, 1.0f);
    s->playLooping();
    render(100);
    // The last SoundPtr is dropped while the sound loops.
    s.reset();
    const std::vector<float> out = render(1000);
    // Dropping fades the voice instead of cutting it: no step above 1/fade.
    EXPECT_LE(maxStep(out), 1.0f / float(player->fadeFrames()) + 1e-6f);
    // The last sample rendered is 0.
    EXPECT_EQ(out[out.size() - 1], 0.0f);
    EXPECT_EQ(player->activeVoices(), 0);
}

TEST(VoiceSlots, APlayBeyondTheLastFreeSlotIsDroppedAndReportedNotPlaying) {
    QTemporaryDir dir;
    PlayerOptions options;
    options.synchronousDecode = true;
    // Only two voices may sound at once.
    options.maxVoices = 2;
    auto player = SoundPlayer::createOffline(options);
    std::vector<SoundPtr> sounds;
    for (int i = 0; i < 3; ++i) {
        const QString p = dir.filePath(QString("s%1.wav").arg(i));
        ASSERT_TRUE(writeSound(p, kFloatWav, kRate, 1, 1000, [](int64_t, int) { return 0.25f; }));
        sounds.push_back(player->open(p));
        sounds.back()->playLooping();
    }
    std::vector<float> out(1000);
    player->render(out.data(), 100);
    // Two loops at 0.25 give 0.5; the third play was dropped, not mixed in.
    EXPECT_EQ(out[0], 0.5f) << "two voices sound";
    EXPECT_TRUE(sounds[0]->isPlaying());
    EXPECT_TRUE(sounds[1]->isPlaying());
    EXPECT_FALSE(sounds[2]->isPlaying());
    // Once a slot is free again the third sound can play.
    sounds[0]->stop();
    // A fade's worth of frames lets the stopped voice finish and free its slot.
    player->render(out.data(), player->fadeFrames());
    sounds[2]->playLooping();
    player->render(out.data(), 100);
    EXPECT_TRUE(sounds[2]->isPlaying());
    // Still 0.5: the second and third sounds, the first having faded out.
    EXPECT_EQ(out[0], 0.5f);
}

TEST(PlayerLifetime, SoundsOutlivingTheirPlayerAreHarmless) {
    QTemporaryDir dir;
    const QString p = dir.filePath("s.wav");
    ASSERT_TRUE(writeSound(p, kFloatWav, kRate, 1, 1000, [](int64_t, int) { return 0.5f; }));
    PlayerOptions options;
    options.synchronousDecode = true;
    auto player = SoundPlayer::createOffline(options);
    SoundPtr s = player->open(p);
    s->playLooping();
    // The player goes while s is looping and still held.
    player.reset();
    // Calls on the orphaned sound neither play nor fail; the volume is still kept, and it never
    // reports playing.
    s->play();
    s->setVolume(20);
    EXPECT_EQ(s->volume(), 20);
    EXPECT_FALSE(s->isPlaying());
}

TEST_F(OfflineAudio, ManyCommandsBetweenRendersAreNotLost) {
    // More commands than the ring holds before the voice mixer runs: the overflow waits in order.
    SoundPtr s = indexSound(1000);
    // 5000 volume commands plus a play, more than the ring holds before any render.
    for (int i = 0; i < 5000; ++i) s->setVolume(i % 100);
    s->setVolume(100);
    s->play();
    for (int i = 0; i < 8; ++i) render(64); // each render takes what the ring holds
    render(2000);                           // the first play has ended by now
    EXPECT_FALSE(s->isPlaying());
    s->play();
    const std::vector<float> out = render(1000);
    // The last volume set, 100, applies, so the replay gives the index values unscaled.
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(out[2 * k], indexValue(k));
}

// ---------------------------------------------------------------------------
// Real device (SDL's dummy driver) and no device at all

namespace {

// Polls every 5 ms; true if the sound stopped before the limit.
bool waitUntilStopped(const Sound& s, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (s.isPlaying() && std::chrono::steady_clock::now() < until) QThread::msleep(5);
    return !s.isPlaying();
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Keeps any earlier value so the destructor restores it, or removes the variable when
        // there was none.
        if (const char* old = getenv(name)) old_ = old, had_ = true;
        setenv(name, value, 1);
    }
    ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

} // namespace

struct DeviceCase {
    const char* name;
    const char* driver;
    // Whether SDL should open a device with this driver.
    bool expectDevice;
};

class DevicePlayer : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DevicePlayer, ASoundPlaysToItsEndAndReportsIt) {
    const DeviceCase& c = GetParam();
    ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
    QTemporaryDir dir;
    const QString p = dir.filePath("short.wav");
    ASSERT_TRUE(writeSound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 2205,
                           [](int64_t k, int) { return float(std::sin(0.05 * double(k))) * 0.3f; }));
    MemoryLog log;
    auto player = SoundPlayer::createWithDevice(log);
    // With an unknown driver there is no device and exactly one log line says so.
    EXPECT_EQ(player->hasDevice(), c.expectDevice);
    EXPECT_EQ(log.lines.size(), c.expectDevice ? 0 : 1) << log.lines.join("\n").toStdString();
    // Even without a device the player is not an offline one.
    EXPECT_FALSE(player->isOffline());
    // It still reports a positive rate.
    EXPECT_GT(player->sampleRate(), 0);

    SoundPtr s = player->open(p);
    ASSERT_NE(s, nullptr);
    s->play();
    EXPECT_TRUE(s->isPlaying());
    // Waiting for an event, not timing it: 0.1 s of sound, generous limit.
    EXPECT_TRUE(waitUntilStopped(*s, std::chrono::seconds(20)));

    s->playLooping();
    // 150 ms is longer than the 0.1-second sound, so it still sounds only if it loops.
    QThread::msleep(150);
    EXPECT_TRUE(s->isPlaying()) << "a loop keeps sounding";
    s->stop();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(log.lines.size(), c.expectDevice ? 0 : 1) << "said once, not per sound";
}

INSTANTIATE_TEST_SUITE_P(Drivers, DevicePlayer,
                         ::testing::Values(DeviceCase{"DummyDevice", "dummy", true},
                                           DeviceCase{"NoDevice", "no-such-driver", false}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---------------------------------------------------------------------------
// Idle streams: a device player closes its stream while nothing sounds and
// reopens it, fading in, on the next command.

namespace {

// An output that pulls in real time on its own thread, like a device, and
// keeps everything it pulled; suspend() stops the thread, resume() restarts it
// and remembers where in the capture the new stream began.
class CapturingOutput : public AudioOutput {
public:
    explicit CapturingOutput(int frames) : frames_(frames) {}
    ~CapturingOutput() override { stopThread(); }
    int sampleRate() const override { return kRate; }
    int bufferFrames() const override { return frames_; }
    // Keeps the mixer to pull from and starts pulling at once.
    void start(VoiceMixer* mixer) override {
        mixer_ = mixer;
        startThread();
    }
    // Stops pulling, counts the suspend and reports success.
    bool suspend() override {
        stopThread();
        ++suspends;
        return true;
    }
    void resume() override {
        {
            std::lock_guard lock(mutex);
            // The capture length in frames at this moment is where the new stream's first pull
            // lands, since no pull runs until startThread.
            resumedAt.push_back(captured.size() / 2);
        }
        startThread();
    }
    uint64_t underruns() const override { return fakeUnderruns.load(); }
    // A new size while running restarts the thread with it; while stopped it takes effect on the
    // next start.
    bool setBufferFrames(int frames) override {
        const bool running = thread_.joinable();
        stopThread();
        frames_ = frames;
        if (running) startThread();
        return true;
    }
    bool running() const { return running_.load(); }
    size_t capturedFrames() {
        std::lock_guard lock(mutex);
        return captured.size() / 2;
    }

    std::mutex mutex;
    std::vector<float> captured;   // interleaved stereo, every pull
    std::vector<size_t> resumedAt; // frame index of each restart
    std::atomic<int> suspends{0};
    std::atomic<uint64_t> fakeUnderruns{0};

private:
    void startThread() {
        quit_ = false;
        running_ = true;
        // Pulls frames_ frames every frames_ / kRate seconds: 256 frames every 5804 µs.
        thread_ = std::thread([this] {
            std::vector<float> buffer(size_t(frames_) * 2);
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::microseconds(int64_t(frames_) * 1000000 / kRate);
            while (!quit_.load()) {
                mixer_->process(buffer.data(), frames_);
                {
                    std::lock_guard lock(mutex);
                    captured.insert(captured.end(), buffer.begin(), buffer.end());
                }
                // Sleeps until an absolute time that advances by one period, so a late wake-up
                // does not make the clock drift.
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
    // quit is set before joining so the loop ends after its current pull.
    void stopThread() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        running_ = false;
    }

    int frames_;
    VoiceMixer* mixer_ = nullptr;
    std::atomic<bool> quit_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// Polls every 2 ms until pred holds or the limit passes, then returns pred's last value.
template <class Pred> bool waitFor(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < until) QThread::msleep(2);
    return pred();
}

PlayerOptions quickIdle() {
    PlayerOptions o;
    o.sampleRate = kRate;
    // The stream closes after 100 ms without sound.
    o.idleSuspendMs = 100;
    return o;
}

} // namespace

TEST(IdleStream, ClosesWhileSilentAndTheFirstSoundAfterwardsFadesInFromItsFirstFrame) {
    QTemporaryDir dir;
    const QString p = dir.filePath("dc.wav");
    const float level = 0.5f;
    // A 0.1-second DC file at 0.5.
    ASSERT_TRUE(writeSound(p, kFloatWav, kRate, 1, kRate / 10, [&](int64_t, int) { return level; }));
    auto out = std::make_unique<CapturingOutput>(256);
    CapturingOutput& capture = *out;
    MemoryLog log;
    auto player = SoundPlayer::createWithOutput(std::move(out), log, quickIdle());

    ASSERT_TRUE(waitFor([&] { return player->outputSuspended(); })) << "nothing sounds, so the stream closes";
    EXPECT_FALSE(capture.running());
    // One close so far, with nothing played yet.
    EXPECT_EQ(capture.suspends.load(), 1);

    SoundPtr s = player->open(p);
    ASSERT_NE(s, nullptr);
    // Decoded before play, so the first pull after the reopen has frames to mix.
    player->waitUntilDecoded();
    s->play();
    EXPECT_FALSE(player->outputSuspended()) << "a command reopens the stream at once";
    const int fade = player->fadeFrames();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(capture.mutex);
        // Waits for the reopen and then fade + 64 frames captured from it.
        return !capture.resumedAt.empty() && capture.captured.size() / 2 >= capture.resumedAt[0] + size_t(fade) + 64;
    }));
    std::vector<float> after;
    {
        std::lock_guard lock(capture.mutex);
        // The first frame of the reopened stream.
        const size_t first = capture.resumedAt[0];
        after.assign(capture.captured.begin() + ptrdiff_t(first * 2),
                     capture.captured.begin() + ptrdiff_t((first + size_t(fade) + 64) * 2));
    }
    // The sound starts in the very first pull (no delay) and rises from zero in even steps (no click).
    EXPECT_EQ(after[0], 0.0f);
    EXPECT_GT(after[2], 0.0f);
    // No step larger than level / fade plus 1%; with fade 220 that is about 0.0023.
    EXPECT_LE(maxStep(after), level / float(fade) * 1.01f);
    // After the fade the level is reached.
    for (int i = fade; i < fade + 64; ++i) EXPECT_FLOAT_EQ(after[size_t(2 * i)], level) << "frame " << i;

    EXPECT_TRUE(waitUntilStopped(*s, std::chrono::seconds(20)));
    EXPECT_TRUE(waitFor([&] { return player->outputSuspended(); })) << "and closes again once it has ended";
    // A second close once the sound has ended.
    EXPECT_EQ(capture.suspends.load(), 2);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join("\n").toStdString();
}

namespace {
struct CountingSink : MixSink {
    // Relaxed order is enough, since only the total is read.
    std::atomic<int64_t> frames{0};
    void takeMix(const float*, int n) noexcept override { frames.fetch_add(n, std::memory_order_relaxed); }
};
} // namespace

// A capture of the master output gets silence too: attaching it reopens a
// stream closed for lack of sound, and while it is attached the stream stays
// open, so the captured length follows the clock.
TEST(IdleStream, AnAttachedCaptureKeepsTheStreamOpenThroughSilence) {
    auto out = std::make_unique<CapturingOutput>(256);
    MemoryLog log;
    auto player = SoundPlayer::createWithOutput(std::move(out), log, quickIdle());
    ASSERT_TRUE(waitFor([&] { return player->outputSuspended(); }));

    CountingSink sink;
    // Attaching the sink reopens the stream right away.
    player->masterTap().attach(&sink);
    EXPECT_FALSE(player->outputSuspended()) << "attaching reopens at once";
    QThread::msleep(600); // several times the idle limit
    EXPECT_FALSE(player->outputSuspended());
    const int64_t seen = sink.frames.load();
    EXPECT_GT(seen, 0);
    QThread::msleep(100);
    EXPECT_GT(sink.frames.load(), seen) << "silence keeps flowing into the capture";

    player->masterTap().detach();
    EXPECT_TRUE(waitFor([&] { return player->outputSuspended(); })) << "without it the stream idles again";
}

namespace {
// A close that hangs, as one does while the sound server has stopped
// answering: suspend() returns only once the test lets it.
class HangingCloseOutput : public CapturingOutput {
public:
    using CapturingOutput::CapturingOutput;
    bool suspend() override {
        CapturingOutput::suspend(); // no pull runs from here on
        // Flags the close as under way so the test knows suspend has been entered.
        closing = true;
        std::unique_lock lock(gateMutex);
        // Blocks until release() opens the gate.
        gateCv.wait(lock, [this] { return open; });
        return true;
    }
    // Opens the gate under the lock, then wakes the waiting suspend.
    void release() {
        {
            std::lock_guard lock(gateMutex);
            open = true;
        }
        gateCv.notify_all();
    }
    std::atomic<bool> closing{false};
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool open = false;
};
} // namespace

// A command while the stream is closing never waits for the close: the
// window goes on at once, and the sound plays as soon as the close returns.
TEST(IdleStream, ACommandDuringAHangingCloseDoesNotWaitForItAndPlaysAfterIt) {
    QTemporaryDir dir;
    const QString p = dir.filePath("dc.wav");
    ASSERT_TRUE(writeSound(p, kFloatWav, kRate, 1, kRate / 10, [](int64_t, int) { return 0.5f; }));
    auto out = std::make_unique<HangingCloseOutput>(256);
    HangingCloseOutput& device = *out;
    MemoryLog log;
    auto player = SoundPlayer::createWithOutput(std::move(out), log, quickIdle());
    SoundPtr s = player->open(p);
    ASSERT_NE(s, nullptr);
    player->waitUntilDecoded();
    ASSERT_TRUE(waitFor([&] { return device.closing.load(); })) << "nothing sounds, so the guard starts to close";

    std::atomic<bool> released{false};
    // Releases the hanging close after 1.5 s, from its own thread.
    std::thread releaser([&] {
        QThread::msleep(1500);
        released = true;
        device.release();
    });
    s->play(); // would wait for the close with a guard that held its lock through it
    // Read right after play returns: had play waited for the close, released would already be
    // true.
    const bool returnedBeforeRelease = !released.load();
    releaser.join();
    EXPECT_TRUE(returnedBeforeRelease) << "the command waited for the hanging close";
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(device.mutex);
        return !device.resumedAt.empty();
    })) << "the close returned and the stream reopened for the waiting command";
    EXPECT_TRUE(waitUntilStopped(*s, std::chrono::seconds(20))) << "and the sound played to its end";
    float peak = 0.0f;
    {
        std::lock_guard lock(device.mutex);
        // The peak of everything captured after the reopen; the 0.5 DC must have played at full
        // level.
        for (size_t i = device.resumedAt[0] * 2; i < device.captured.size(); ++i)
            peak = std::max(peak, std::fabs(device.captured[i]));
    }
    EXPECT_FLOAT_EQ(peak, 0.5f);
}

TEST(IdleStream, RepeatedUnderrunsStepTheBufferUpOnceAndSaySoOnce) {
    auto out = std::make_unique<CapturingOutput>(256);
    CapturingOutput& capture = *out;
    MemoryLog log;
    PlayerOptions o = quickIdle();
    o.idleSuspendMs = -1; // keep streaming, as while the composer plays
    // Three underruns trigger the step up.
    o.underrunsBeforeFallback = 3;
    auto player = SoundPlayer::createWithOutput(std::move(out), log, o);
    EXPECT_EQ(player->outputBufferFrames(), 256);

    capture.fakeUnderruns = 2; // below the threshold: nothing happens
    QThread::msleep(400);
    // Reports are polled before checking that nothing changed.
    player->pollReports();
    EXPECT_EQ(player->outputBufferFrames(), 256);
    EXPECT_TRUE(log.lines.isEmpty());

    capture.fakeUnderruns = 3;
    // Reaching the threshold doubles the buffer from 256 to 512 frames.
    ASSERT_TRUE(waitFor([&] { return player->outputBufferFrames() == 512; }));
    // Many more underruns do not step it again.
    capture.fakeUnderruns = 50;
    QThread::msleep(400);
    player->pollReports();
    // Polled twice so no pending report is left out of the count.
    player->pollReports();
    ASSERT_EQ(log.lines.size(), 1);
    // The one log line names both sizes.
    EXPECT_TRUE(log.lines[0].contains("256") && log.lines[0].contains("512")) << log.lines[0].toStdString();
    // Underruns do not close the stream.
    EXPECT_FALSE(player->outputSuspended());
}

// The program's own output on a device whose callbacks come late on purpose:
// SDL's disk driver waits SDL_DISKAUDIODELAY ms between two pulls. 20 ms is
// far more than a 256-frame buffer covers (5.3 ms at 48 kHz, late past
// 13.3 ms), and less than a 512-frame one does (late past 26.7 ms).
TEST(IdleStream, TheDeviceCountsItsLateCallbacksAndStepsItsBufferUpOnce) {
    QTemporaryDir dir;
    // The disk driver writes the stream into this file.
    const QByteArray sink = QFile::encodeName(dir.filePath("device.raw"));
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", sink.constData());
    ScopedEnv delay("SDL_DISKAUDIODELAY", "20");
    MemoryLog log;
    PlayerOptions o = quickIdle();
    o.sampleRate = 48000;
    o.idleSuspendMs = -1; // keep streaming, as while the composer plays
    o.underrunsBeforeFallback = 3;
    auto player = SoundPlayer::createWithDevice(log, o);
    ASSERT_TRUE(player->hasDevice()) << log.lines.join("\n").toStdString();
    EXPECT_EQ(player->outputBufferFrames(), 256) << "the default request";

    ASSERT_TRUE(waitFor([&] { return player->outputBufferFrames() == 512; }))
        << "underruns counted: " << player->outputUnderruns();
    // At least the three needed for the step.
    EXPECT_GE(player->outputUnderruns(), 3u);
    // Once only: later late pulls (a loaded machine) change nothing.
    QThread::msleep(600);
    player->pollReports();
    EXPECT_EQ(player->outputBufferFrames(), 512);
    ASSERT_EQ(log.lines.filter("underran").size(), 1) << log.lines.join("\n").toStdString();
    const QString line = log.lines.filter("underran").first();
    EXPECT_TRUE(line.contains("256-frame") && line.contains("using 512 frames")) << line.toStdString();
    EXPECT_GT(QFile(dir.filePath("device.raw")).size(), 0) << "the reopened device still plays";
}

TEST(IdleStream, TheSdlDeviceClosesWhileSilentAndReopensToPlay) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    QTemporaryDir dir;
    const QString p = dir.filePath("short.wav");
    ASSERT_TRUE(writeSound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, kRate / 20,
                           [](int64_t k, int) { return float(std::sin(0.05 * double(k))) * 0.3f; }));
    MemoryLog log;
    auto player = SoundPlayer::createWithDevice(log, quickIdle());
    ASSERT_TRUE(player->hasDevice());
    EXPECT_EQ(player->outputBufferFrames(), 256) << "the default request";
    // The stream idles after 100 ms without sound.
    ASSERT_TRUE(waitFor([&] { return player->outputSuspended(); }));

    SoundPtr s = player->open(p);
    ASSERT_NE(s, nullptr);
    s->play();
    // play reopens it at once.
    EXPECT_FALSE(player->outputSuspended());
    EXPECT_TRUE(waitUntilStopped(*s, std::chrono::seconds(20))) << "the reopened device plays the sound to its end";
    EXPECT_TRUE(waitFor([&] { return player->outputSuspended(); }));
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join("\n").toStdString();
}

// ---------------------------------------------------------------------------
// The SPSC ring the player's commands, its reports and the capture writer's
// samples travel through.

namespace {

struct RingStep {
    enum Op { Push, PushAll, Pop, Read } op;
    int count;    // items offered (Push, PushAll) or wanted (Pop)
    int expected; // items accepted (Push, PushAll: all or 0) or taken (Pop, Read)
};

struct RingCase {
    const char* name;
    std::size_t minCapacity;
    std::size_t capacity;
    std::vector<RingStep> steps;
};

class Ring : public ::testing::TestWithParam<RingCase> {};

} // namespace

TEST_P(Ring, KeepsOrderAndRefusesWhatDoesNotFit) {
    const RingCase& c = GetParam();
    // The requested capacity is rounded up to a power of two: 5 gives 8.
    SpscRing<int> ring(c.minCapacity);
    ASSERT_EQ(ring.capacity(), c.capacity);
    // The producer writes 0, 1, 2, …; the consumer must read exactly that sequence.
    int nextIn = 0, nextOut = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const RingStep& s = c.steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        int done = 0;
        switch (s.op) {
        case RingStep::Push:
            // Each accepted push writes the next number; a refused push writes nothing and is not
            // retried.
            for (int k = 0; k < s.count; ++k)
                if (ring.push(nextIn)) {
                    ++nextIn;
                    ++done;
                }
            break;
        case RingStep::PushAll: {
            std::vector<int> block(size_t(s.count));
            for (int k = 0; k < s.count; ++k) block[size_t(k)] = nextIn + k;
            // pushAll takes all items or none.
            if (ring.pushAll(block.data(), block.size())) {
                nextIn += s.count;
                done = s.count;
            }
            break;
        }
        case RingStep::Pop:
            // Pops until count items or the ring is empty; each value must be the next expected
            // one.
            for (int k = 0, v = -1; k < s.count && ring.pop(v); ++k, ++done) ASSERT_EQ(v, nextOut++);
            break;
        case RingStep::Read: {
            // readable gives one contiguous run from the read position, fewer items than the ring
            // holds when they wrap; consume frees them.
            const std::span<const int> run = ring.readable();
            for (int v : run) ASSERT_EQ(v, nextOut++);
            done = int(run.size());
            ring.consume(run.size());
            break;
        }
        }
        EXPECT_EQ(done, s.expected);
        // After every step the ring holds what was written and not yet read.
        EXPECT_EQ(ring.size(), size_t(nextIn - nextOut));
    }
}

// In ABlockWrapsAndIsReadInTwoRuns the block of 5 starts at slot 6: 2 items fill slots 6 and 7 and
// 3 wrap to slots 0 to 2, so reads give 2, then 3, then 0. In ABlockThatDoesNotFitIsRefusedWhole 6
// of 8 slots are full, so 3 are refused whole and 2 fit.
INSTANTIATE_TEST_SUITE_P(Cases, Ring,
                         ::testing::Values(RingCase{.name = "EmptyGivesNothing",
                                                    .minCapacity = 4,
                                                    .capacity = 4,
                                                    .steps = {{.op = RingStep::Pop, .count = 1, .expected = 0},
                                                              {.op = RingStep::Read, .count = 0, .expected = 0}}},
                                           RingCase{.name = "FullRefusesTheNextItemAndKeepsTheRest",
                                                    .minCapacity = 4,
                                                    .capacity = 4,
                                                    .steps = {{.op = RingStep::Push, .count = 5, .expected = 4},
                                                              {.op = RingStep::PushAll, .count = 1, .expected = 0},
                                                              {.op = RingStep::Pop, .count = 5, .expected = 4},
                                                              {.op = RingStep::Pop, .count = 1, .expected = 0}}},
                                           RingCase{.name = "CapacityRoundsUpToAPowerOfTwo",
                                                    .minCapacity = 5,
                                                    .capacity = 8,
                                                    .steps = {{.op = RingStep::Push, .count = 9, .expected = 8}}},
                                           RingCase{.name = "SingleItemsWrapAround",
                                                    .minCapacity = 4,
                                                    .capacity = 4,
                                                    .steps = {{.op = RingStep::Push, .count = 3, .expected = 3},
                                                              {.op = RingStep::Pop, .count = 3, .expected = 3},
                                                              {.op = RingStep::Push, .count = 4, .expected = 4},
                                                              {.op = RingStep::Pop, .count = 4, .expected = 4}}},
                                           RingCase{.name = "ABlockWrapsAndIsReadInTwoRuns",
                                                    .minCapacity = 8,
                                                    .capacity = 8,
                                                    .steps = {{.op = RingStep::PushAll, .count = 6, .expected = 6},
                                                              {.op = RingStep::Read, .count = 0, .expected = 6},
                                                              {.op = RingStep::PushAll, .count = 5, .expected = 5},
                                                              {.op = RingStep::Read, .count = 0, .expected = 2},
                                                              {.op = RingStep::Read, .count = 0, .expected = 3},
                                                              {.op = RingStep::Read, .count = 0, .expected = 0}}},
                                           RingCase{.name = "ABlockThatDoesNotFitIsRefusedWhole",
                                                    .minCapacity = 8,
                                                    .capacity = 8,
                                                    .steps = {{.op = RingStep::PushAll, .count = 6, .expected = 6},
                                                              {.op = RingStep::PushAll, .count = 3, .expected = 0},
                                                              {.op = RingStep::PushAll, .count = 2, .expected = 2},
                                                              {.op = RingStep::Pop, .count = 9, .expected = 8}}}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(RingProperties, PositionsAreLockFreeAndEveryRealTimeMethodIsNoexcept) {
    // Checked at compile time for both element types the player uses.
    static_assert(SpscRing<MixCommand>::kLockFree && SpscRing<int16_t>::kLockFree);
    SpscRing<int> ring(4);
    int v = 0;
    static_assert(noexcept(ring.push(v))&& noexcept(ring.pushAll(&v, 1))&& noexcept(ring.pop(v))&& noexcept(
        ring.readable())&& noexcept(ring.consume(0))&& noexcept(ring.size()));
    // And at run time: the platform's atomic size_t is lock-free.
    EXPECT_TRUE(std::atomic<std::size_t>{}.is_lock_free());
}

TEST(RingProperties, AProducerAndAConsumerThreadSeeEveryItemInOrder) {
    SpscRing<int> ring(64);
    // 200000 items through 64 slots wrap the ring thousands of times.
    constexpr int kItems = 200000;
    std::thread producer([&] {
        // Spins on a full ring until the push is accepted.
        for (int i = 0; i < kItems;)
            if (ring.push(i)) ++i;
    });
    int expected = 0;
    while (expected < kItems) {
        int v = -1;
        // Spins on an empty ring; each popped value must be the next one.
        if (ring.pop(v)) { ASSERT_EQ(v, expected++); }
    }
    producer.join();
    EXPECT_EQ(ring.size(), 0u);
}

// ---------------------------------------------------------------------------
// The player's UI-thread methods belong to the thread that created it.

TEST(PlayerThreadCheckDeathTest, AUiThreadCallFromAnotherThreadStopsADebugBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "the owner-thread check is compiled out of release builds (NDEBUG)";
#else
    // The threadsafe style runs each death test in a fresh process, which suits code that starts
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const QString p = dir.filePath("s.wav");
    ASSERT_TRUE(writeSound(p, kFloatWav, kRate, 1, 100, [](int64_t, int) { return 0.5f; }));
    PlayerOptions options;
    options.synchronousDecode = true;
    auto player = SoundPlayer::createOffline(options);
    SoundPtr s = player->open(p);
    ASSERT_NE(s, nullptr);
    s->play(); // from the creating thread: allowed
    player->pollReports();

    // Each UI-thread method called from another thread must end the process with a message naming
    // the method.
    EXPECT_DEATH(std::thread([&] { player->pollReports(); }).join(),
                 "SoundPlayer::pollReports: UI-thread method called from another thread");
    EXPECT_DEATH(std::thread([&] { s->play(); }).join(),
                 "PlayerSound::play: UI-thread method called from another thread");
    EXPECT_DEATH(std::thread([&] { (void)s->isPlaying(); }).join(),
                 "PlayerSound::isPlaying: UI-thread method called from another thread");
    // The meters are for any thread.
    float left = 0, right = 0;
    // takePeaks from another thread is allowed; nothing has been rendered, so the peak is 0.
    std::thread([&] { player->takePeaks(left, right); }).join();
    EXPECT_EQ(left, 0.0f);
#endif
}

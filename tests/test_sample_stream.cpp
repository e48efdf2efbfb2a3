// Long samples stream from disk through a small ring with their head kept
// decoded: they cost a few MB instead of their whole length, and what plays
// is, frame for frame, what a whole decode would have played.
#include "audio/audio_output.h"
#include "audio/sample_stream.h"
#include "audio/sound_player.h"
#include "audio/voice_mixer.h"
#include "support/fakes.h"
#include "support/tones.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

constexpr int kRate = 44100;
constexpr int64_t kUnbounded = int64_t(1) << 40;
constexpr int64_t kSmallBudget = int64_t(16) << 20; // a file over 1 MiB decoded streams
constexpr int kBlock = 512;

int64_t decodedBytes(double seconds) { return int64_t(seconds * kRate) * 2 * int64_t(sizeof(float)); }

PlayerOptions offline(int64_t budget) {
    PlayerOptions o;
    o.sampleRate = kRate;
    o.synchronousDecode = true;
    o.cacheBytes = budget;
    return o;
}

// What the test does to the sound between buffers.
struct Step {
    enum Kind { Play, PlayLooping, Stop, Render } kind;
    double seconds = 0; // Render
};

struct Played {
    std::vector<float> frames;
    bool streamed = false;
    int64_t peakCachedBytes = 0;
};

Played playScript(const QString& path, int64_t budget, const std::vector<Step>& script) {
    auto player = SoundPlayer::createOffline(offline(budget));
    SoundPtr sound = player->open(path);
    Played out;
    if (!sound) return out;
    out.streamed = static_cast<PlayerSound&>(*sound).data().isStreamHead();
    std::vector<float> block(2 * kBlock);
    for (const Step& step : script) {
        switch (step.kind) {
        case Step::Play: sound->play(); break;
        case Step::PlayLooping: sound->playLooping(); break;
        case Step::Stop: sound->stop(); break;
        case Step::Render:
            for (int64_t left = int64_t(step.seconds * kRate); left > 0; left -= kBlock) {
                const int n = int(std::min<int64_t>(kBlock, left));
                player->render(block.data(), n);
                out.frames.insert(out.frames.end(), block.begin(), block.begin() + 2 * n);
                out.peakCachedBytes = std::max(out.peakCachedBytes, player->cachedBytes());
            }
            break;
        }
    }
    return out;
}

// Index of the first frame whose left sample is not zero (-1: none).
int64_t firstSound(const std::vector<float>& stereo) {
    for (size_t i = 0; i < stereo.size(); i += 2)
        if (stereo[i] != 0.0f) return int64_t(i / 2);
    return -1;
}

} // namespace

TEST(SampleStream, OnlyFilesBeyondTheirShareOfTheBudgetStream) {
    const int64_t budget = int64_t(512) << 20;
    const int64_t share = budget / StreamReader::kBudgetShare / 8; // in stereo float frames
    EXPECT_FALSE(StreamReader::shouldStream(share, budget));
    EXPECT_TRUE(StreamReader::shouldStream(share + 1, budget));
    EXPECT_TRUE(StreamReader::shouldStream(int64_t(600) * 48000, budget)) << "a ten-minute atmosphere";
    // Never a file barely longer than the head it would keep anyway.
    EXPECT_FALSE(StreamReader::shouldStream(2 * SampleData::kHeadFrames - 1, 1 << 20));
    EXPECT_TRUE(StreamReader::shouldStream(2 * SampleData::kHeadFrames, 1 << 20));
}

// The same script on a player that decodes the whole file and on one that
// streams it gives the same frames, bit for bit: the first play, loops over
// the end (into the head and out of it again), a restart while it sounds
// (the old voice fades on its own window while the new one starts) and a stop.
TEST(SampleStream, AStreamedSamplePlaysBitForBitWhatAWholeDecodePlays) {
    struct Case {
        const char* name;
        int fileRate;
        double seconds;
    };
    const Case cases[] = {
        {"same rate", 44100, 20.0},
        {"converted down from 48 kHz", 48000, 20.0},
        {"converted up from 22.05 kHz", 22050, 20.0},
    };
    const std::vector<Step> script = {
        {Step::PlayLooping}, {Step::Render, 47.0}, {Step::PlayLooping}, {Step::Render, 9.0},
        {Step::Play},        {Step::Render, 8.0},  {Step::Stop},        {Step::Render, 0.5},
    };
    QTemporaryDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tmp.filePath(QString("tone%1.wav").arg(c.fileRate));
        ASSERT_TRUE(writeTone(path, 331.0, c.seconds, 0.4, c.fileRate));

        const Played whole = playScript(path, kUnbounded, script);
        const Played streamed = playScript(path, kSmallBudget, script);
        EXPECT_FALSE(whole.streamed);
        EXPECT_TRUE(streamed.streamed);
        ASSERT_EQ(whole.frames.size(), streamed.frames.size());
        EXPECT_GT(firstSound(whole.frames), -1);
        const auto mismatch = std::mismatch(whole.frames.begin(), whole.frames.end(), streamed.frames.begin());
        EXPECT_TRUE(mismatch.first == whole.frames.end())
            << "first difference at frame " << (mismatch.first - whole.frames.begin()) / 2;

        // The whole decode holds all of it; the stream its head and one or two windows.
        EXPECT_GE(whole.peakCachedBytes, decodedBytes(c.seconds) * 95 / 100);
        EXPECT_LT(streamed.peakCachedBytes, int64_t(5) << 20);
        EXPECT_LT(streamed.peakCachedBytes, whole.peakCachedBytes / 3);
    }
}

TEST(SampleStream, AFileGoneBeforeItsSecondPassEndsAfterItsHeadInsteadOfHanging) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("atmo.wav");
    ASSERT_TRUE(writeTone(path, 440.0, 8.0, 0.4));
    auto player = SoundPlayer::createOffline(offline(kSmallBudget));
    SoundPtr sound = player->open(path);
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(QFile::remove(path)); // the head is decoded; the rest can no longer be read
    sound->play();
    std::vector<float> block(2 * kBlock);
    int64_t rendered = 0;
    while (sound->isPlaying() && rendered < 10 * kRate) {
        player->render(block.data(), kBlock);
        rendered += kBlock;
    }
    EXPECT_FALSE(sound->isPlaying()) << "it ended rather than wait for the missing rest";
    EXPECT_GE(rendered, SampleData::kHeadFrames);
    EXPECT_LT(rendered, SampleData::kHeadFrames + 2 * kBlock);
}

namespace {

// An output whose thread pulls buffers at `speed` times real time and keeps
// everything it pulled: the reader thread has to keep ahead of it.
class PacedOutput : public AudioOutput {
public:
    explicit PacedOutput(double speed) : speed_(speed) {}
    ~PacedOutput() override {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int sampleRate() const override { return kRate; }
    int bufferFrames() const override { return kBlock; }
    void start(VoiceMixer* mixer) override {
        thread_ = std::thread([this, mixer] {
            std::vector<float> buffer(2 * kBlock);
            const auto period = std::chrono::nanoseconds(int64_t(1e9 * kBlock / kRate / speed_));
            auto next = std::chrono::steady_clock::now();
            while (!quit_) {
                mixer->process(buffer.data(), kBlock);
                {
                    std::lock_guard lock(mutex);
                    pulled.insert(pulled.end(), buffer.begin(), buffer.end());
                }
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
    size_t pulledFrames() {
        std::lock_guard lock(mutex);
        return pulled.size() / 2;
    }

    std::mutex mutex;
    std::vector<float> pulled;

private:
    double speed_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

} // namespace

// On a device the reader is a thread of its own that keeps each window ahead
// of its voice: at three times real time, across loops, the frames still equal a
// whole decode's, and the memory stays that of the head and a window.
TEST(SampleStream, TheReaderThreadKeepsAheadOfAVoiceOnADevice) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("atmo.wav");
    const double seconds = 7.0;
    ASSERT_TRUE(writeTone(path, 523.0, seconds, 0.4));
    const double listen = 16.0; // two loops and a bit

    const Played whole = playScript(path, kUnbounded, {{Step::PlayLooping}, {Step::Render, listen}});

    auto out = std::make_unique<PacedOutput>(3.0);
    PacedOutput& device = *out;
    MemoryLog log;
    PlayerOptions o;
    o.cacheBytes = kSmallBudget;
    o.idleSuspendMs = -1;
    auto player = SoundPlayer::createWithOutput(std::move(out), log, o);
    SoundPtr sound = player->open(path);
    ASSERT_NE(sound, nullptr);
    player->waitUntilDecoded();
    ASSERT_TRUE(static_cast<PlayerSound&>(*sound).data().isStreamHead());
    // The stream's own start fades in (as every start of a device stream
    // does): let that pass before the sound starts, so its frames are its own.
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (device.pulledFrames() < size_t(4 * kBlock) && std::chrono::steady_clock::now() < started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(device.pulledFrames(), size_t(4 * kBlock));
    const size_t before = device.pulledFrames();
    sound->playLooping();
    int64_t peakCached = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (device.pulledFrames() < before + size_t((listen + 1) * kRate) &&
           std::chrono::steady_clock::now() < deadline) {
        peakCached = std::max(peakCached, player->cachedBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sound->stop();
    std::vector<float> pulled;
    {
        std::lock_guard lock(device.mutex);
        pulled = device.pulled;
    }
    // The voice began at the start of some buffer after `before`: align on its first sound.
    const int64_t startWhole = firstSound(whole.frames);
    const int64_t startDevice = firstSound(pulled);
    ASSERT_GE(startWhole, 0);
    ASSERT_GE(startDevice, int64_t(before));
    const int64_t n = int64_t(listen * kRate) - startWhole;
    ASSERT_GE(int64_t(pulled.size() / 2) - startDevice, n);
    const auto a = whole.frames.begin() + startWhole * 2;
    const auto b = pulled.begin() + startDevice * 2;
    const auto mismatch = std::mismatch(a, a + n * 2, b);
    EXPECT_TRUE(mismatch.first == a + n * 2) << "first difference at frame " << (mismatch.first - a) / 2;
    EXPECT_LT(peakCached, int64_t(5) << 20);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join("\n").toStdString();
}

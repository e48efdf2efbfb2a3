// The decoded-sample budget: samples not sounding are let go least recently
// used first and decoded again at their next play, and nobody can hear it.
#include "app/render.h"
#include "audio/sample_cache.h"
#include "audio/sound_player.h"
#include "support/tones.h"

#include "support/wav_facts.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <vector>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

constexpr int64_t kSecondBytes = 44100 * 2 * 4; // one decoded second, stereo float

// A library of tones, a few seconds each, with a different pitch per sample.
QString toneLibrary(const QTemporaryDir& tmp, int perBank, double seconds) {
    const char* banks[] = {"BankAtmo", "BankRhytm", "BankVoice", "BankCounter", "BankNumbers", "BankMusic"};
    int n = 0;
    for (const char* bank : banks) {
        const QString folder = tmp.filePath(QString("lib/Sounds/") + bank);
        QDir().mkpath(folder);
        for (int i = 0; i < perBank; ++i, ++n)
            writeTone(folder + QString("/tone%1.wav").arg(i), 200 + 37 * n, seconds, 0.2);
    }
    return tmp.filePath("lib");
}

} // namespace

TEST(SampleCache, LetsTheLeastRecentlyUsedGoFirstAndNeverWhatSounds) {
    SampleCache cache(100);
    for (uint32_t id : {1u, 2u, 3u, 4u}) cache.touch(id);
    cache.touch(1); // now 2 is the oldest, then 3, 4, 1
    const std::vector<int64_t> size{0, 40, 40, 40, 40};
    auto sizeOf = [&](uint32_t id) { return size[id]; };
    auto all = [](uint32_t) { return true; };
    EXPECT_EQ(cache.victims(sizeOf, all, 0), (std::vector<uint32_t>{2, 3}));
    // 2 sounds: it stays, and the next oldest go instead.
    EXPECT_EQ(cache.victims(
                  sizeOf, [](uint32_t id) { return id != 2; }, 0),
              (std::vector<uint32_t>{3, 4}));
    // The one just drawn stays even when it is the oldest.
    EXPECT_EQ(cache.victims(sizeOf, all, 2), (std::vector<uint32_t>{3, 4}));
    // Within the budget nothing goes.
    SampleCache roomy(1000);
    roomy.touch(1);
    EXPECT_TRUE(roomy.victims(sizeOf, all, 0).empty());
}

TEST(SampleCache, APlayerStaysWithinItsBudgetAndAnEvictedSampleSoundsTheSameWhenDrawnAgain) {
    QTemporaryDir tmp;
    const QString lib = toneLibrary(tmp, 2, 2.0);
    PlayerOptions options;
    options.synchronousDecode = true;
    options.cacheBytes = 5 * kSecondBytes; // two and a half samples
    auto player = SoundPlayer::createOffline(options);
    std::vector<SoundPtr> sounds;
    for (const QString& bank : QDir(lib + "/Sounds").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& f : QDir(lib + "/Sounds/" + bank).entryList(QDir::Files))
            sounds.push_back(player->open(lib + "/Sounds/" + bank + "/" + f));
    ASSERT_EQ(sounds.size(), 12u);

    // Plays each to its end, one after another, twice over.
    auto playThrough = [&](const SoundPtr& s) {
        s->play();
        std::vector<float> out;
        std::vector<float> block(2 * 4096);
        while (s->isPlaying()) {
            player->render(block.data(), 4096);
            out.insert(out.end(), block.begin(), block.end());
            EXPECT_LE(player->cachedBytes(), options.cacheBytes + 3 * kSecondBytes) << "budget plus the one sounding";
        }
        return out;
    };
    std::vector<std::vector<float>> first;
    for (const SoundPtr& s : sounds) first.push_back(playThrough(s));
    EXPECT_GT(player->cacheEvictions(), 0);
    EXPECT_FALSE(static_cast<PlayerSound&>(*sounds[0]).holdsData()) << "the oldest was let go";
    for (size_t i = 0; i < sounds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(playThrough(sounds[i]), first[i]) << "decoded again, bit for bit the same";
        EXPECT_EQ(sounds[i]->volume(), 100);
    }
}

TEST(SampleCache, ARenderWithASmallBudgetIsBitIdenticalToAnUnboundedOne) {
    QTemporaryDir tmp;
    RenderOptions o;
    o.libraryBase = toneLibrary(tmp, 4, 3.0); // 24 samples, about 25 MB decoded
    o.resources = QStringLiteral(SONOQUILL_BUILD_DIR) + "/resources";
    o.durationMs = 180000;
    o.tempo = 10;
    o.seed = 21;
    o.floatFormat = true;
    o.progress = false;
    QString text;
    QTextStream err(&text);

    o.output = tmp.filePath("unbounded.wav");
    o.cacheBytes = int64_t(1) << 40;
    const auto unbounded = render(o, err);
    ASSERT_TRUE(unbounded) << text.toStdString();
    EXPECT_EQ(unbounded->cacheEvictions, 0);

    o.output = tmp.filePath("small.wav");
    o.cacheBytes = 4 * kSecondBytes;
    const auto small = render(o, err);
    ASSERT_TRUE(small) << text.toStdString();
    EXPECT_GT(small->cacheEvictions, 10) << "the budget was tight enough to matter";
    EXPECT_EQ(small->draws, unbounded->draws);
    const QByteArray a = fileBytes(tmp.filePath("unbounded.wav")), b = fileBytes(tmp.filePath("small.wav"));
    ASSERT_GT(a.size(), 180 * 44100 * 8);
    EXPECT_TRUE(a == b) << "the frames played differ";
}

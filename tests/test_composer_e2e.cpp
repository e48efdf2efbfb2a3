// The whole composer in virtual time on the real offline player: a library
// of pure tones, one frequency per bank, a seeded walk of several minutes,
// and the rendered audio checked for which bank sounds and how loud.
#include "audio/sound_player.h"
#include "support/harness.h"
#include "support/tones.h"

#include <QDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

constexpr int kRate = 44100;
constexpr int kWindow = kRate / 10; // 100 ms analysis windows
constexpr double kToneLevel = 0.25; // amplitude written into the sample files

struct BankTone {
    const char* folder;
    double frequency;
    std::vector<double> lengths; // seconds, one sample each
    QSlider* main::*slider;
    SoundPtr main::*current;
};

// High, well separated frequencies: the built-in sounds have next to no
// energy up there, and a Hann window keeps the banks from leaking into each other.
const BankTone kTones[] = {
    {"BankAtmo", 5000, {2.0, 2.0}, &main::SliderAtmo, &main::CurrentSoundAtmo},
    {"BankRhytm", 5700, {0.3, 0.6, 1.0}, &main::SliderRhytm, &main::CurrentSoundRhytm},
    {"BankVoice", 6400, {0.4, 0.8}, &main::SliderVoice, &main::CurrentSoundVoice},
    {"BankCounter", 7100, {1.5, 2.5}, &main::SliderCounter, &main::CurrentSoundCounter},
    {"BankNumbers", 7800, {0.3, 0.5, 0.7}, &main::SliderNumbers, &main::CurrentSoundNumbers},
    {"BankMusic", 8500, {0.6, 1.0}, &main::SliderMusic, &main::CurrentSoundMusic},
};
constexpr int kBanks = 6;
constexpr int kChannels = 7; // six banks and the built-in sounds
// The built-in sounds live low: the Ton and its bell on D5/D6, the beep on D6,
// the push-away blip gliding from D5 down to A4. Their level is the largest
// of these bins.
const double kBuiltInBins[] = {440, 466, 494, 523, 554, 587.33, 660, 740, 880, 1000, 1174.66};

float gainFor(int volume) {
    const double x = volume / 100.0;
    return volume >= 100 ? 1.0f : float(x * x);
}

// What one channel did during one window of rendering.
struct ChannelState {
    // A sound object whose volume is 0 while its slider is 0 (for the
    // built-ins: the Sounds slider, all three at 0), or null.
    const void* silenced = nullptr;
    bool silencedSteady = true;
    // The sound that played, or null; the lowest volume it had.
    const void* sounding = nullptr;
    bool soundingSteady = true;
    bool anySounding = false;
    int minVolume = 100;
    // The channel's slider stood at 0 throughout.
    bool sliderZero = false;
    // The push-away blip played (built-ins only): nothing but the Sounds
    // slider ever sets its volume.
    bool blip = false;
};

struct Window {
    std::array<double, kChannels> amplitude{};
    std::array<ChannelState, kChannels> state{};
    int phase = -1;
    bool jingle = false;
};

// Renders exactly the frames of every virtual-time interval and cuts them
// into analysis windows, noting each channel's state while it was rendered.
class Renderer {
public:
    Renderer(SoundPlayer& player, VirtualScheduler& scheduler) : player_(player) {
        scheduler.onTimeAdvance = [this](int64_t, int64_t to) { renderUntil(to); };
    }
    void attach(main& w) { w_ = &w; }

    std::vector<Window> windows;
    int phase = -1;
    std::vector<float>* capture = nullptr; // raw stereo, when set

private:
    // Frames due by time `ms`, counted from time 0 so the rounding never drifts.
    static int64_t framesAt(int64_t ms) { return ms * kRate / 1000; }

    void renderUntil(int64_t ms) {
        int64_t frames = framesAt(ms) - rendered_;
        rendered_ += frames;
        noteState();
        std::vector<float> buf;
        while (frames > 0) {
            const int n = int(std::min<int64_t>(frames, kWindow - int64_t(mono_.size())));
            buf.resize(size_t(n) * 2);
            player_.render(buf.data(), n);
            if (capture) capture->insert(capture->end(), buf.begin(), buf.end());
            for (int i = 0; i < n; ++i) mono_.push_back(0.5f * (buf[2 * i] + buf[2 * i + 1]));
            frames -= n;
            if (mono_.size() == size_t(kWindow)) finishWindow();
        }
    }

    ChannelState stateOf(int c) {
        ChannelState s;
        if (!w_) return s;
        if (c < kBanks) {
            const SoundPtr& cur = w_->*kTones[c].current;
            s.sliderZero = (w_->*kTones[c].slider)->value() == 0;
            if (!cur) return s;
            if ((w_->*kTones[c].slider)->value() == 0 && cur->volume() == 0) s.silenced = cur.get();
            if (cur->isPlaying()) {
                s.sounding = cur.get();
                s.minVolume = cur->volume();
            }
            return s;
        }
        Resources& r = w_->resources();
        const SoundPtr built[] = {r.beep01(), r.beep03(), r.einzelton()};
        s.sliderZero = w_->SliderSound->value() == 0;
        s.blip = r.beep03()->isPlaying();
        bool allZero = s.sliderZero;
        for (const SoundPtr& b : built) {
            allZero = allZero && b->volume() == 0;
            if (b->isPlaying()) {
                s.sounding = w_->SliderSound; // any of the three
                s.minVolume = std::min(s.minVolume, b->volume());
            }
        }
        if (allZero) s.silenced = w_->SliderSound;
        return s;
    }

    // The state in effect for the frames about to be rendered, folded into the open window.
    void noteState() {
        for (int c = 0; c < kChannels; ++c) {
            const ChannelState now = stateOf(c);
            ChannelState& acc = open_.state[c];
            if (!started_) {
                acc = now;
                acc.anySounding = now.sounding != nullptr;
                continue;
            }
            if (acc.silenced != now.silenced) acc.silencedSteady = false;
            if (acc.sounding != now.sounding) acc.soundingSteady = false;
            acc.anySounding = acc.anySounding || now.sounding;
            acc.sliderZero = acc.sliderZero && now.sliderZero;
            acc.blip = acc.blip || now.blip;
            acc.minVolume = std::min(acc.minVolume, now.minVolume);
        }
        if (w_ && w_->resources().start_quendalor()->isPlaying()) open_.jingle = true;
        open_.phase = phase;
        started_ = true;
    }

    void finishWindow() {
        for (int c = 0; c < kBanks; ++c)
            open_.amplitude[c] = toneAmplitude(mono_.data(), mono_.size(), kTones[c].frequency, kRate);
        double low = 0;
        for (double f : kBuiltInBins) low = std::max(low, toneAmplitude(mono_.data(), mono_.size(), f, kRate));
        open_.amplitude[kBanks] = low;
        windows.push_back(open_);
        open_ = Window{};
        started_ = false;
        mono_.clear();
        // The rest of the interval being rendered runs on the same state.
        noteState();
    }

    SoundPlayer& player_;
    main* w_ = nullptr;
    int64_t rendered_ = 0;
    std::vector<float> mono_;
    Window open_;
    bool started_ = false;
};

// Windows of `phase` in which channel c's slider stood at 0 (this window and
// the one before) while the channel had something playing that must be
// silent: for the built-ins anything; for a bank the sound that played when
// the slider went to 0 (`victim`), any sound of the banks whose points set
// the volume from the slider at each draw (Voice, Counter, Numbers, Music),
// and any sound at volume 0. The Atmo draw and the drum points set no volume,
// so a sample they start keeps the volume its object had.
std::vector<size_t> silencedWindows(const std::vector<Window>& win, int c, int phase, const void* victim,
                                    int* victimWindows = nullptr) {
    std::vector<size_t> out;
    for (size_t i = 1; i < win.size(); ++i) {
        const ChannelState& now = win[i].state[c];
        const ChannelState& before = win[i - 1].state[c];
        if (win[i].phase != phase || !now.sliderZero || !before.sliderZero) continue;
        if (c == kBanks) {
            if (now.anySounding) out.push_back(i);
            continue;
        }
        // The same sound for two windows: a sound drawn in this window may
        // glide to its new volume during its first milliseconds.
        if (!now.sounding || !now.soundingSteady || !before.soundingSteady || before.sounding != now.sounding) continue;
        const bool isVictim = victim && now.sounding == victim;
        const bool setsVolume = c == 2 || c == 3 || c == 4 || c == 5;
        const bool atZero = now.silenced && now.silencedSteady;
        if (!isVictim && !setsVolume && !atZero) continue;
        out.push_back(i);
        if (isVictim && victimWindows) ++*victimWindows;
    }
    return out;
}

QString writeToneLibrary(const QString& base) {
    for (const BankTone& b : kTones) {
        const QString dir = base + "/Sounds/" + b.folder;
        QDir().mkpath(dir);
        int k = 1;
        for (double len : b.lengths)
            if (!writeTone(dir + QString("/%1-%2.wav").arg(b.folder).arg(k++), b.frequency, len, kToneLevel))
                return dir;
    }
    return QString();
}

} // namespace

TEST(ComposerEndToEnd, SeededWalkSoundsEveryBankFollowsTheSlidersAndFallsSilentOnStop) {
    QTemporaryDir dir;
    ASSERT_EQ(writeToneLibrary(dir.path()), QString());
    PlayerOptions options;
    options.synchronousDecode = true;
    auto player = SoundPlayer::createOffline(options);
    ASSERT_EQ(player->sampleRate(), kRate);

    Harness h(dir.path(), player.get());
    Renderer renderer(*player, h.scheduler);
    main& w = h.open();
    renderer.attach(w);

    // Fastest tempo, then start: the walk and frame tick run at 100 ms.
    w.SliderTempo->setValue(10);
    w.pbStart->click();
    ASSERT_EQ(w.pbStart->text(), "Stop");
    ASSERT_EQ(w.UpdateTimer.period(), 100);
    ASSERT_EQ(w.TimerAuto.period(), 100);

    // Reference stretch with every slider at 50.
    renderer.phase = -1;
    h.advance(180'000);

    // Each of the seven sliders in turn goes to 0 while its channel sounds,
    // stays there for at least 20 s and until a few windows show its effect
    // (the Counter point is rarely met), then back to 50.
    const std::vector<Window>& win = renderer.windows;
    QSlider* sliders[kChannels];
    for (int c = 0; c < kBanks; ++c) sliders[c] = w.*kTones[c].slider;
    sliders[kBanks] = w.SliderSound;
    constexpr int64_t kCap = 900'000;
    const void* victims[kChannels] = {};
    for (int c = 0; c < kChannels; ++c) {
        SCOPED_TRACE(c);
        int64_t spent = 0;
        int victimWindows = 0;
        // Catch the channel just as it starts a sound (the looping Atmo at any
        // time), so the slider's effect on a playing sound shows for a while.
        while (c < kBanks && victimWindows == 0) {
            renderer.phase = kChannels + c; // waiting, slider back at 50
            sliders[c]->setValue(50);
            auto fresh = [&] {
                if (win.size() < 2) return false;
                const ChannelState& now = win.back().state[c];
                const ChannelState& before = win[win.size() - 2].state[c];
                return now.sounding && now.soundingSteady && (c == 0 || before.sounding != now.sounding);
            };
            while (!fresh()) {
                ASSERT_LT(spent, kCap) << "channel never sounded";
                h.advance(100);
                spent += 100;
            }
            victims[c] = win.back().state[c].sounding;
            renderer.phase = c;
            sliders[c]->setValue(0);
            h.advance(2000);
            spent += 2000;
            victimWindows = 0;
            silencedWindows(win, c, c, victims[c], &victimWindows);
        }
        renderer.phase = c;
        sliders[c]->setValue(0);
        int64_t held = 0;
        while (held < 20'000 || silencedWindows(win, c, c, victims[c]).size() < 3 ||
               (c == kBanks && !std::any_of(win.begin(), win.end(), [&](const Window& x) {
                    return x.phase == c && x.state[c].sliderZero && x.state[c].blip;
                }))) {
            ASSERT_LT(held, kCap);
            h.advance(1000);
            held += 1000;
        }
        sliders[c]->setValue(50);
    }
    renderer.phase = 100;
    h.advance(1000);

    // Every bank sounds at some point, and wherever its current sound played
    // a whole window at volume v, its tone is there at about that level.
    for (int c = 0; c < kBanks; ++c) {
        SCOPED_TRACE(kTones[c].folder);
        int audible = 0;
        double lowest = 1e9;
        for (const Window& x : win) {
            const ChannelState& s = x.state[c];
            if (!s.sounding || !s.soundingSteady || s.minVolume == 0) continue;
            ++audible;
            const double expected = kToneLevel * gainFor(s.minVolume);
            lowest = std::min(lowest, x.amplitude[c] / expected);
            EXPECT_GT(x.amplitude[c], 0.5 * expected);
        }
        EXPECT_GT(audible, 0);
        std::printf("[ figures  ] %-12s sounded in %5d windows; lowest level/expected %.3f\n", kTones[c].folder,
                    audible, audible ? lowest : 0.0);
    }

    // The built-in sounds were heard too (outside the start jingle).
    {
        int heard = 0;
        for (const Window& x : win)
            if (x.phase != kBanks && x.state[kBanks].sounding && !x.jingle && x.amplitude[kBanks] > 0.005) ++heard;
        EXPECT_GT(heard, 0);
        std::printf("[ figures  ] built-ins heard in %d windows\n", heard);
    }

    // A slider at 0 silences its channel: wherever the channel's sound was
    // playing at volume 0 for this window and the one before, its tone is gone.
    for (int c = 0; c < kChannels; ++c) {
        SCOPED_TRACE(c);
        int victimWindows = 0;
        const std::vector<size_t> silenced = silencedWindows(win, c, c, victims[c], &victimWindows);
        const int checked = int(silenced.size());
        if (c < kBanks) { EXPECT_GE(victimWindows, 1); }
        double loudest = 0;
        for (size_t i : silenced) loudest = std::max(loudest, win[i].amplitude[c]);
        EXPECT_GE(checked, 3);
        EXPECT_LT(loudest, 1e-3);
        std::printf("[ figures  ] channel %d at 0: %4d windows checked (%d of the sound playing as it moved), "
                    "loudest %.2e\n",
                    c, checked, victimWindows, loudest);
    }

    // Stop: the output is exactly silent once one fade has passed.
    ASSERT_TRUE(w.CurrentSoundAtmo);
    const Window& last = win.back();
    double lastLevel = 0;
    for (double a : last.amplitude) lastLevel = std::max(lastLevel, a);
    std::vector<float> tail;
    renderer.capture = &tail;
    w.pbStart->click();
    ASSERT_EQ(w.pbStart->text(), "Start");
    h.advance(500);
    renderer.capture = nullptr;
    const size_t fade = size_t(player->fadeFrames());
    ASSERT_GT(tail.size(), 2 * fade + 2 * 4410);
    size_t nonZeroAfterFade = 0;
    for (size_t i = 2 * fade; i < tail.size(); ++i)
        if (tail[i] != 0.0f) ++nonZeroAfterFade;
    EXPECT_EQ(nonZeroAfterFade, 0u);
    float fadePeak = 0;
    for (size_t i = 0; i < 2 * fade; ++i) fadePeak = std::max(fadePeak, std::abs(tail[i]));
    std::printf("[ figures  ] before stop: level %.4f; fade of %zu frames peaks at %.4f\n", lastLevel, fade,
                double(fadePeak));
    EXPECT_GT(lastLevel + double(fadePeak), 0.0);
}

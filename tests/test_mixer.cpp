// The bank mixer, the master volume and the tempo.
#include "support/harness.h"

#include <QSignalBlocker>
#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// A player whose sounds write every call into one shared journal, so the
// order of calls across different sounds can be read back.
class JournalSound : public FakeSound {
public:
    // Holds the journal by reference, so the journal must outlive the sound; each override writes
    // "verb name" first and then lets FakeSound do its own bookkeeping.
    JournalSound(QString name, QStringList& journal) : FakeSound(std::move(name)), journal_(journal) {}
    void play() override {
        journal_ << "play " + name();
        FakeSound::play();
    }
    void playLooping() override {
        journal_ << "loop " + name();
        FakeSound::playLooping();
    }
    void stop() override {
        journal_ << "stop " + name();
        FakeSound::stop();
    }
    // Writes "vol <name> <value>", the same form volumeCalls builds for comparison.
    void setVolume(int v) override {
        journal_ << "vol " + name() + " " + QString::number(v);
        FakeSound::setVolume(v);
    }

private:
    QStringList& journal_;
};

// Opens every sound as a JournalSound logging into its one shared journal, and keeps each one by
// file name so tests can fetch it later with sound().
class JournalAudio : public SoundOpener {
public:
    SoundPtr open(const QString& path) override {
        const QFileInfo f(path);
        // A missing or zero-byte file gives nullptr, so only files written with content ever
        // become sounds.
        if (!f.isFile() || f.size() == 0) return nullptr;
        auto s = std::make_shared<JournalSound>(f.fileName(), journal);
        // Opening the same file name again replaces the stored entry, so sound() returns the
        // newest instance.
        sounds[f.fileName()] = s;
        return s;
    }
    // QHash::value returns an empty pointer for a name never opened, which is why tests
    // ASSERT_TRUE before using the result.
    std::shared_ptr<JournalSound> sound(const QString& name) const { return sounds.value(name); }
    QStringList journal;
    QHash<QString, std::shared_ptr<JournalSound>> sounds;
};

// Indices into kChannels; the order must match that table.
enum BankIx { Atmo, Rhytm, Voice, Counter, Numbers, Music, Sounds };

// Ties a channel's folder to its slider, value label, current sound and draw method through
// pointers to members of main, applied as w.*field.
struct Channel {
    const char* folder;
    QSlider* main::*slider;
    QLabel* main::*value;
    SoundPtr main::*current;
    void (main::*draw)();
};

// The seven channels in the order the master slider walks them.
const Channel kChannels[] = {
    {"BankAtmo", &main::SliderAtmo, &main::LabelAtmoValue, &main::CurrentSoundAtmo, &main::randomAtmo},
    {"BankRhytm", &main::SliderRhytm, &main::LabelRhytmValue, &main::CurrentSoundRhytm, &main::randomRhytm},
    {"BankVoice", &main::SliderVoice, &main::LabelVoiceValue, &main::CurrentSoundVoice, &main::randomVoice},
    {"BankCounter", &main::SliderCounter, &main::LabelCounterValue, &main::CurrentSoundCounter, &main::randomCounter},
    {"BankNumbers", &main::SliderNumbers, &main::LabelNumbersValue, &main::CurrentSoundNumbers, &main::randomNumbers},
    {"BankMusic", &main::SliderMusic, &main::LabelMusicValue, &main::CurrentSoundMusic, &main::randomMusic},
    {nullptr, &main::SliderSound, &main::LabelSoundValue, nullptr, nullptr},
};

// The Sounds slider's volume calls are expected in exactly this order.
const QStringList kBuiltIns = {"beep01.wav", "beep03.wav", "einzelton.mp3"};

// Builds, for example, "BankAtmo-1.wav" for bank 0 and sample 1; meant only for the six banks,
// because the Sounds entry has no folder.
QString sample(int bank, int k) { return QString(kChannels[bank].folder) + "-" + QString::number(k) + ".wav"; }

struct Mixer {
    // h gets a pointer to audio; audio is declared before h, so it is built first and destroyed
    // last.
    Mixer() : h(QString(), &audio) {
        std::vector<std::pair<QString, QStringList>> lib;
        // Each of the six banks gets two samples; the Sounds channel has no folder and is left
        // out.
        for (int b = 0; b < 6; ++b) lib.push_back({kChannels[b].folder, {sample(b, 1), sample(b, 2)}});
        writeFakeLibrary(h.tmp.path(), lib);
    }
    main& open() { return h.open(); }
    main& w() { return h.w(); }
    // Applies the channel's member pointer to the window, so c indexes kChannels from 0 to 6.
    QSlider* slider(int c) { return w().*kChannels[c].slider; }
    // QSignalBlocker silences the slider for this scope, so its value changes without any handler
    // running.
    void setQuietly(int c, int v) {
        QSignalBlocker block(slider(c));
        slider(c)->setValue(v);
    }
    // Returns the slider values in channel order, the same layout as Case::start and Case::after.
    std::vector<int> values() {
        std::vector<int> v;
        for (int c = 0; c < 7; ++c) v.push_back(slider(c)->value());
        return v;
    }

    JournalAudio audio;
    Harness h;
};

// The six bank popups in BankIx order; b must be below 6.
QComboBox* popupOf(main& w, int b) {
    QComboBox* p[] = {w.SoundPopupAtmo,    w.SoundPopupRhytm,   w.SoundPopupVoice,
                      w.SoundPopupCounter, w.SoundPopupNumbers, w.SoundPopupMusic};
    return p[b];
}

// For each bank, queues the popup index of sample k as the next random value and then runs that
// bank's draw, so every bank's current sound becomes sample k.
void drawAll(Mixer& m, int k) {
    for (int b = 0; b < 6; ++b) {
        m.h.random.push(popupOf(m.w(), b)->findText(sample(b, k)));
        (m.w().*kChannels[b].draw)();
    }
}

// The journal entries a slider at value v sends to the sounds of channel c.
QStringList volumeCalls(int c, int v) {
    QStringList out;
    // The Sounds channel reaches all three built-ins in kBuiltIns order. A bank reaches only its
    // current sound, which is taken to be sample 1, as it is after drawAll(m, 1).
    if (c == Sounds) {
        for (const QString& b : kBuiltIns) out << "vol " + b + " " + QString::number(v);
    } else {
        out << "vol " + sample(c, 1) + " " + QString::number(v);
    }
    return out;
}

} // namespace

// ---- Master volume -----------------------------------------------------------

TEST(MasterVolume, ShiftsTheSevenSlidersAndTheSoundsFollow) {
    // Example "95 stops at 100": the master goes 50→60, a step of +10, so the 95 slider clamps at
    // 100 and the others reach 60. Stepping back to 50 then takes 10 off every slider, leaving 90,
    // so the clamped difference is lost. labelX holds the size of the last step.
    struct Case {
        const char* what;
        std::vector<int> start;   // the seven mixer sliders before
        std::vector<int> masters; // master values in turn (from 50)
        std::vector<int> after;   // the seven sliders after the last step
        const char* labelX;
    };
    const Case cases[] = {
        {"50 to 60", {50, 50, 50, 50, 50, 50, 50}, {60}, {60, 60, 60, 60, 60, 60, 60}, "10"},
        {"95 stops at 100", {95, 50, 50, 50, 50, 50, 50}, {60}, {100, 60, 60, 60, 60, 60, 60}, "10"},
        {"and loses its difference", {95, 50, 50, 50, 50, 50, 50}, {60, 50}, {90, 50, 50, 50, 50, 50, 50}, "10"},
        {"down to 0", {30, 50, 70, 50, 10, 100, 0}, {0}, {0, 0, 20, 0, 0, 50, 0}, "50"},
        {"up to 100 and back", {50, 0, 50, 50, 50, 100, 50}, {100, 50}, {50, 0, 50, 50, 50, 50, 50}, "50"},
        {"small steps", {50, 50, 50, 50, 50, 50, 50}, {51, 53, 40}, {40, 40, 40, 40, 40, 40, 40}, "13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Mixer for each case, so no journal, slider or sound state carries over.
        Mixer m;
        main& w = m.open();
        for (int ch = 0; ch < 7; ++ch) m.slider(ch)->setValue(c.start[ch]);
        // Sample 1 is drawn in every bank so that volumeCalls' assumption about the current sound
        // holds.
        drawAll(m, 1);
        for (int v : c.masters) {
            const std::vector<int> before = m.values();
            // Clearing before each step isolates the calls caused by this one master move.
            m.audio.journal.clear();
            w.SliderVolume->setValue(v);
            // Each changed slider passes its value on before the next one moves.
            QStringList expected;
            const std::vector<int> now = m.values();
            // Only sliders whose value actually changed are expected to call, in channel order. In
            // "down to 0" the slider already at 0 stays put under a step of -50 and sends nothing,
            // while the slider at 10 clamps to 0 and does send.
            for (int ch = 0; ch < 7; ++ch)
                if (now[ch] != before[ch]) expected += volumeCalls(ch, now[ch]);
            EXPECT_EQ(m.audio.journal, expected) << v;
            // The master's label, both position fields and the AmplitudeSlider's maximum all take
            // the new master value.
            EXPECT_EQ(w.labelSumme->text(), QString::number(v));
            EXPECT_EQ(w.lastPos, v);
            EXPECT_EQ(w.nextPos, v);
            EXPECT_EQ(w.AmplitudeSlider->maximum(), v);
        }
        // Slider values are compared only after the last step; the values in between show up only
        // through the journal.
        EXPECT_EQ(m.values(), c.after);
        EXPECT_EQ(w.LabelX->text(), c.labelX);
        // A sound's volume is exactly its slider's value.
        for (int b = 0; b < 6; ++b) EXPECT_EQ((w.*kChannels[b].current)->volume(), c.after[b]) << b;
        // The built-ins are looked up by file name, so opening the window must have loaded all
        // three.
        for (const QString& name : kBuiltIns) EXPECT_EQ(m.audio.sound(name)->volume(), c.after[Sounds]);
    }
}

TEST(MasterVolume, SameValueRunsNoMixerHandler) {
    Mixer m;
    main& w = m.open();
    drawAll(m, 1);
    // A marker value, so the test can see whether the handler overwrites the label.
    w.LabelX->setText("7");
    m.audio.journal.clear();
    // The handler run with the value the master already had: d is 0.
    w.SliderVolume_ValueChanged(w.SliderVolume);
    EXPECT_TRUE(m.audio.journal.isEmpty());
    EXPECT_EQ(w.LabelX->text(), "0");
    EXPECT_EQ(w.labelSumme->text(), "50");
    EXPECT_EQ(m.values(), std::vector<int>(7, 50));
    // And assigning the master its own value raises nothing at all.
    w.LabelX->setText("7");
    // QSlider emits valueChanged only when the value differs, so no handler runs and the marker
    // survives.
    w.SliderVolume->setValue(50);
    EXPECT_EQ(w.LabelX->text(), "7");
    EXPECT_TRUE(m.audio.journal.isEmpty());
}

// At open lastPos is 50 and nextPos is 0, so the first move to 45 counts as a step of 5 from 50
// and every slider goes from 50 to 45.
TEST(MasterVolume, FirstStepIsMeasuredFrom50) {
    Mixer m;
    main& w = m.open();
    EXPECT_EQ(w.lastPos, 50);
    EXPECT_EQ(w.nextPos, 0);
    EXPECT_EQ(w.LabelX->text(), "0");
    w.SliderVolume->setValue(45);
    EXPECT_EQ(w.LabelX->text(), "5");
    EXPECT_EQ(m.values(), std::vector<int>(7, 45));
}

// ---- Bank sliders ------------------------------------------------------------

TEST(BankSliders, SetOnlyTheCurrentSoundAndNoLabel) {
    for (int b = 0; b < 6; ++b) {
        SCOPED_TRACE(kChannels[b].folder);
        Mixer m;
        main& w = m.open();
        // No current sound yet: only the slider moves.
        m.audio.journal.clear();
        // With nothing drawn the bank has no current sound, so moving its slider leaves the
        // journal empty.
        m.slider(b)->setValue(70);
        EXPECT_TRUE(m.audio.journal.isEmpty());
        // Two samples loaded, the second current: only it follows the slider.
        drawAll(m, 1);
        drawAll(m, 2);
        m.audio.journal.clear();
        m.slider(b)->setValue(0);
        EXPECT_EQ(m.audio.journal, QStringList{"vol " + sample(b, 2) + " 0"});
        m.slider(b)->setValue(30);
        EXPECT_EQ(m.audio.sound(sample(b, 2))->volume(), 30);
        // volumes records every setVolume call; an empty list means neither move touched sample 1.
        EXPECT_TRUE(m.audio.sound(sample(b, 1))->volumes.empty());
        EXPECT_EQ((w.*kChannels[b].value)->text(), "50"); // only the frame tick writes it
        // Calling the frame-tick handler directly copies the slider values into the labels.
        w.volumeAnzeige();
        EXPECT_EQ((w.*kChannels[b].value)->text(), "30");
    }
}

TEST(BankSliders, AtmoToZeroAndBackWhileRunning) {
    Mixer m;
    main& w = m.open();
    // The queued value steers the draw made by StartComposer; the asserts pin the Atmo sound to
    // sample 1 and to looping playback.
    m.h.random.push(1);
    w.StartComposer();
    auto atmo = m.audio.sound(sample(Atmo, 1));
    ASSERT_TRUE(atmo);
    ASSERT_TRUE(atmo->looping);
    w.SliderAtmo->setValue(0);
    EXPECT_EQ(atmo->volume(), 0);
    w.SliderAtmo->setValue(30);
    EXPECT_EQ(atmo->volume(), 30);
    EXPECT_EQ(w.LabelAtmoValue->text(), "50");
    // A single UpdateTimer period is enough for the tick to refresh the label.
    m.h.advance(w.UpdateTimer.period());
    EXPECT_EQ(w.LabelAtmoValue->text(), "30");
}

TEST(BankSliders, SoundsSliderSetsTheBuiltInsAndItsLabelAtOnce) {
    Mixer m;
    main& w = m.open();
    // After one start and stop the composer is stopped, yet the built-ins still take the slider's
    // volume.
    w.StartComposer();
    w.StopComposer();
    m.audio.journal.clear();
    w.SliderSound->setValue(20);
    EXPECT_EQ(m.audio.journal, volumeCalls(Sounds, 20));
    // Unlike the bank labels, this label is written by the slider's own handler, without waiting
    // for a tick.
    EXPECT_EQ(w.LabelSoundValue->text(), "20");
}

TEST(ValueLabels, FollowOnlyWhileTheFrameTickRuns) {
    Mixer m;
    main& w = m.open();
    // Distinct values show which slider lands in which label.
    const int values[] = {11, 12, 13, 14, 15, 16, 17};
    // These are set with signals on, so the Sounds handler writes 17 straight away.
    for (int c = 0; c < 7; ++c) m.slider(c)->setValue(values[c]);
    // Before the first start the frame tick runs already.
    for (int c = 0; c < 6; ++c) EXPECT_EQ((w.*kChannels[c].value)->text(), "50") << c;
    EXPECT_EQ(w.LabelSoundValue->text(), "17"); // its own handler writes it
    // 100 ms covers at least one tick at the opening period of 100.
    m.h.advance(100);
    for (int c = 0; c < 7; ++c) EXPECT_EQ((w.*kChannels[c].value)->text(), QString::number(values[c])) << c;

    // Stopped: the bank labels keep their text; master and Sounds labels still follow.
    w.StartComposer();
    w.StopComposer();
    w.SliderMusic->setValue(80);
    // Master 50→40 is a step of -10 on every slider: Music 80 becomes 70, Atmo 11 becomes 1, and
    // Sounds 17 becomes 7.
    w.SliderVolume->setValue(40);
    // Five seconds while stopped show the bank labels no longer refresh: Music still shows 16, not
    // 70.
    m.h.advance(5000);
    EXPECT_EQ(w.LabelMusicValue->text(), "16");
    EXPECT_EQ(w.LabelAtmoValue->text(), "11");
    EXPECT_EQ(w.labelSumme->text(), "40");
    EXPECT_EQ(w.LabelSoundValue->text(), "7");

    // Started again: within one frame tick.
    w.StartComposer();
    // One tick after the restart, every bank label catches up with its shifted slider.
    m.h.advance(w.UpdateTimer.period());
    EXPECT_EQ(w.LabelMusicValue->text(), "70");
    EXPECT_EQ(w.LabelAtmoValue->text(), "1");
    EXPECT_EQ(w.LabelRhytmValue->text(), "2");
    EXPECT_EQ(w.LabelVoiceValue->text(), "3");
    EXPECT_EQ(w.LabelCounterValue->text(), "4");
    EXPECT_EQ(w.LabelNumbersValue->text(), "5");
    EXPECT_EQ(w.labelSumme->text(), "40");
}

// ---- Silencing ---------------------------------------------------------------

TEST(SoundOut, StopsBanksInOrderAndOnlyPlayingBuiltIns) {
    struct Case {
        const char* what;
        bool banks;
        QStringList playing; // built-ins sounding beforehand
        QStringList expected;
    };
    QStringList bankStops;
    // The order in which soundOut is expected to stop the banks: Voice comes before Rhytm, unlike
    // the BankIx order.
    for (int b : {Atmo, Voice, Rhytm, Counter, Numbers, Music}) bankStops << "stop " + sample(b, 1);
    // Built-ins are started in a shuffled order but are expected to stop in the fixed order
    // einzelton.mp3, beep01.wav, beep03.wav, and only those that are playing.
    const Case cases[] = {
        {"everything",
         true,
         {"beep03.wav", "einzelton.mp3", "beep01.wav"},
         bankStops + QStringList{"stop einzelton.mp3", "stop beep01.wav", "stop beep03.wav"}},
        {"one beep", true, {"beep01.wav"}, bankStops + QStringList{"stop beep01.wav"}},
        {"no bank sounds", false, {"beep03.wav"}, {"stop beep03.wav"}},
        {"nothing at all", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mixer m;
        main& w = m.open();
        if (c.banks) {
            drawAll(m, 1);
            // A bank sound that has stopped already is stopped again, harmlessly.
            w.CurrentSoundVoice->stop();
        }
        for (const QString& b : c.playing) m.audio.sound(b)->play();
        m.audio.journal.clear();
        w.soundOut();
        EXPECT_EQ(m.audio.journal, c.expected);
        if (c.banks) {
            for (int b = 0; b < 6; ++b) {
                // The current pointers must survive soundOut; the sounds are stopped but not
                // released.
                ASSERT_TRUE(w.*kChannels[b].current); // kept, not cleared
                EXPECT_FALSE((w.*kChannels[b].current)->isPlaying());
            }
        }
    }
}

TEST(SoundOut, RunsWhenTheComposerStops) {
    Mixer m;
    main& w = m.open();
    m.h.random.push(1);
    w.pbStart->click();
    // Redrawing while running makes sample 1 current in every bank, which matches the expected
    // stops.
    drawAll(m, 1);
    m.audio.sound("beep01.wav")->play();
    m.audio.journal.clear();
    // The second click stops the composer, as the "Start" caption confirms.
    w.pbStart->click();
    ASSERT_EQ(w.pbStart->text(), "Start");
    QStringList expected;
    for (int b : {Atmo, Voice, Rhytm, Counter, Numbers, Music}) expected << "stop " + sample(b, 1);
    expected << "stop beep01.wav";
    // filter keeps only entries containing "stop ", dropping the plays and volume calls made along
    // the way.
    EXPECT_EQ(m.audio.journal.filter("stop "), expected);
}

// ---- Tempo -------------------------------------------------------------------

TEST(Tempo, SetsBothPeriodsAndMovesTheFrequencyAgainstIt) {
    // The period is ten times the tempo, LabelY shows the size of the step, and the frequency
    // moves by that step in the opposite direction: 50→65 is +15, so the frequency goes 55→40;
    // then 65→45 is -20, so 40→60.
    struct Step {
        int tempo;
        int period;
        const char* labelY;
        int frequency; // FrequencySlider afterwards (it starts at 55)
    };
    // The first step is measured from 50, not from the slider's 55.
    const Step steps[] = {
        {65, 650, "15", 40},  {45, 450, "20", 60}, {10, 100, "35", 95},
        {100, 1000, "90", 5}, {90, 900, "10", 15}, {20, 200, "70", 85},
    };
    Mixer m;
    main& w = m.open();
    ASSERT_EQ(w.FrequencySlider->value(), 55);
    ASSERT_FALSE(w.TimerAuto.isOn());
    ASSERT_TRUE(w.UpdateTimer.isOn());
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tempo);
        w.SliderTempo->setValue(s.tempo);
        EXPECT_EQ(w.TimerAuto.period(), s.period);
        EXPECT_EQ(w.UpdateTimer.period(), s.period);
        EXPECT_EQ(w.LabelTempoValue->text(), QString::number(s.tempo));
        EXPECT_EQ(w.LabelY->text(), s.labelY);
        EXPECT_EQ(w.FrequencySlider->value(), s.frequency);
        EXPECT_EQ(w.LabelFrequenzValue->text(), QString::number(s.frequency));
        EXPECT_EQ(w.lastTempo, s.tempo);
        // Both fields take the new tempo, so the next step is measured from it.
        EXPECT_EQ(w.nextTempo, s.tempo);
        // The modes stay as they were.
        EXPECT_FALSE(w.TimerAuto.isOn());
        EXPECT_TRUE(w.UpdateTimer.isOn());
    }
}

TEST(Tempo, FrequencySliderStopsAtItsBounds) {
    Mixer m;
    main& w = m.open();
    w.SliderTempo->setValue(10);  // +40 → 95
    w.SliderTempo->setValue(100); // -90 → 5
    w.SliderTempo->setValue(10);  // +90 → 95
    EXPECT_EQ(w.FrequencySlider->value(), 95);
    // Setting the frequency by hand near the bottom forces the next -90 step to clamp.
    w.FrequencySlider->setValue(3);
    w.SliderTempo->setValue(100); // 3 - 90 stops at 0
    EXPECT_EQ(w.FrequencySlider->value(), 0);
    EXPECT_EQ(w.LabelFrequenzValue->text(), "0");
    EXPECT_EQ(w.LabelY->text(), "90");
}

TEST(Tempo, EndsGiveTheirPeriodsAndTheFrameTickRunsAtThem) {
    struct Case {
        int tempo;
        int period;
    };
    for (const Case c : {Case{10, 100}, Case{100, 1000}, Case{55, 550}}) {
        SCOPED_TRACE(c.tempo);
        Mixer m;
        main& w = m.open();
        // The slider opens at 55 and an unchanged value emits nothing, so case 55 goes through 60
        // first; for 10 and 100 the first set does the work and the repeat is a no-op.
        w.SliderTempo->setValue(c.tempo == 55 ? 60 : c.tempo);
        w.SliderTempo->setValue(c.tempo);
        EXPECT_EQ(w.TimerAuto.period(), c.period);
        EXPECT_EQ(w.UpdateTimer.period(), c.period);
        const auto fired = w.UpdateTimer.fireCount();
        // Five periods must produce exactly five frame ticks.
        m.h.advance(c.period * 5);
        EXPECT_EQ(w.UpdateTimer.fireCount(), fired + 5);
        // Switched on, the walk timer runs at the same period.
        w.TimerAuto.on();
        const auto walks = w.TimerAuto.fireCount();
        // One millisecond short of a period brings no walk tick; the last millisecond brings
        // exactly one.
        m.h.advance(c.period - 1);
        EXPECT_EQ(w.TimerAuto.fireCount(), walks);
        m.h.advance(1);
        EXPECT_EQ(w.TimerAuto.fireCount(), walks + 1);
    }
}

// At open the slider shows 55 while the timers keep 100 and 550 and lastTempo stays 50; that 50 is
// why the first tempo step counts from 50.
TEST(Tempo, OpeningTheWindowRunsNoTempoHandler) {
    Mixer m;
    main& w = m.open();
    EXPECT_EQ(w.SliderTempo->value(), 55);
    EXPECT_EQ(w.UpdateTimer.period(), 100);
    EXPECT_EQ(w.TimerAuto.period(), 550);
    EXPECT_EQ(w.lastTempo, 50);
    EXPECT_EQ(w.LabelTempoValue->text(), "55");
    EXPECT_EQ(w.LabelY->text(), "0");
}

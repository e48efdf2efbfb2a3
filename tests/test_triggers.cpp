// What the points of the board do when the cursor stands on them.
#include "support/harness.h"

#include <QSignalBlocker>
#include <functional>
#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

enum BankIx { Atmo, Rhytm, Voice, Counter, Numbers, Music };

struct BankNames {
    const char* folder;
    QComboBox* main::*popup;
    SoundPtr main::*current;
    QSlider* main::*slider;
    QLabel* main::*title;
};

const BankNames kBanks[] = {
    {"BankAtmo", &main::SoundPopupAtmo, &main::CurrentSoundAtmo, &main::SliderAtmo, &main::LabelTitelAtmo},
    {"BankRhytm", &main::SoundPopupRhytm, &main::CurrentSoundRhytm, &main::SliderRhytm, &main::LabelTitelRhytm},
    {"BankVoice", &main::SoundPopupVoice, &main::CurrentSoundVoice, &main::SliderVoice, &main::LabelTitelVoice},
    {"BankCounter", &main::SoundPopupCounter, &main::CurrentSoundCounter, &main::SliderCounter,
     &main::LabelTitelCounter},
    {"BankNumbers", &main::SoundPopupNumbers, &main::CurrentSoundNumbers, &main::SliderNumbers,
     &main::LabelTitelNumbers},
    {"BankMusic", &main::SoundPopupMusic, &main::CurrentSoundMusic, &main::SliderMusic, &main::LabelTitelMusic},
};

QString sample(int bank, int k) { return QString(kBanks[bank].folder) + "-" + QString::number(k) + ".wav"; }

// Every bank with two samples; sliders at distinct values (set without
// running their handlers) so a volume shows which slider it came from.
struct Board {
    Board() {
        std::vector<std::pair<QString, QStringList>> lib;
        for (int b = 0; b < 6; ++b) lib.push_back({kBanks[b].folder, {sample(b, 1), sample(b, 2)}});
        writeFakeLibrary(h.tmp.path(), lib);
        main& w = h.open();
        for (int b = 0; b < 6; ++b) {
            QSignalBlocker block(w.*kBanks[b].slider);
            (w.*kBanks[b].slider)->setValue(31 + b);
        }
        QSignalBlocker block(w.SliderSound);
        w.SliderSound->setValue(23);
    }
    main& w() { return h.w(); }
    // Scripts the next draw of a bank to pick sample k (0: the header row).
    void next(int bank, int k) { h.random.push(k == 0 ? 0 : (w().*kBanks[bank].popup)->findText(sample(bank, k))); }
    std::shared_ptr<FakeSound> sound(int bank, int k) { return h.sound(sample(bank, k)); }
    void tick() { w().UpdateTimer_Action(w().UpdateTimer); }
    int sliderValue(int bank) { return (w().*kBanks[bank].slider)->value(); }
    Harness h;
};

const QColor kWhite("#FFFFFF");

// ---- Toggles ------------------------------------------------------------------

struct LabelAt {
    QLabel* main::*label;
    int left, top;
};

struct Toggle {
    std::string name;
    int left, top;
    void (main::*trigger)();
    int bank;          // drawn on switching on
    Oval* main::*oval; // marker: fill colour...
    const char* onColour;
    Canvas* main::*canvas; // ...or picture
    const char* onPicture;
    const char* offPicture;
    std::vector<LabelAt> labels;
    const char* letter;
    bool setsVolume;
    SoundPtr main::*stopsOnOff;     // whose sound the off step stops (null: none)
    std::vector<QString> offEvents; // the drawn sound's events after switching off
};

void PrintTo(const Toggle& t, std::ostream* os) { *os << t.name; }

const std::vector<QString> kPlay = {"play"};
const std::vector<QString> kPlayStop = {"play", "stop"};

std::vector<Toggle> toggles() {
    std::vector<Toggle> t;
    struct N {
        Oval* main::*oval;
        QLabel* main::*label;
        int left, top, lx, ly;
    };
    const N numbers[] = {
        {&main::Oval5, &main::Label5, 87, 138, 101, 126},    {&main::Oval6, &main::Label6, 87, 238, 101, 227},
        {&main::Oval7, &main::Label7, 87, 338, 101, 325},    {&main::Oval8, &main::Label8, 87, 438, 101, 427},
        {&main::Oval9, &main::Label9, 87, 538, 101, 528},    {&main::Oval10, &main::Label10, 687, 138, 654, 126},
        {&main::Oval11, &main::Label11, 687, 238, 654, 227}, {&main::Oval12, &main::Label12, 687, 338, 654, 325},
        {&main::Oval13, &main::Label13, 687, 438, 654, 427}, {&main::Oval14, &main::Label14, 687, 538, 654, 528},
    };
    int k = 5;
    for (const N& n : numbers) {
        t.push_back({"Oval" + std::to_string(k++),
                     n.left,
                     n.top,
                     &main::BankNumbersPoints,
                     Numbers,
                     n.oval,
                     "#FF8200",
                     nullptr,
                     nullptr,
                     nullptr,
                     {{n.label, n.lx, n.ly}},
                     "n",
                     true,
                     nullptr,
                     kPlay});
    }
    // The Rhytm toggles also select the header row when switched off; the
    // order of stop and selection differs between the two.
    t.push_back({"cGreen1",
                 387,
                 538,
                 &main::BankRhytmPoints,
                 Rhytm,
                 nullptr,
                 nullptr,
                 &main::cGreen1,
                 "green.png",
                 "white.png",
                 {},
                 nullptr,
                 true,
                 &main::CurrentSoundRhytm,
                 {"play", "stop", "select 0"}});
    t.push_back({"cGreen",
                 387,
                 138,
                 &main::BankRhytmPoints,
                 Rhytm,
                 nullptr,
                 nullptr,
                 &main::cGreen,
                 "green.png",
                 "white.png",
                 {},
                 nullptr,
                 true,
                 &main::CurrentSoundRhytm,
                 {"play", "select 0", "stop"}});
    t.push_back({"bulb",
                 387,
                 138,
                 &main::BankVoicePoints,
                 Voice,
                 nullptr,
                 nullptr,
                 &main::cBirne,
                 "birne_an.png",
                 "birne_aus.png",
                 {},
                 nullptr,
                 true,
                 nullptr,
                 kPlay});
    t.push_back({"Oval1",
                 487,
                 138,
                 &main::BankVoicePoints,
                 Voice,
                 &main::Oval1,
                 "#466464",
                 nullptr,
                 nullptr,
                 nullptr,
                 {{&main::Label17, 458, 126}},
                 "v",
                 true,
                 &main::CurrentSoundVoice,
                 kPlayStop});
    t.push_back({"Oval2",
                 287,
                 138,
                 &main::BankVoicePoints,
                 Voice,
                 &main::Oval2,
                 "#466464",
                 nullptr,
                 nullptr,
                 nullptr,
                 {{&main::Label18, 301, 126}},
                 "v",
                 true,
                 &main::CurrentSoundVoice,
                 kPlayStop});
    t.push_back({"cGreen2",
                 187,
                 38,
                 &main::BankCounterPoints,
                 Counter,
                 nullptr,
                 nullptr,
                 &main::cGreen2,
                 "green.png",
                 "white.png",
                 {},
                 nullptr,
                 true,
                 &main::CurrentSoundCounter,
                 kPlayStop});
    t.push_back({"Oval3",
                 287,
                 538,
                 &main::BankMusicPoints,
                 Music,
                 &main::Oval3,
                 "#FF8200",
                 nullptr,
                 nullptr,
                 nullptr,
                 {{&main::label3, 255, 528}},
                 "m",
                 true,
                 &main::CurrentSoundMusic,
                 kPlayStop});
    t.push_back({"Oval4",
                 487,
                 538,
                 &main::BankMusicPoints,
                 Music,
                 &main::Oval4,
                 "#FF8200",
                 nullptr,
                 nullptr,
                 nullptr,
                 {{&main::Label4, 503, 528}},
                 "m",
                 true,
                 &main::CurrentSoundMusic,
                 kPlayStop});
    t.push_back({"Oval15",
                 587,
                 338,
                 &main::BankMusicPoints,
                 Music,
                 &main::Oval15,
                 "#FF8200",
                 nullptr,
                 nullptr,
                 nullptr,
                 {{&main::Label15, 553, 324}},
                 "m",
                 true,
                 &main::CurrentSoundMusic,
                 kPlayStop});
    t.push_back({"Oval16",
                 187,
                 338,
                 &main::BankMusicPoints,
                 Music,
                 &main::Oval16,
                 "#FF8200",
                 nullptr,
                 nullptr,
                 nullptr,
                 {{&main::Label16, 198, 324}},
                 "m",
                 true,
                 &main::CurrentSoundMusic,
                 kPlayStop});
    // The drum points draw the Rhytm bank without a volume and, switched off,
    // stop the Music bank's sound rather than their own.
    t.push_back({"Oval25",
                 387,
                 538,
                 &main::drumPoint,
                 Rhytm,
                 &main::Oval25,
                 "#0EBA11",
                 nullptr,
                 nullptr,
                 nullptr,
                 {{&main::LabelDrums, 403, 528}, {&main::LabelDrums1, 346, 528}},
                 "r",
                 false,
                 &main::CurrentSoundMusic,
                 kPlay});
    t.push_back({"Oval26",
                 387,
                 138,
                 &main::drumPoint,
                 Rhytm,
                 &main::Oval26,
                 "#0EBA11",
                 nullptr,
                 nullptr,
                 nullptr,
                 {{&main::LabelDrums2, 403, 151}, {&main::LabelDrums3, 346, 151}},
                 "r",
                 false,
                 &main::CurrentSoundMusic,
                 kPlay});
    return t;
}

bool markerOn(main& w, const Toggle& t) {
    if (t.oval) return (w.*t.oval)->fillColor() == QColor(t.onColour);
    return (w.*t.canvas)->shows(w.resources().picture(t.onPicture));
}

bool markerOff(main& w, const Toggle& t) {
    if (t.oval) return (w.*t.oval)->fillColor() == kWhite;
    return (w.*t.canvas)->shows(w.resources().picture(t.offPicture));
}

class Toggles : public ::testing::TestWithParam<Toggle> {};

TEST_P(Toggles, SwitchOnDrawsThenSwitchOffAsItsRowSays) {
    const Toggle& t = GetParam();
    Board b;
    main& w = b.w();
    // A Music sample plays beforehand, to see who stops it.
    b.next(Music, 2);
    w.randomMusic();
    auto music = b.sound(Music, 2);
    ASSERT_TRUE(music);

    ASSERT_TRUE(markerOff(w, t));
    for (const LabelAt& l : t.labels) {
        EXPECT_TRUE((w.*l.label)->isHidden());
        EXPECT_EQ(windowPos(w, w.*l.label), QPoint(l.left, l.top));
        EXPECT_EQ((w.*l.label)->text(), t.letter);
    }

    placeCursor(w, t.left, t.top);
    b.next(t.bank, 1);
    const size_t calls = b.h.random.calls.size();
    (w.*t.trigger)();

    // On: one draw of the bank over all its rows.
    ASSERT_EQ(b.h.random.calls.size(), calls + 1);
    EXPECT_EQ(b.h.random.calls.back(), (std::pair<int64_t, int64_t>{0, 2}));
    auto s = b.sound(t.bank, 1);
    ASSERT_TRUE(s);
    EXPECT_EQ((w.*kBanks[t.bank].current).get(), s.get());
    EXPECT_EQ((w.*kBanks[t.bank].title)->text(), sample(t.bank, 1));
    EXPECT_TRUE(s->playing);
    EXPECT_EQ(s->plays, 1);
    EXPECT_EQ(s->volumes, t.setsVolume ? std::vector<int>{b.sliderValue(t.bank)} : std::vector<int>{});
    EXPECT_TRUE(markerOn(w, t));
    for (const LabelAt& l : t.labels) EXPECT_FALSE((w.*l.label)->isHidden());
    if (t.canvas == &main::cBirne) EXPECT_EQ(w.backdrop(), w.resources().leiterplatte5());

    // Off: no draw; the row's stop (if any) and its selection of the header row.
    QObject::connect(w.SoundPopupRhytm, &QComboBox::currentIndexChanged,
                     [s](int i) { s->events.push_back("select " + QString::number(i)); });
    const int musicStops = music->stops;
    (w.*t.trigger)();
    EXPECT_EQ(b.h.random.calls.size(), calls + 1);
    EXPECT_TRUE(markerOff(w, t));
    for (const LabelAt& l : t.labels) EXPECT_TRUE((w.*l.label)->isHidden());
    EXPECT_EQ(s->events, t.offEvents);
    if (t.stopsOnOff == &main::CurrentSoundMusic && t.bank != Music) {
        EXPECT_EQ(music->stops, musicStops + 1);
    } else {
        EXPECT_EQ(music->stops, musicStops);
    }
    if (t.canvas == &main::cBirne) EXPECT_EQ(w.backdrop(), w.resources().leiterplatte3());

    // And on again at the third meeting.
    b.next(t.bank, 2);
    (w.*t.trigger)();
    EXPECT_TRUE(markerOn(w, t));
    EXPECT_EQ(b.h.random.calls.size(), calls + 2);
}

TEST_P(Toggles, ANonWhiteFillOrPictureCountsAsOn) {
    const Toggle& t = GetParam();
    Board b;
    main& w = b.w();
    // Start "on" by a marker that is nearly but not exactly the off marker.
    if (t.oval)
        (w.*t.oval)->setFillColor(QColor("#FFFFFE"));
    else
        (w.*t.canvas)->setBackdrop(w.resources().picture("black.png"));
    for (const LabelAt& l : t.labels) (w.*l.label)->setVisible(true);
    placeCursor(w, t.left, t.top);
    const size_t calls = b.h.random.calls.size();
    (w.*t.trigger)();
    EXPECT_EQ(b.h.random.calls.size(), calls); // the off branch draws nothing
    EXPECT_TRUE(markerOff(w, t));
    for (const LabelAt& l : t.labels) EXPECT_TRUE((w.*l.label)->isHidden());
}

TEST_P(Toggles, AFailedDrawStillFlipsTheMarker) {
    const Toggle& t = GetParam();
    Board b;
    main& w = b.w();
    // Both samples of the bank are unreadable (the fake player refuses empty files).
    for (int k = 1; k <= 2; ++k) {
        QFile f(b.h.tmp.path() + "/Sounds/" + kBanks[t.bank].folder + "/" + sample(t.bank, k));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    placeCursor(w, t.left, t.top);
    b.next(t.bank, 1);
    (w.*t.trigger)();
    EXPECT_EQ(b.h.log.lines, QStringList{"Failed to load " + sample(t.bank, 1)});
    EXPECT_FALSE(w.*kBanks[t.bank].current);
    EXPECT_TRUE(markerOn(w, t));
    for (const LabelAt& l : t.labels) EXPECT_FALSE((w.*l.label)->isHidden());
    (w.*t.trigger)();
    EXPECT_TRUE(markerOff(w, t));
}

INSTANTIATE_TEST_SUITE_P(EveryToggle, Toggles, ::testing::ValuesIn(toggles()),
                         [](const auto& info) { return info.param.name; });

// ---- Shared cells ------------------------------------------------------------

TEST(SharedCells, ThreeTogglesAtTheBulbCellFlipTogetherAndBack) {
    Board b;
    main& w = b.w();
    b.next(Music, 1);
    w.randomMusic();
    auto music = b.sound(Music, 1);
    placeCursor(w, 387, 138);

    // One tick: Rhytm (cGreen), bulb with Voice, then the drum point's Rhytm draw.
    b.next(Rhytm, 1);
    b.next(Voice, 1);
    b.next(Rhytm, 2);
    const size_t calls = b.h.random.calls.size();
    b.tick();
    EXPECT_EQ(b.h.random.calls.size(), calls + 3);
    auto r1 = b.sound(Rhytm, 1), r2 = b.sound(Rhytm, 2), v1 = b.sound(Voice, 1);
    ASSERT_TRUE(r1 && r2 && v1);
    EXPECT_TRUE(w.cGreen->shows(w.resources().green()));
    EXPECT_EQ(r1->events, (std::vector<QString>{"play", "stop"})); // cut by the drum point's draw
    EXPECT_EQ(r1->volumes, std::vector<int>{b.sliderValue(Rhytm)});
    EXPECT_EQ(r2->events, std::vector<QString>{"play"});
    EXPECT_TRUE(r2->volumes.empty()); // the drum point sets no volume
    EXPECT_EQ(w.CurrentSoundRhytm.get(), r2.get());
    EXPECT_TRUE(w.cBirne->shows(w.resources().birne_an()));
    EXPECT_EQ(w.backdrop(), w.resources().leiterplatte5());
    EXPECT_EQ(v1->events, std::vector<QString>{"play"});
    EXPECT_EQ(v1->volumes, std::vector<int>{b.sliderValue(Voice)});
    EXPECT_EQ(w.Oval26->fillColor(), QColor("#0EBA11"));
    EXPECT_FALSE(w.LabelDrums2->isHidden());
    EXPECT_FALSE(w.LabelDrums3->isHidden());
    EXPECT_EQ(w.LabelDrums2->text(), "r");
    EXPECT_EQ(w.LabelDrums3->text(), "r");
    EXPECT_TRUE(music->playing);

    // Next tick on the same cell: everything off, no draws.
    b.tick();
    EXPECT_EQ(b.h.random.calls.size(), calls + 3);
    EXPECT_TRUE(w.cGreen->shows(w.resources().white()));
    EXPECT_EQ(r2->events, (std::vector<QString>{"play", "stop"}));
    EXPECT_EQ(r1->events, (std::vector<QString>{"play", "stop"}));
    EXPECT_EQ(w.SoundPopupRhytm->currentIndex(), 0);
    EXPECT_TRUE(w.cBirne->shows(w.resources().birne_aus()));
    EXPECT_EQ(w.backdrop(), w.resources().leiterplatte3());
    EXPECT_EQ(v1->events, std::vector<QString>{"play"}); // the Voice sample plays on
    EXPECT_TRUE(v1->playing);
    EXPECT_EQ(w.Oval26->fillColor(), kWhite);
    EXPECT_TRUE(w.LabelDrums2->isHidden());
    EXPECT_TRUE(w.LabelDrums3->isHidden());
    EXPECT_FALSE(music->playing);
    EXPECT_EQ(music->stops, 1);
}

TEST(SharedCells, DrumDrawOfTheHeaderRowLeavesTheRhytmBankSilent) {
    Board b;
    main& w = b.w();
    placeCursor(w, 387, 138);
    b.next(Rhytm, 1);
    b.next(Voice, 1);
    b.next(Rhytm, 0);
    b.tick();
    auto r1 = b.sound(Rhytm, 1);
    EXPECT_EQ(r1->events, (std::vector<QString>{"play", "stop"}));
    EXPECT_EQ(w.CurrentSoundRhytm.get(), r1.get()); // kept, though stopped
    EXPECT_EQ(w.LabelTitelRhytm->text(), "Rhytmus");
    EXPECT_EQ(w.Oval26->fillColor(), QColor("#0EBA11"));
    EXPECT_TRUE(w.cGreen->shows(w.resources().green()));
}

TEST(SharedCells, RhytmAndDrumTogglesAtTheBottomCell) {
    Board b;
    main& w = b.w();
    placeCursor(w, 387, 538);
    b.next(Rhytm, 1);
    b.next(Rhytm, 2);
    b.tick();
    EXPECT_TRUE(w.cGreen1->shows(w.resources().green()));
    EXPECT_EQ(w.Oval25->fillColor(), QColor("#0EBA11"));
    EXPECT_FALSE(w.LabelDrums->isHidden());
    EXPECT_FALSE(w.LabelDrums1->isHidden());
    EXPECT_TRUE(w.cBirne->shows(w.resources().birne_aus()));
    b.tick();
    EXPECT_TRUE(w.cGreen1->shows(w.resources().white()));
    EXPECT_EQ(w.Oval25->fillColor(), kWhite);
    EXPECT_TRUE(w.LabelDrums->isHidden());
    EXPECT_FALSE(b.sound(Rhytm, 2)->playing);
}

// ---- Numbers points ----------------------------------------------------------

TEST(NumbersPoints, SwitchingOffLetsTheSamplePlayOut) {
    Board b;
    main& w = b.w();
    placeCursor(w, 687, 438);
    b.next(Numbers, 2);
    b.tick();
    auto s = b.sound(Numbers, 2);
    ASSERT_TRUE(s);
    b.tick();
    EXPECT_EQ(w.Oval13->fillColor(), kWhite);
    EXPECT_TRUE(w.Label13->isHidden());
    EXPECT_EQ(s->events, std::vector<QString>{"play"});
    EXPECT_TRUE(s->playing);
}

TEST(NumbersPoints, TheirCellsAreFixedWhileOtherPointsAreReadWhereTheyStand) {
    Board b;
    main& w = b.w();
    // Move a Numbers oval and a Music oval away from their cells.
    w.Oval5->move(20, 700);
    w.Oval3->move(20, 740);
    placeCursor(w, 87, 138);
    b.next(Numbers, 1);
    w.BankNumbersPoints();
    EXPECT_EQ(w.Oval5->fillColor(), QColor("#FF8200"));
    placeCursor(w, 287, 538);
    const size_t calls = b.h.random.calls.size();
    w.BankMusicPoints();
    EXPECT_EQ(b.h.random.calls.size(), calls);
    EXPECT_EQ(w.Oval3->fillColor(), kWhite);
    placeCursor(w, 20, 740);
    b.next(Music, 1);
    w.BankMusicPoints();
    EXPECT_EQ(w.Oval3->fillColor(), QColor("#FF8200"));
}

// ---- Blue point --------------------------------------------------------------

TEST(BluePoint, InertWhileStoppedDrawsWhileRunning) {
    Board b;
    main& w = b.w();
    placeCursor(w, 387, 338);
    ASSERT_EQ(windowPos(w, w.cBlue), QPoint(387, 338));
    ASSERT_EQ(w.pbStart->text(), "Start");
    const size_t calls = b.h.random.calls.size();
    b.tick();
    EXPECT_EQ(b.h.random.calls.size(), calls);
    EXPECT_EQ(w.LabelTitelAtmo->text(), "Titel");
    EXPECT_FALSE(w.CurrentSoundAtmo);

    // Running: header row selected first, then the Atmo draw.
    w.pbStart->setText("Stop");
    b.next(Atmo, 2);
    b.tick();
    std::vector<int> selected;
    QObject::connect(w.SoundPopupAtmo, &QComboBox::currentIndexChanged, [&](int i) { selected.push_back(i); });
    auto a2 = b.sound(Atmo, 2);
    ASSERT_TRUE(a2);
    EXPECT_TRUE(a2->looping);
    EXPECT_TRUE(a2->volumes.empty()); // no volume set here
    EXPECT_EQ(w.n, w.SoundPopupAtmo->currentIndex());
    b.next(Atmo, 1);
    b.tick();
    const int row1 = w.SoundPopupAtmo->findText(sample(Atmo, 1));
    EXPECT_EQ(selected, (std::vector<int>{0, row1}));
    EXPECT_EQ(a2->events, (std::vector<QString>{"loop", "stop"}));
    EXPECT_TRUE(b.sound(Atmo, 1)->looping);
    EXPECT_EQ(w.LabelTitelAtmo->text(), sample(Atmo, 1));
}

// ---- Black points ------------------------------------------------------------

TEST(BlackPoints, PlayTheirBuiltInSoundAtTheSoundsSliderVolume) {
    struct Case {
        int left, top;
        const char* sound;
        const char* label;
    };
    const Case cases[] = {
        {487, 238, "einzelton.mp3", "Ton"},
        {487, 438, "beep01.wav", "Beep"},
        {287, 438, "beep01.wav", "Beep"},
        {287, 238, "beep01.wav", "Beep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label + std::string(" at ") + std::to_string(c.left) + "," + std::to_string(c.top));
        Board b;
        main& w = b.w();
        auto s = b.h.sound(c.sound);
        ASSERT_TRUE(s);
        const auto playsBefore = s->plays;
        placeCursor(w, c.left, c.top);
        b.tick();
        EXPECT_EQ(s->plays, playsBefore + 1);
        EXPECT_EQ(s->volumes.back(), 23); // the Sounds slider, read when the point sounds
        EXPECT_EQ(w.LabelTitelSounds->text(), c.label);
        // No state: the next tick plays it again, without a stop in between.
        b.tick();
        EXPECT_EQ(s->plays, playsBefore + 2);
        EXPECT_EQ(s->stops, 0);
        // Nothing else sounds.
        for (const auto& other : b.h.audio.sounds)
            if (other != s) EXPECT_EQ(other->plays + other->loops, 0) << other->name().toStdString();
    }
}

// ---- Yellow points -----------------------------------------------------------

TEST(YellowPoints, FlipColourAndNeverSound) {
    struct Case {
        Oval* main::*oval;
        int left, top;
    };
    const Case cases[] = {
        {&main::Oval17, 587, 238}, {&main::Oval18, 187, 238}, {&main::Oval19, 587, 138}, {&main::Oval20, 187, 138},
        {&main::Oval21, 587, 438}, {&main::Oval22, 187, 438}, {&main::Oval23, 587, 538}, {&main::Oval24, 187, 538},
    };
    Board b;
    main& w = b.w();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left * 1000 + c.top);
        Oval* o = w.*c.oval;
        ASSERT_EQ(windowPos(w, o), QPoint(c.left, c.top));
        placeCursor(w, c.left, c.top);
        const size_t calls = b.h.random.calls.size();
        EXPECT_EQ(o->fillColor(), kWhite);
        b.tick();
        EXPECT_EQ(o->fillColor(), QColor("#FF8200"));
        b.tick();
        EXPECT_EQ(o->fillColor(), kWhite);
        // Any other colour counts as on.
        o->setFillColor(QColor(255, 255, 255, 254));
        b.tick();
        EXPECT_EQ(o->fillColor(), kWhite);
        EXPECT_EQ(b.h.random.calls.size(), calls);
    }
    for (const auto& s : b.h.audio.sounds) EXPECT_EQ(s->plays + s->loops, 0) << s->name().toStdString();
}

// ---- Home cell ---------------------------------------------------------------

TEST(HomeCell, IsNoPoint) {
    Board b;
    main& w = b.w();
    w.pbStart->setText("Stop");
    placeCursor(w, 587, 38);
    auto snapshot = [&] {
        QStringList s;
        for (const QString& name : w.controlNames()) {
            QWidget* c = w.control(name);
            if (auto* o = qobject_cast<Oval*>(c)) s << name + o->fillColor().name(QColor::HexArgb);
            if (auto* cv = qobject_cast<Canvas*>(c)) s << name + (cv->backdrop() ? cv->backdrop()->name() : "");
            s << name + (c->isHidden() ? "h" : "v");
        }
        return s;
    };
    const QStringList before = snapshot();
    for (int k = 0; k < 3; ++k) b.tick();
    EXPECT_TRUE(b.h.random.calls.empty());
    EXPECT_EQ(snapshot(), before);
    for (const auto& s : b.h.audio.sounds) EXPECT_EQ(s->plays + s->loops, 0) << s->name().toStdString();
}

} // namespace

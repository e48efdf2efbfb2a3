// What the points of the board do when the cursor stands on them.
#include "support/harness.h"

#include <QSignalBlocker>
#include <functional>
#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// The enumerators index kBanks, so their order must match the table's rows: Atmo is row 0 and
// Music is row 5.
enum BankIx { Atmo, Rhytm, Voice, Counter, Numbers, Music };

// Member pointers that let a test reach any bank's popup, current sound, slider and title by
// index; folder serves as both the directory name and the sample file prefix.
struct BankNames {
    const char* folder;
    QComboBox* main::*popup;
    SoundPtr main::*current;
    QSlider* main::*slider;
    QLabel* main::*title;
};

// If a row were out of BankIx order, next() would look up its row in the wrong popup and the
// checks would read the wrong slider and title.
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

// For example, sample(Rhytm, 2) gives "BankRhytm-2.wav". The same name is written to the fake
// library, found in the popup by next() and expected in the bank title.
QString sample(int bank, int k) { return QString(kBanks[bank].folder) + "-" + QString::number(k) + ".wav"; }

// Every bank with two samples; sliders at distinct values (set without
// running their handlers) so a volume shows which slider it came from.
struct Board {
    // The library is written before open(), so the window finds both samples of every bank when it
    // opens. Bank sliders go to 31+b (Atmo 31 up to Music 36), so a recorded volume names its
    // slider.
    Board() {
        std::vector<std::pair<QString, QStringList>> lib;
        for (int b = 0; b < 6; ++b) lib.push_back({kBanks[b].folder, {sample(b, 1), sample(b, 2)}});
        writeFakeLibrary(h.tmp.path(), lib);
        main& w = h.open();
        for (int b = 0; b < 6; ++b) {
            // The blocker lasts for one loop pass, so only that setValue runs without its
            // valueChanged handlers.
            QSignalBlocker block(w.*kBanks[b].slider);
            (w.*kBanks[b].slider)->setValue(31 + b);
        }
        // 23 lies outside 31..36, so the black-point test can tell the Sounds slider's volume from
        // any bank's.
        QSignalBlocker block(w.SliderSound);
        w.SliderSound->setValue(23);
    }
    main& w() { return h.w(); }
    // Scripts the next draw of a bank to pick sample k (0: the header row).
    void next(int bank, int k) { h.random.push(k == 0 ? 0 : (w().*kBanks[bank].popup)->findText(sample(bank, k))); }
    // Null when no sound of that name was ever loaded, which is why callers assert on it first.
    std::shared_ptr<FakeSound> sound(int bank, int k) { return h.sound(sample(bank, k)); }
    // One tick runs every point on the cursor's cell; the shared-cell tests expect several draws
    // from a single tick.
    void tick() { w().UpdateTimer_Action(w().UpdateTimer); }
    // This is the volume a volume-setting toggle is expected to apply to its drawn sample.
    int sliderValue(int bank) { return (w().*kBanks[bank].slider)->value(); }
    Harness h;
};

// Ovals are compared by exact colour, so a fill one step away, such as #FFFFFE, no longer counts
// as off.
const QColor kWhite("#FFFFFF");

// ---- Toggles ------------------------------------------------------------------

struct LabelAt {
    // A label that belongs to a toggle, with the window position it must have.
    QLabel* main::*label = nullptr;
    int left = 0, top = 0;
};

const std::vector<QString> kPlay = {"play"};
const std::vector<QString> kPlayStop = {"play", "stop"};

// Each row describes one point for the parameterised tests. Its marker is either an oval fill or a
// canvas picture, never both; markerOn and markerOff check oval first.
struct Toggle {
    std::string name;
    int left = 0, top = 0;
    void (main::*trigger)() = nullptr;
    int bank = 0;                // drawn on switching on
    Oval* main::*oval = nullptr; // marker: fill colour...
    const char* onColour = nullptr;
    Canvas* main::*canvas = nullptr; // ...or picture
    const char* onPicture = nullptr;
    const char* offPicture = nullptr;
    std::vector<LabelAt> labels = {};
    const char* letter = nullptr;
    bool setsVolume = true;
    SoundPtr main::*stopsOnOff = nullptr;   // whose sound the off step stops (null: none)
    std::vector<QString> offEvents = kPlay; // the drawn sound's events after switching off
};

// Lets gtest print a parameter as its name in failure messages, instead of as raw bytes.
void PrintTo(const Toggle& t, std::ostream* os) { *os << t.name; }

// Builds the ten Numbers ovals from the table first, then the other toggles. Every name must be
// unique, because it becomes the test name.
std::vector<Toggle> toggles() {
    std::vector<Toggle> t;
    struct N {
        Oval* main::*oval;
        int left, top;
        LabelAt label;
    };
    // clang-format off
    const N numbers[] = {
        {.oval = &main::Oval5,  .left = 87,  .top = 138, .label = {.label = &main::Label5,  .left = 101, .top = 126}},
        {.oval = &main::Oval6,  .left = 87,  .top = 238, .label = {.label = &main::Label6,  .left = 101, .top = 227}},
        {.oval = &main::Oval7,  .left = 87,  .top = 338, .label = {.label = &main::Label7,  .left = 101, .top = 325}},
        {.oval = &main::Oval8,  .left = 87,  .top = 438, .label = {.label = &main::Label8,  .left = 101, .top = 427}},
        {.oval = &main::Oval9,  .left = 87,  .top = 538, .label = {.label = &main::Label9,  .left = 101, .top = 528}},
        {.oval = &main::Oval10, .left = 687, .top = 138, .label = {.label = &main::Label10, .left = 654, .top = 126}},
        {.oval = &main::Oval11, .left = 687, .top = 238, .label = {.label = &main::Label11, .left = 654, .top = 227}},
        {.oval = &main::Oval12, .left = 687, .top = 338, .label = {.label = &main::Label12, .left = 654, .top = 325}},
        {.oval = &main::Oval13, .left = 687, .top = 438, .label = {.label = &main::Label13, .left = 654, .top = 427}},
        {.oval = &main::Oval14, .left = 687, .top = 538, .label = {.label = &main::Label14, .left = 654, .top = 528}},
    };
    // k starts at 5 so that the names run Oval5..Oval14, matching the order of the numbers table.
    int k = 5;
    for (const N& n : numbers) {
        // Numbers toggles set no stopsOnOff and keep the default offEvents {"play"}: switching off
        // leaves their sample playing.
        t.push_back({.name = "Oval" + std::to_string(k++), .left = n.left, .top = n.top, .trigger = &main::BankNumbersPoints, .bank = Numbers, .oval = n.oval, .onColour = "#FF8200", .labels = {n.label}, .letter = "n"});
    }
    // The Rhytm toggles also select the header row when switched off; the
    // order of stop and selection differs between the two.
    t.push_back({.name = "cGreen1", .left = 387, .top = 538, .trigger = &main::BankRhytmPoints, .bank = Rhytm, .canvas = &main::cGreen1, .onPicture = "green.png", .offPicture = "white.png", .stopsOnOff = &main::CurrentSoundRhytm, .offEvents = {"play", "stop", "select 0"}});
    // cGreen shares the cell 387,138 with the bulb and Oval26. cGreen1 shares 387,538 with Oval25.
    // SharedCells tests these pairs together.
    t.push_back({.name = "cGreen", .left = 387, .top = 138, .trigger = &main::BankRhytmPoints, .bank = Rhytm, .canvas = &main::cGreen, .onPicture = "green.png", .offPicture = "white.png", .stopsOnOff = &main::CurrentSoundRhytm, .offEvents = {"play", "select 0", "stop"}});
    // The bulb has no stop on off, so its Voice sample plays on. It also swaps the window
    // backdrop, which the test checks by canvas identity.
    t.push_back({.name = "bulb", .left = 387, .top = 138, .trigger = &main::BankVoicePoints, .bank = Voice, .canvas = &main::cBirne, .onPicture = "birne_an.png", .offPicture = "birne_aus.png"});
    t.push_back({.name = "Oval1", .left = 487, .top = 138, .trigger = &main::BankVoicePoints, .bank = Voice, .oval = &main::Oval1, .onColour = "#466464", .labels = {{.label = &main::Label17, .left = 458, .top = 126}}, .letter = "v", .stopsOnOff = &main::CurrentSoundVoice, .offEvents = kPlayStop});
    t.push_back({.name = "Oval2", .left = 287, .top = 138, .trigger = &main::BankVoicePoints, .bank = Voice, .oval = &main::Oval2, .onColour = "#466464", .labels = {{.label = &main::Label18, .left = 301, .top = 126}}, .letter = "v", .stopsOnOff = &main::CurrentSoundVoice, .offEvents = kPlayStop});
    t.push_back({.name = "cGreen2", .left = 187, .top = 38, .trigger = &main::BankCounterPoints, .bank = Counter, .canvas = &main::cGreen2, .onPicture = "green.png", .offPicture = "white.png", .stopsOnOff = &main::CurrentSoundCounter, .offEvents = kPlayStop});
    // For the Music ovals the test expects the off step to stop the newly drawn Music sample. The
    // sample started before the test must keep its stop count.
    t.push_back({.name = "Oval3", .left = 287, .top = 538, .trigger = &main::BankMusicPoints, .bank = Music, .oval = &main::Oval3, .onColour = "#FF8200", .labels = {{.label = &main::label3, .left = 255, .top = 528}}, .letter = "m", .stopsOnOff = &main::CurrentSoundMusic, .offEvents = kPlayStop});
    t.push_back({.name = "Oval4", .left = 487, .top = 538, .trigger = &main::BankMusicPoints, .bank = Music, .oval = &main::Oval4, .onColour = "#FF8200", .labels = {{.label = &main::Label4, .left = 503, .top = 528}}, .letter = "m", .stopsOnOff = &main::CurrentSoundMusic, .offEvents = kPlayStop});
    t.push_back({.name = "Oval15", .left = 587, .top = 338, .trigger = &main::BankMusicPoints, .bank = Music, .oval = &main::Oval15, .onColour = "#FF8200", .labels = {{.label = &main::Label15, .left = 553, .top = 324}}, .letter = "m", .stopsOnOff = &main::CurrentSoundMusic, .offEvents = kPlayStop});
    t.push_back({.name = "Oval16", .left = 187, .top = 338, .trigger = &main::BankMusicPoints, .bank = Music, .oval = &main::Oval16, .onColour = "#FF8200", .labels = {{.label = &main::Label16, .left = 198, .top = 324}}, .letter = "m", .stopsOnOff = &main::CurrentSoundMusic, .offEvents = kPlayStop});
    // The drum points draw the Rhytm bank without a volume and, switched off,
    // stop the Music bank's sound rather than their own.
    t.push_back({.name = "Oval25", .left = 387, .top = 538, .trigger = &main::drumPoint, .bank = Rhytm, .oval = &main::Oval25, .onColour = "#0EBA11", .labels = {{.label = &main::LabelDrums, .left = 403, .top = 528}, {.label = &main::LabelDrums1, .left = 346, .top = 528}}, .letter = "r", .setsVolume = false, .stopsOnOff = &main::CurrentSoundMusic});
    t.push_back({.name = "Oval26", .left = 387, .top = 138, .trigger = &main::drumPoint, .bank = Rhytm, .oval = &main::Oval26, .onColour = "#0EBA11", .labels = {{.label = &main::LabelDrums2, .left = 403, .top = 151}, {.label = &main::LabelDrums3, .left = 346, .top = 151}}, .letter = "r", .setsVolume = false, .stopsOnOff = &main::CurrentSoundMusic});
    // clang-format on
    return t;
}

// A canvas counts as on only while it shows the exact on picture. Any other picture is neither on
// nor off.
bool markerOn(main& w, const Toggle& t) {
    if (t.oval) return (w.*t.oval)->fillColor() == QColor(t.onColour);
    return (w.*t.canvas)->shows(w.resources().picture(t.onPicture));
}

// markerOff is not the negation of markerOn: a fill or picture that matches neither fails both.
bool markerOff(main& w, const Toggle& t) {
    if (t.oval) return (w.*t.oval)->fillColor() == kWhite;
    return (w.*t.canvas)->shows(w.resources().picture(t.offPicture));
}

class Toggles : public ::testing::TestWithParam<Toggle> {};

// Walks one toggle through off, on, off and on again. A Music sample started first shows whether
// an off step stops it.
TEST_P(Toggles, SwitchOnDrawsThenSwitchOffAsItsRowSays) {
    const Toggle& t = GetParam();
    Board b;
    main& w = b.w();
    // A Music sample plays beforehand, to see who stops it.
    b.next(Music, 2);
    // The scripted row 2 makes this draw pick BankMusic-2.wav, kept as `music`.
    w.randomMusic();
    auto music = b.sound(Music, 2);
    ASSERT_TRUE(music);

    // Before the first trigger every label must already sit at its cell, hidden and carrying its
    // letter.
    ASSERT_TRUE(markerOff(w, t));
    for (const LabelAt& l : t.labels) {
        EXPECT_TRUE((w.*l.label)->isHidden());
        EXPECT_EQ(windowPos(w, w.*l.label), QPoint(l.left, l.top));
        EXPECT_EQ((w.*l.label)->text(), t.letter);
    }

    // The triggers read the cursor position, so it is placed on the toggle's cell before each
    // call.
    placeCursor(w, t.left, t.top);
    b.next(t.bank, 1);
    // Draws are counted from here on, so the Music draw above is not included.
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
    // For example, Voice (bank 2) expects {33}; the drum points expect an empty list.
    EXPECT_EQ(s->volumes, t.setsVolume ? std::vector<int>{b.sliderValue(t.bank)} : std::vector<int>{});
    EXPECT_TRUE(markerOn(w, t));
    for (const LabelAt& l : t.labels) EXPECT_FALSE((w.*l.label)->isHidden());
    // Only the bulb changes the window backdrop; here it must be the leiterplatte5 picture.
    if (t.canvas == &main::cBirne) { EXPECT_EQ(w.backdrop(), w.resources().leiterplatte5()); }

    // Off: no draw; the row's stop (if any) and its selection of the header row.
    QObject::connect(w.SoundPopupRhytm, &QComboBox::currentIndexChanged,
                     [s](int i) { s->events.push_back("select " + QString::number(i)); });
    // The count is taken after switching on, so only a stop caused by the off step is counted. The
    // lambda copies the shared_ptr s and logs popup selections into s's own event list, so "select
    // 0" and "stop" show up in their true order.
    const int musicStops = music->stops;
    (w.*t.trigger)();
    // Still calls + 1: the off branch makes no draw.
    EXPECT_EQ(b.h.random.calls.size(), calls + 1);
    EXPECT_TRUE(markerOff(w, t));
    for (const LabelAt& l : t.labels) EXPECT_TRUE((w.*l.label)->isHidden());
    EXPECT_EQ(s->events, t.offEvents);
    // Only the drum points, whose bank is Rhytm, stop the earlier Music sample. Music toggles stop
    // their own new sample instead.
    if (t.stopsOnOff == &main::CurrentSoundMusic && t.bank != Music) {
        EXPECT_EQ(music->stops, musicStops + 1);
    } else {
        EXPECT_EQ(music->stops, musicStops);
    }
    // Switching the bulb off restores the leiterplatte3 backdrop.
    if (t.canvas == &main::cBirne) { EXPECT_EQ(w.backdrop(), w.resources().leiterplatte3()); }

    // And on again at the third meeting.
    b.next(t.bank, 2);
    (w.*t.trigger)();
    // A third trigger switches on again and costs exactly one more draw.
    EXPECT_TRUE(markerOn(w, t));
    EXPECT_EQ(b.h.random.calls.size(), calls + 2);
}

// #FFFFFE differs from white in one channel, and black.png is neither the on nor the off picture.
// Either way the toggle is treated as on, so the next trigger runs the off branch.
TEST_P(Toggles, ANonWhiteFillOrPictureCountsAsOn) {
    const Toggle& t = GetParam();
    Board b;
    main& w = b.w();
    // Start "on" by a marker that is nearly but not exactly the off marker.
    if (t.oval)
        (w.*t.oval)->setFillColor(QColor("#FFFFFE"));
    else
        (w.*t.canvas)->setBackdrop(w.resources().picture("black.png"));
    // Labels are shown as well, so hiding them proves that the off branch ran.
    for (const LabelAt& l : t.labels) (w.*l.label)->setVisible(true);
    placeCursor(w, t.left, t.top);
    const size_t calls = b.h.random.calls.size();
    (w.*t.trigger)();
    EXPECT_EQ(b.h.random.calls.size(), calls); // the off branch draws nothing
    EXPECT_TRUE(markerOff(w, t));
    for (const LabelAt& l : t.labels) EXPECT_TRUE((w.*l.label)->isHidden());
}

// With every sample of the bank empty, the draw fails to load. The marker and labels must still
// switch on, and the next trigger must switch them off.
TEST_P(Toggles, AFailedDrawStillFlipsTheMarker) {
    const Toggle& t = GetParam();
    Board b;
    main& w = b.w();
    // Both samples of the bank are unreadable (the fake player refuses empty files).
    for (int k = 1; k <= 2; ++k) {
        // Opening with Truncate leaves a zero-byte file at Sounds/<folder>/<sample> under the
        // temporary root; the file closes when f goes out of scope.
        QFile f(b.h.tmp.path() + "/Sounds/" + kBanks[t.bank].folder + "/" + sample(t.bank, k));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    placeCursor(w, t.left, t.top);
    b.next(t.bank, 1);
    (w.*t.trigger)();
    // Exactly one log line: only sample 1 was scripted, and nothing retries with sample 2.
    EXPECT_EQ(b.h.log.lines, QStringList{"Failed to load " + sample(t.bank, 1)});
    // The failed load leaves the bank with no current sound.
    EXPECT_FALSE(w.*kBanks[t.bank].current);
    EXPECT_TRUE(markerOn(w, t));
    for (const LabelAt& l : t.labels) EXPECT_FALSE((w.*l.label)->isHidden());
    (w.*t.trigger)();
    EXPECT_TRUE(markerOff(w, t));
}

// Names come from Toggle::name, so every row needs a distinct name made of identifier characters.
INSTANTIATE_TEST_SUITE_P(EveryToggle, Toggles, ::testing::ValuesIn(toggles()),
                         [](const auto& tp) { return tp.param.name; });

// ---- Shared cells ------------------------------------------------------------

TEST(SharedCells, ThreeTogglesAtTheBulbCellFlipTogetherAndBack) {
    // Cell 387,138 holds three points that all fire on one tick: cGreen (Rhytm), the bulb (Voice)
    // and Oval26 (drum, Rhytm).
    Board b;
    main& w = b.w();
    // A Music sample plays first, so that Oval26's off step has something to stop.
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
    // One draw for each of the three points.
    EXPECT_EQ(b.h.random.calls.size(), calls + 3);
    auto r1 = b.sound(Rhytm, 1), r2 = b.sound(Rhytm, 2), v1 = b.sound(Voice, 1);
    ASSERT_TRUE(r1 && r2 && v1);
    EXPECT_TRUE(w.cGreen->shows(w.resources().green()));
    EXPECT_EQ(r1->events, (std::vector<QString>{"play", "stop"})); // cut by the drum point's draw
    EXPECT_EQ(r1->volumes, std::vector<int>{b.sliderValue(Rhytm)});
    EXPECT_EQ(r2->events, std::vector<QString>{"play"});
    EXPECT_TRUE(r2->volumes.empty()); // the drum point sets no volume
    // The drum's draw replaces cGreen's sample as the bank's current sound.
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
    // Every point on the cell is on now, so all three take their off branch and none of them
    // draws.
    EXPECT_EQ(b.h.random.calls.size(), calls + 3);
    EXPECT_TRUE(w.cGreen->shows(w.resources().white()));
    EXPECT_EQ(r2->events, (std::vector<QString>{"play", "stop"}));
    EXPECT_EQ(r1->events, (std::vector<QString>{"play", "stop"}));
    // cGreen's off step selects the header row of the Rhytm popup.
    EXPECT_EQ(w.SoundPopupRhytm->currentIndex(), 0);
    EXPECT_TRUE(w.cBirne->shows(w.resources().birne_aus()));
    EXPECT_EQ(w.backdrop(), w.resources().leiterplatte3());
    EXPECT_EQ(v1->events, std::vector<QString>{"play"}); // the Voice sample plays on
    EXPECT_TRUE(v1->playing);
    EXPECT_EQ(w.Oval26->fillColor(), kWhite);
    EXPECT_TRUE(w.LabelDrums2->isHidden());
    EXPECT_TRUE(w.LabelDrums3->isHidden());
    // Oval26's off step stops the Music sample, once.
    EXPECT_FALSE(music->playing);
    EXPECT_EQ(music->stops, 1);
}

// The drum's draw is scripted to the header row (0). The tests expect that to leave cGreen's
// sample stopped but still current.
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
    // With the header row drawn, the title holds the popup's header text, not a sample name.
    EXPECT_EQ(w.LabelTitelRhytm->text(), "Rhytmus");
    EXPECT_EQ(w.Oval26->fillColor(), QColor("#0EBA11"));
    EXPECT_TRUE(w.cGreen->shows(w.resources().green()));
}

// The bottom cell holds cGreen1 and Oval25 but not the bulb, so one tick makes two Rhytm draws and
// leaves the bulb off.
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
    // Sample 2, drawn by Oval25, became current; cGreen1's off step stops the current Rhytm sound.
    EXPECT_FALSE(b.sound(Rhytm, 2)->playing);
}

// ---- Numbers points ----------------------------------------------------------

TEST(NumbersPoints, SwitchingOffLetsTheSamplePlayOut) {
    // A Numbers toggle switched off neither stops nor replays its sample.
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

// Numbers points answer at their fixed cells wherever their ovals stand. A Music point answers
// where its oval actually is.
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
    // Nothing answers at Oval3's old cell: there is no draw and the fill stays white.
    w.BankMusicPoints();
    EXPECT_EQ(b.h.random.calls.size(), calls);
    EXPECT_EQ(w.Oval3->fillColor(), kWhite);
    // At Oval3's new position the Music point fires and switches on.
    placeCursor(w, 20, 740);
    b.next(Music, 1);
    w.BankMusicPoints();
    EXPECT_EQ(w.Oval3->fillColor(), QColor("#FF8200"));
}

// ---- Blue point --------------------------------------------------------------

TEST(BluePoint, InertWhileStoppedDrawsWhileRunning) {
    // The blue point at 387,338 does nothing while the start button reads "Start". Once it reads
    // "Stop", each tick selects the header row and then draws Atmo.
    Board b;
    main& w = b.w();
    placeCursor(w, 387, 338);
    // Guards the cell: if cBlue were elsewhere the inert check would pass for the wrong reason.
    ASSERT_EQ(windowPos(w, w.cBlue), QPoint(387, 338));
    ASSERT_EQ(w.pbStart->text(), "Start");
    const size_t calls = b.h.random.calls.size();
    b.tick();
    EXPECT_EQ(b.h.random.calls.size(), calls);
    EXPECT_EQ(w.LabelTitelAtmo->text(), "Titel");
    EXPECT_FALSE(w.CurrentSoundAtmo);

    // Running: header row selected first, then the Atmo draw.
    w.pbStart->setText("Stop");
    // The first running tick draws Atmo sample 2.
    b.next(Atmo, 2);
    b.tick();
    // The listener connects after the first running tick, so it records only the second tick's
    // selections: header 0, then sample 1's row.
    std::vector<int> selected;
    QObject::connect(w.SoundPopupAtmo, &QComboBox::currentIndexChanged, [&](int i) { selected.push_back(i); });
    auto a2 = b.sound(Atmo, 2);
    ASSERT_TRUE(a2);
    // The Atmo sample is looped rather than played, and this point sets no volume.
    EXPECT_TRUE(a2->looping);
    EXPECT_TRUE(a2->volumes.empty()); // no volume set here
    EXPECT_EQ(w.n, w.SoundPopupAtmo->currentIndex());
    b.next(Atmo, 1);
    b.tick();
    const int row1 = w.SoundPopupAtmo->findText(sample(Atmo, 1));
    EXPECT_EQ(selected, (std::vector<int>{0, row1}));
    // Drawing sample 1 stops the looping sample 2.
    EXPECT_EQ(a2->events, (std::vector<QString>{"loop", "stop"}));
    EXPECT_TRUE(b.sound(Atmo, 1)->looping);
    EXPECT_EQ(w.LabelTitelAtmo->text(), sample(Atmo, 1));
}

// ---- Black points ------------------------------------------------------------

TEST(BlackPoints, PlayTheirBuiltInSoundAtTheSoundsSliderVolume) {
    // Each case is a black point's cell, the built-in sound it plays and the text it puts in the
    // Sounds title.
    struct Case {
        int left, top;
        const char* sound;
        const char* label;
    };
    const Case cases[] = {
        {.left = 487, .top = 238, .sound = "einzelton.mp3", .label = "Ton"},
        {.left = 487, .top = 438, .sound = "beep01.wav", .label = "Beep"},
        {.left = 287, .top = 438, .sound = "beep01.wav", .label = "Beep"},
        {.left = 287, .top = 238, .sound = "beep01.wav", .label = "Beep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label + std::string(" at ") + std::to_string(c.left) + "," + std::to_string(c.top));
        // A fresh Board for each case, so play counts and titles do not carry over between cases.
        Board b;
        main& w = b.w();
        // The built-in sound exists before any tick, so it is loaded when the window opens.
        auto s = b.h.sound(c.sound);
        ASSERT_TRUE(s);
        // Counted before the tick, so any plays during opening are ignored.
        const auto playsBefore = s->plays;
        placeCursor(w, c.left, c.top);
        b.tick();
        EXPECT_EQ(s->plays, playsBefore + 1);
        EXPECT_EQ(s->volumes.back(), 23); // the Sounds slider, read when the point sounds
        EXPECT_EQ(w.LabelTitelSounds->text(), c.label);
        // No state: the next tick plays it again, without a stop in between.
        b.tick();
        // A second tick plays again. stops stays 0, because a black point keeps no on/off state.
        EXPECT_EQ(s->plays, playsBefore + 2);
        EXPECT_EQ(s->stops, 0);
        // Nothing else sounds.
        for (const auto& other : b.h.audio.sounds)
            if (other != s) { EXPECT_EQ(other->plays + other->loops, 0) << other->name().toStdString(); }
    }
}

// ---- Yellow points -----------------------------------------------------------

TEST(YellowPoints, FlipColourAndNeverSound) {
    // Eight yellow ovals flip between white and #FF8200 without drawing or sounding anything.
    struct Case {
        Oval* main::*oval;
        int left, top;
    };
    const Case cases[] = {
        {.oval = &main::Oval17, .left = 587, .top = 238}, {.oval = &main::Oval18, .left = 187, .top = 238},
        {.oval = &main::Oval19, .left = 587, .top = 138}, {.oval = &main::Oval20, .left = 187, .top = 138},
        {.oval = &main::Oval21, .left = 587, .top = 438}, {.oval = &main::Oval22, .left = 187, .top = 438},
        {.oval = &main::Oval23, .left = 587, .top = 538}, {.oval = &main::Oval24, .left = 187, .top = 538},
    };
    // One Board serves all eight cases. Each case ends white, so the next starts clean.
    Board b;
    main& w = b.w();
    for (const Case& c : cases) {
        // Tags failures with left*1000+top, for example 587238 for Oval17.
        SCOPED_TRACE(c.left * 1000 + c.top);
        // Each oval must sit at its cell first, otherwise the tick would miss it.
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
        // Alpha 254 makes the colour differ from opaque white, so this tick takes the off branch
        // and restores kWhite.
        b.tick();
        EXPECT_EQ(o->fillColor(), kWhite);
        // No yellow point draws at all.
        EXPECT_EQ(b.h.random.calls.size(), calls);
    }
    // No sound, built-in or sample, was played or looped.
    for (const auto& s : b.h.audio.sounds) EXPECT_EQ(s->plays + s->loops, 0) << s->name().toStdString();
}

// ---- Home cell ---------------------------------------------------------------

TEST(HomeCell, IsNoPoint) {
    // With the start button at "Stop", the home cell 587,38 must still change nothing across three
    // ticks.
    Board b;
    main& w = b.w();
    w.pbStart->setText("Stop");
    placeCursor(w, 587, 38);
    // Records each control's oval fill in ARGB hex, so alpha counts too, its canvas backdrop name,
    // and whether it is hidden.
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
    // Empty over the whole test: neither opening the window nor the ticks drew.
    EXPECT_TRUE(b.h.random.calls.empty());
    EXPECT_EQ(snapshot(), before);
    for (const auto& s : b.h.audio.sounds) EXPECT_EQ(s->plays + s->loops, 0) << s->name().toStdString();
}

} // namespace

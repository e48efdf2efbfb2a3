// The window as it stands after creation and opening: the board map, the
// layout of the other controls, stacking, shared pictures and the timers.
#include "recording/mac_system_recorder.h"
#include "support/harness.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QImage>
#include <QMap>
#include <QMenuBar>
#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// Builds a control's rectangle in window coordinates from the harness's windowPos and the
// control's own size, so each row's left, top, width and height are compared as one QRect.
QRect windowRect(main& w, QWidget* c) { return QRect(windowPos(w, c), c->size()); }

// Reads the WindowText role of the control's palette; every colour string in the tables below is
// compared against this value.
QColor textColour(QWidget* c) { return c->palette().color(QPalette::WindowText); }

} // namespace

// Checks the window twice: after create() and again after open(). The height drop from 900 to 800,
// the recorder appearing and TimerDate switching on all happen in open().
TEST(Window, OpensInItsInitialState) {
    Harness h;
    main& w = h.create();
    EXPECT_EQ(w.Height(), 900); // laid out 900 high, cut to 800 when it opens
    EXPECT_FALSE(w.recorder);
    w.open();
    EXPECT_EQ(w.Height(), 800);
    EXPECT_EQ(w.surface()->width(), 1100);
    EXPECT_EQ(w.LabelPos->text(), "Position");
    EXPECT_EQ(w.LabelStartCheck->text(), "0");
    EXPECT_EQ(w.SoundPopupAtmo->currentIndex(), 0);
    EXPECT_EQ(w.SoundPopupAtmo->currentText(), "Atmo");
    EXPECT_TRUE(w.GroupBox3->isHidden());
    EXPECT_TRUE(w.GroupBox2->isHidden());
    EXPECT_TRUE(w.GroupBox4->isHidden());
    EXPECT_TRUE(w.GroupBoxSpenden->isHidden());
    EXPECT_FALSE(w.GroupBox1->isHidden());
    EXPECT_TRUE(w.cWaveForm->isHidden());
    EXPECT_FALSE(w.LabelHinweis->isHidden());
    EXPECT_EQ(w.pbStart->text(), "Start");
    EXPECT_EQ(w.SliderTempo->value(), 55);
    EXPECT_EQ(w.windowTitle(), "automat");
    EXPECT_TRUE(w.recorder);
    // TimersAtCreation expects TimerDate off after create(), so open() is what starts it.
    EXPECT_TRUE(w.TimerDate.isOn());
    // The tempo slider was set to the value it holds: its handler did not run.
    EXPECT_EQ(w.lastTempo, 50);
    // UpdateTimer already runs at creation (see TimersAtCreation); open() leaves its 100 ms period
    // unchanged.
    EXPECT_EQ(w.UpdateTimer.period(), 100);
    EXPECT_EQ(w.LabelY->text(), "0");
    // Compared by pointer: the backdrop must be the registry's own picture object, not an equal
    // copy (see ShowingAPictureMeansShowingTheSharedObject).
    EXPECT_EQ(w.backdrop(), w.resources().leiterplatte3());
    EXPECT_EQ(w.surface()->backgroundColor(), QColor("#122539"));
    // The built-in sounds at half volume; the start jingle's volume is never set.
    for (const char* name : {"beep03.wav", "beep01.wav", "einzelton.mp3"}) {
        // The harness keeps one record per sound file name. Its volumes list holds each volume set
        // on that sound in order, so {50} means exactly one call, with 50.
        auto s = h.sound(name);
        ASSERT_TRUE(s) << name;
        EXPECT_EQ(s->volumes, std::vector<int>{50}) << name;
    }
    // Fetching the jingle through the registry must succeed; only then does its empty volumes list
    // show that no volume was ever set on it.
    auto jingle = w.resources().start_quendalor();
    ASSERT_TRUE(jingle);
    EXPECT_TRUE(h.sound("start_quendalor.mp3")->volumes.empty());
    // The window's properties at their creation values.
    EXPECT_EQ(w.distance, 0);
    EXPECT_EQ(w.lastX, 0);
    EXPECT_EQ(w.lastY, 0);
    EXPECT_EQ(w.n, 0);
    EXPECT_EQ(w.lastPos, 50);
    EXPECT_EQ(w.nextPos, 0);
    EXPECT_EQ(w.nextTempo, 50);
    EXPECT_EQ(w.recordStartUs, 0);
    EXPECT_TRUE(w.wave.empty());
    EXPECT_EQ(w.kWavePoints, 220);
}

// ---- Board ----------------------------------------------------------------

namespace {

// One control on the board. The name is looked up with w.control. Left and top are window
// coordinates. Width and height default to 24, so only the larger controls list them. A null
// picture means the control must be an Oval.
struct BoardRow {
    const char* name;
    int left, top;
    const char* picture = nullptr; // canvases: the shared picture it shows
    int width = 24, height = 24;
};

// 41 rows: 15 canvases and 26 ovals. Grid cells lie 100 pixels apart: columns 87 to 687, rows 138
// to 538, plus a top row at 38. cRed1 sits one pixel right and down of cRed and is one pixel
// larger, so it covers cRed's cell. cBirne at 359,30 (80 by 84) is off the grid.
const BoardRow kBoard[] = {
    {"cRed", 587, 38, "red.png"},
    {"cRed1", 588, 39, "red.png", 25, 25},
    {"cBlue", 387, 338, "blue.png"},
    {"cGreen", 387, 138, "white.png"},
    {"cGreen1", 387, 538, "white.png"},
    {"cGreen2", 187, 38, "white.png"},
    {"cBlack", 487, 238, "black.png"},
    {"cBlack1", 487, 438, "black.png"},
    {"cBlack2", 287, 438, "black.png"},
    {"cBlack3", 287, 238, "black.png"},
    {"cPfeil", 287, 338, "pfeil_links.png"},
    {"cPfeil1", 487, 338, "pfeil_rechts.png"},
    {"cPfeil2", 387, 438, "pfeil_runter.png"},
    {"cPfeil3", 387, 238, "pfeil_gruen.png"},
    {"cBirne", 359, 30, "birne_aus.png", 80, 84},
    {"Oval1", 487, 138},
    {"Oval2", 287, 138},
    {"Oval3", 287, 538},
    {"Oval4", 487, 538},
    {"Oval5", 87, 138},
    {"Oval6", 87, 238},
    {"Oval7", 87, 338},
    {"Oval8", 87, 438},
    {"Oval9", 87, 538},
    {"Oval10", 687, 138},
    {"Oval11", 687, 238},
    {"Oval12", 687, 338},
    {"Oval13", 687, 438},
    {"Oval14", 687, 538},
    {"Oval15", 587, 338},
    {"Oval16", 187, 338},
    {"Oval17", 587, 238},
    {"Oval18", 187, 238},
    {"Oval19", 587, 138},
    {"Oval20", 187, 138},
    {"Oval21", 587, 438},
    {"Oval22", 187, 438},
    {"Oval23", 587, 538},
    {"Oval24", 187, 538},
    {"Oval25", 387, 538},
    {"Oval26", 387, 138},
};

} // namespace

// For every row, checks the rectangle, the control's own visibility flag, and either the shared
// picture (canvases) or a white fill with a white, zero-width border (ovals).
TEST(Board, EveryPointSitsOnItsCell) {
    Harness h;
    main& w = h.open();
    for (const BoardRow& r : kBoard) {
        QWidget* c = w.control(r.name);
        ASSERT_TRUE(c) << r.name;
        EXPECT_EQ(windowRect(w, c), QRect(r.left, r.top, r.width, r.height)) << r.name;
        EXPECT_FALSE(c->isHidden()) << r.name;
        if (r.picture) {
            auto* canvas = qobject_cast<Canvas*>(c);
            ASSERT_TRUE(canvas) << r.name;
            // shows() compares picture objects by identity, so picture() must return the
            // registry's own instance for that file name.
            EXPECT_TRUE(canvas->shows(w.resources().picture(r.picture))) << r.name;
        } else {
            auto* oval = qobject_cast<Oval*>(c);
            ASSERT_TRUE(oval) << r.name;
            EXPECT_EQ(oval->fillColor(), QColor("#FFFFFF")) << r.name;
            EXPECT_EQ(oval->borderColor(), QColor("#FFFFFF")) << r.name;
            EXPECT_EQ(oval->borderWidth(), 0) << r.name;
        }
    }
}

// Maps each top-left corner to the names of all Canvas and Oval children, then walks the 7 by 5
// grid and the top row. For example, cell (387,138) holds cGreen and Oval26, so it expects 2.
// cRed1 at (588,39) misses the (587,38) key and is not counted there.
TEST(Board, TheGridHoldsOnePointPerCellAndTheTopRowOnlyCounterAndHome) {
    Harness h;
    main& w = h.open();
    // Read back which controls' corners lie on which grid cell.
    QMap<std::pair<int, int>, QStringList> cells;
    // findChildren searches recursively, so ovals nested inside canvases are found too; windowPos
    // gives their window position, not their position in the parent.
    for (Canvas* c : w.findChildren<Canvas*>()) cells[{windowPos(w, c).x(), windowPos(w, c).y()}] << c->objectName();
    for (Oval* o : w.findChildren<Oval*>()) cells[{windowPos(w, o).x(), windowPos(w, o).y()}] << o->objectName();
    for (int left : {87, 187, 287, 387, 487, 587, 687}) {
        for (int top : {138, 238, 338, 438, 538}) {
            // value() returns an empty list for a missing key, so an empty cell fails with size 0
            // instead of being skipped.
            QStringList names = cells.value({left, top});
            names.sort();
            // The drum ovals share their cell with their host canvases.
            const int expected = (left == 387 && (top == 138 || top == 538)) ? 2 : 1;
            EXPECT_EQ(names.size(), expected) << left << "," << top << ": " << names.join(' ').toStdString();
        }
        // The top row at y = 38 must hold only cGreen2 at 187 and cRed at 587; every other column
        // must be empty there.
        QStringList top = cells.value({left, 38});
        if (left == 187)
            EXPECT_EQ(top, QStringList{"cGreen2"});
        else if (left == 587)
            EXPECT_EQ(top, QStringList{"cRed"});
        else
            EXPECT_TRUE(top.isEmpty()) << left << ": " << top.join(' ').toStdString();
    }
}

// Sibling stacking follows the order of the surface's children list, with later entries drawn
// above earlier ones. The test checks that order, then probes what childAt finds at cell centres
// for several cursor positions.
TEST(Board, CursorIsAboveEveryPointAndTheStartMarkerAboveTheCursor) {
    Harness h;
    main& w = h.open();
    QWidget* s = w.surface();
    const QObjectList& kids = s->children();
    const auto order = [&](QWidget* c) { return kids.indexOf(c); };
    for (const BoardRow& r : kBoard) {
        QWidget* c = w.control(r.name);
        // The cursor and start marker are compared separately. Rows whose parent is not the
        // surface (the ovals inside canvases) are skipped, because indexOf would give -1 for them.
        if (c == w.cRed || c == w.cRed1) continue;
        if (c->parentWidget() == s) { EXPECT_LT(order(c), order(w.cRed)) << r.name; }
    }
    EXPECT_LT(order(w.cRed), order(w.cRed1));
    // The drum ovals are drawn inside and over their canvases.
    EXPECT_EQ(w.Oval26->parentWidget(), w.cGreen);
    EXPECT_EQ(w.Oval25->parentWidget(), w.cGreen1);

    // What lies on top at a cell's centre.
    struct Case {
        QPoint cursorAt;
        QPoint probe;
        QWidget* top;
    };
    // Each probe is the cell's corner plus 12, the centre of a 24-pixel cell: home (587,38) gives
    // (599,50). childAt returns the deepest visible child, which is why a nested drum oval is
    // found, not its canvas.
    const Case cases[] = {
        {{587, 38}, {599, 50}, w.cRed1},                                     // home: the start marker hides the cursor
        {{587, 38}, {399, 150}, w.Oval26},                                   // drum over cGreen
        {{587, 38}, {399, 550}, w.Oval25},                                   // drum over cGreen1
        {{587, 38}, {399, 350}, w.cBlue},  {{387, 338}, {399, 350}, w.cRed}, // the cursor over the Atmo point
        {{387, 138}, {399, 150}, w.cRed},                                    // over the drum and its canvas
        {{587, 338}, {599, 350}, w.cRed},                                    // over an oval point
        {{387, 238}, {399, 250}, w.cRed},                                    // over an arrow
    };
    // placeCursor moves cRed to the given window position before each probe, so the cases depend
    // only on their own cursor position, not on the order they run in.
    for (const Case& c : cases) {
        placeCursor(w, c.cursorAt.x(), c.cursorAt.y());
        QWidget* top = s->childAt(c.probe);
        EXPECT_EQ(top, c.top) << c.probe.x() << "," << c.probe.y() << " got "
                              << (top ? top->objectName().toStdString() : "nothing");
    }
}

// Shared pictures and sounds are loaded once per registry. A canvas shows a picture only when it
// holds that exact object, not one that merely looks the same.
TEST(Board, ShowingAPictureMeansShowingTheSharedObject) {
    Harness h;
    main& w = h.open();
    Resources& res = w.resources();
    // Loaded once: every call hands out the same object.
    EXPECT_EQ(res.birne_an(), res.birne_an());
    EXPECT_EQ(res.picture("birne_an.png"), res.birne_an());
    EXPECT_EQ(res.beep03(), res.beep03());
    EXPECT_FALSE(res.birne_an()->pixmap().isNull());

    // An equal-looking picture from elsewhere is a different object.
    Picture lookalike(res.birne_an()->name(), res.birne_an()->pixmap());
    ASSERT_EQ(lookalike.pixmap().toImage(), res.birne_an()->pixmap().toImage());
    w.cBirne->setBackdrop(&lookalike);
    EXPECT_FALSE(w.cBirne->shows(res.birne_an()));
    EXPECT_FALSE(w.cBirne->shows(res.birne_aus()));
    w.cBirne->setBackdrop(res.birne_an());
    EXPECT_TRUE(w.cBirne->shows(res.birne_an()));
    // A second resource registry loads its own objects: not the window's.
    Resources other(res.dir(), h.audio);
    EXPECT_FALSE(w.cBirne->shows(other.birne_an()));
}

// Captions on the board, reached through pointers to main's label members. Every row expects
// 12-pixel text, the same first font family, and centred horizontal alignment. Only the four
// top-row captions are visible at opening.
TEST(Board, LettersAndCaptions) {
    struct Row {
        QLabel* main::*label;
        QRect rect;
        const char* text;
        bool bold;
        const char* colour;
        bool visible;
    };
    const Row rows[] = {
        {&main::Label5, {101, 126, 39, 20}, "n", false, "#3DFF16", false},
        {&main::Label9, {101, 528, 39, 20}, "n", false, "#3DFF16", false},
        {&main::Label10, {654, 126, 41, 20}, "n", false, "#3DFF16", false},
        {&main::Label14, {654, 528, 41, 20}, "n", false, "#3DFF16", false},
        {&main::Label17, {458, 126, 33, 20}, "v", false, "#3DFF16", false},
        {&main::Label18, {301, 126, 33, 20}, "v", false, "#3DFF16", false},
        {&main::Label15, {553, 324, 40, 20}, "m", false, "#3DFF16", false},
        {&main::Label16, {198, 324, 45, 20}, "m", false, "#3DFF16", false},
        {&main::Label4, {503, 528, 30, 20}, "m", false, "#3DFF16", false},
        {&main::label3, {255, 528, 45, 20}, "m", false, "#3DFF16", false},
        {&main::LabelDrums, {403, 528, 51, 20}, "r", true, "#3DFF16", false},
        {&main::LabelDrums1, {346, 528, 51, 20}, "r", true, "#3DFF16", false},
        {&main::LabelDrums2, {403, 151, 51, 20}, "r", true, "#3DFF16", false},
        {&main::LabelDrums3, {346, 151, 51, 20}, "r", true, "#3DFF16", false},
        {&main::Label1, {358, 325, 33, 20}, "a", true, "#3DFF16", false},
        {&main::Label2, {414, 325, 25, 20}, "a", true, "#3DFF16", false},
        {&main::LabelCount, {164, 15, 68, 20}, "counter", true, "#3DFF16", true},
        {&main::LabelStart, {574, 14, 51, 20}, "start", true, "#3DFF16", true},
        {&main::LabelVoice, {367, 12, 65, 20}, "voices", true, "#3DFF16", true},
        {&main::LabelPos, {609, 39, 94, 20}, "Position", true, "#FFCC00", true},
    };
    Harness h;
    main& w = h.open();
    for (const Row& r : rows) {
        // Applies the pointer to member to this window; the trace then names the label in any
        // failure.
        QLabel* l = w.*r.label;
        SCOPED_TRACE(l->objectName().toStdString());
        EXPECT_EQ(windowRect(w, l), r.rect);
        EXPECT_EQ(l->text(), r.text);
        EXPECT_EQ(l->font().bold(), r.bold);
        EXPECT_EQ(l->font().pixelSize(), 12);
        EXPECT_EQ(l->font().families().value(0), "Courier");
        EXPECT_EQ(textColour(l), QColor(r.colour));
        // The mask drops the vertical alignment bits, so only the horizontal part is compared.
        EXPECT_EQ(l->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        EXPECT_EQ(!l->isHidden(), r.visible);
    }
}

// ---- The rest of the window -----------------------------------------------

namespace {

constexpr int kDefault = 13; // the platform's default control text size
// One-letter shorthands for the horizontal alignments used in the label rows.
constexpr auto L = Qt::AlignLeft;
constexpr auto C = Qt::AlignHCenter;
constexpr auto R = Qt::AlignRight;

// The group field is null for labels that sit directly on the surface; only labels with a group
// get the show and hide check.
struct LabelRow {
    const char* name;
    const char* group; // the group box it belongs to (shows and hides with)
    QRect rect;        // window coordinates
    const char* text;
    int size;
    bool bold;
    const char* colour;
    Qt::Alignment align;
    bool visible; // its own flag at creation
};

// Rectangles are window coordinates as laid out at creation. Several rows lie at y 752 or below,
// some under the 800-pixel height the window gets on opening.
const LabelRow kLabels[] = {
    {"timeDate", nullptr, {826, 12, 172, 27}, "Datum/Uhrzeit", 10, false, "#C9C8CA", L, true},
    {"LabelTitel", nullptr, {812, 35, 159, 20}, "Sonoquill ", 15, true, "#FEFFFE", C, true},
    {"labelLaufzeit", nullptr, {812, 59, 79, 27}, "Laufzeit: ", 12, false, "#FFFFFF", C, true},
    {"timeString", nullptr, {873, 60, 64, 27}, "00:00:00", 12, false, "#FFFFFF", C, true},
    {"LabelZaehler1", nullptr, {821, 85, 64, 20}, "Counter:", kDefault, false, "#FEFFFE", C, false},
    {"LabelZaehler", nullptr, {889, 85, 40, 20}, "0", kDefault, false, "#FEFFFE", L, false},
    {"LabelA", "GroupBox1", {837, 142, 49, 20}, "Atmo", kDefault, false, "#FEFFFE", L, true},
    {"LabelR", "GroupBox1", {837, 184, 51, 31}, "Rhytmus", kDefault, false, "#FEFFFE", L, true},
    {"LabelV", "GroupBox1", {837, 241, 51, 31}, "Voice", kDefault, false, "#FEFFFE", L, true},
    {"LabelC", "GroupBox1", {837, 296, 51, 31}, "Counter", kDefault, false, "#FEFFFE", L, true},
    {"LabelC1", "GroupBox1", {837, 356, 56, 31}, "Numbers", kDefault, false, "#FEFFFE", L, true},
    {"LabelC2", "GroupBox1", {837, 414, 46, 31}, "Music", kDefault, false, "#FEFFFE", L, true},
    {"LabelC3", "GroupBox1", {837, 475, 46, 31}, "Sounds", kDefault, false, "#FEFFFE", L, true},
    {"LabelAtmoValue", "GroupBox1", {934, 142, 29, 20}, "50", 9, false, "#F5A300", C, true},
    {"LabelVoiceValue", "GroupBox1", {934, 256, 29, 20}, "50", 9, false, "#F5A300", C, true},
    {"LabelSoundValue", "GroupBox1", {934, 481, 29, 20}, "50", 9, false, "#F5A300", C, true},
    {"LabelTitelAtmo", "GroupBox1", {972, 144, 97, 20}, "Titel", 10, false, "#FEFFFE", L, true},
    {"LabelTitelVoice", "GroupBox1", {972, 248, 97, 20}, "Titel", 10, false, "#FEFFFE", L, true},
    {"LabelTitelSounds", "GroupBox1", {972, 482, 97, 20}, "Titel", 10, false, "#FEFFFE", L, true},
    {"Label19", "GroupBox3", {807, 617, 64, 20}, "Period:", 12, false, "#FEFFFE", R, true},
    {"LabelTempoValue", "GroupBox3", {936, 618, 29, 20}, "55", 9, false, "#F5A300", C, true},
    {"Label20", "GroupBox3", {830, 636, 12, 20}, "+", 9, true, "#FEFFFE", R, true},
    {"Label21", "GroupBox3", {1061, 636, 12, 20}, "-", 9, true, "#FEFFFE", L, true},
    {"Label27", "GroupBox3", {812, 657, 64, 20}, "Volume:", 12, false, "#FEFFFE", R, true},
    {"labelSumme", "GroupBox3", {936, 659, 29, 20}, "50", 9, false, "#F5A300", C, true},
    {"Label28", "GroupBox3", {830, 675, 12, 20}, "+", 9, true, "#FEFFFE", R, true},
    {"Label22", "GroupBox3", {1061, 675, 12, 20}, "-", 9, true, "#FEFFFE", L, true},
    {"stu", "GroupBox2", {59, 641, 68, 64}, "00", 40, true, "#FFFFFF", L, true},
    {"labelHour", "GroupBox2", {59, 637, 48, 20}, "Hour", kDefault, false, "#FFFFFF", C, true},
    {"Label25", "GroupBox2", {114, 645, 19, 43}, ":", 40, false, "#FEFFFE", C, true},
    {"min", "GroupBox2", {126, 641, 71, 64}, "00", 40, true, "#FFFFFF", C, true},
    {"labelMinute", "GroupBox2", {136, 637, 48, 20}, "Min", kDefault, false, "#FFFFFF", C, true},
    {"Label26", "GroupBox2", {188, 645, 19, 43}, ":", 40, false, "#FEFFFE", C, true},
    {"sec", "GroupBox2", {208, 641, 71, 64}, "00", 40, true, "#FFFFFF", L, true},
    {"labelSekunde", "GroupBox2", {212, 637, 40, 20}, "Sec", kDefault, false, "#FFFFFF", C, true},
    {"labelRecord", "GroupBox4", {477, 702, 79, 27}, "Record", 12, false, "#FFFFFF", C, true},
    {"LabelPS", "GroupBoxSpenden", {643, 701, 120, 20}, "Spenden", kDefault, false, "#C9C8CA", C, true},
    {"LabelHinweis",
     nullptr,
     {237, 752, 571, 20},
     "Starte den Composer und zeichne das Ergebnis auf.",
     kDefault,
     false,
     "#C9C9C9",
     C,
     true},
    {"label_recordFile", nullptr, {375, 770, 287, 20}, "name", kDefault, false, "#D7D7D7", C, false},
    {"LabelStartCheck", nullptr, {814, 574, 25, 20}, "0", kDefault, false, "#F5A300", L, false},
    {"LabelY", nullptr, {1078, 645, 22, 15}, "0", 9, false, "#F5A300", C, false},
    {"LabelX", nullptr, {1078, 680, 22, 15}, "0", 9, false, "#F5A300", C, false},
    {"FreqLabel", nullptr, {158, 961, 89, 26}, "Frequency:", 10, false, "#FEFFFE", L, true},
    {"AmplitudeLabel", nullptr, {298, 955, 71, 39}, "Amplitude:", 10, false, "#FEFFFE", L, true},
    {"HorizLabel", nullptr, {32, 964, 116, 26}, "Horizontal Offset:", 10, false, "#FEFFFE", L, true},
    {"stu1", nullptr, {676, 967, 19, 20}, "00", kDefault, false, "#FFD003", L, true},
    {"min1", nullptr, {709, 967, 19, 20}, "00", kDefault, false, "#FFD003", L, true},
    {"sec1", nullptr, {742, 967, 19, 20}, "00", kDefault, false, "#FFD003", L, true},
    {"label_start", nullptr, {787, 981, 52, 27}, "Start", 12, false, "#FFFFFF", C, true},
    {"LabelFrequenzValue", nullptr, {1094, 543, 29, 20}, "55", 9, false, "#F5A300", C, true},
};

// The picture field is a registry key passed to resources().picture. The text field is a push
// button's caption or a combo box's current text. Rows of other kinds leave both null.
struct OtherRow {
    const char* name;
    const char* group;
    QRect rect;
    bool visible;                  // own flag at creation
    const char* picture = nullptr; // canvases
    const char* text = nullptr;    // buttons, popups (the selected row)
};

const OtherRow kOthers[] = {
    {"Line1", nullptr, {0, 598, 1100, 1}, true},
    {"Line2", nullptr, {0, 745, 1100, 1}, true},
    {"cLogo", nullptr, {994, 11, 102, 101}, true, "icon96"},
    {"GroupBox1", nullptr, {814, 113, 270, 454}, true},
    {"GroupBox3", nullptr, {815, 605, 268, 110}, true},
    {"GroupBox2", nullptr, {20, 621, 270, 86}, false},
    {"GroupBox4", nullptr, {466, 633, 100, 100}, false},
    {"cRecordTaste", "GroupBox4", {484, 645, 62, 59}, true, "record_off"},
    {"GroupBoxSpenden", nullptr, {637, 639, 130, 88}, false},
    {"cIcon", "GroupBoxSpenden", {678, 650, 48, 50}, true, "LogoSmall"},
    {"pbStart", nullptr, {114, 745, 80, 34}, true, nullptr, "Start"},
    {"pbBeenden", nullptr, {918, 745, 80, 34}, true, nullptr, "Beenden"},
    {"cWaveForm", nullptr, {0, 810, 1100, 90}, true},
    {"cStartStop", nullptr, {807, 964, 15, 18}, true, "red13"},
    {"GraphCanvas", nullptr, {0, 1030, 1100, 70}, true},
    {"SoundPopupAtmo", nullptr, {1174, -126, 160, 20}, true, nullptr, "Atmo"},
    {"SoundPopupRhytm", nullptr, {1174, -78, 162, 20}, true, nullptr, "Rhytmus"},
    {"SoundPopupVoice", nullptr, {1174, -21, 162, 20}, true, nullptr, "VoiceSamples"},
    {"SoundPopupCounter", nullptr, {1174, 27, 165, 20}, true, nullptr, "Counter international"},
    {"SoundPopupNumbers", nullptr, {1186, 87, 161, 20}, true, nullptr, "0 - 9 english"},
    {"SoundPopupMusic", nullptr, {1202, 142, 165, 20}, true, nullptr, "Music"},
};

// The line and page fields are compared with singleStep and pageStep; ticks selects TicksBelow or
// NoTicks.
struct SliderRow {
    const char* name;
    const char* group;
    QRect rect;
    int minimum, maximum, value, line, page;
    bool ticks;
};

const SliderRow kSliders[] = {
    {"SliderAtmo", "GroupBox1", {837, 156, 225, 35}, 0, 100, 50, 1, 20, true},
    {"SliderRhytm", "GroupBox1", {837, 209, 225, 35}, 0, 100, 50, 1, 20, true},
    {"SliderVoice", "GroupBox1", {837, 266, 225, 35}, 0, 100, 50, 1, 20, true},
    {"SliderCounter", "GroupBox1", {837, 322, 225, 35}, 0, 100, 50, 1, 20, true},
    {"SliderNumbers", "GroupBox1", {837, 380, 225, 35}, 0, 100, 50, 1, 20, true},
    {"SliderMusic", "GroupBox1", {837, 441, 225, 35}, 0, 100, 50, 1, 20, true},
    {"SliderSound", "GroupBox1", {837, 502, 225, 35}, 0, 100, 50, 1, 20, true},
    {"SliderTempo", "GroupBox3", {849, 640, 202, 23}, 10, 100, 55, 10, 10, true},
    {"SliderVolume", "GroupBox3", {849, 679, 202, 23}, 0, 100, 50, 1, 20, true},
    {"AmplitudeSlider", nullptr, {268, 992, 107, 26}, 1, 100, 50, 1, 1, false},
    {"HorizontalSlider", nullptr, {33, 997, 89, 14}, 0, 300, 0, 1, 10, false},
    {"FrequencySlider", nullptr, {156, 999, 102, 16}, 0, 100, 55, 1, 10, false},
};

// A control belongs to its group box when hiding the box hides it and
// showing the box shows it again.
void expectFollowsGroup(main& w, QWidget* c, const char* group, bool ownVisible) {
    // GroupBox1, GroupBox3 and the others are found by name; a missing box stops this control's
    // check at once.
    auto* box = w.control<GroupBox>(group);
    ASSERT_TRUE(box) << group;
    const bool was = !box->isHidden();
    box->setVisible(false);
    // isVisibleTo(surface) takes every ancestor up to the surface into account and does not need
    // the window to be on screen.
    EXPECT_FALSE(c->isVisibleTo(w.surface())) << "hidden with " << group;
    box->setVisible(true);
    // With the box shown, the control's visibility equals its own flag, so a control hidden at
    // creation stays hidden.
    EXPECT_EQ(c->isVisibleTo(w.surface()), ownVisible) << "shown with " << group;
    box->setVisible(was);
}

} // namespace

// Runs after create() only, so GroupBox3 is still shown and every rectangle is the creation
// layout.
TEST(Layout, LabelsStandWhereTheLayoutPutsThem) {
    Harness h;
    main& w = h.create();
    for (const LabelRow& r : kLabels) {
        SCOPED_TRACE(r.name);
        auto* l = w.control<QLabel>(r.name);
        ASSERT_TRUE(l);
        EXPECT_EQ(windowRect(w, l), r.rect);
        EXPECT_EQ(l->text(), r.text);
        EXPECT_EQ(l->font().pixelSize(), r.size);
        EXPECT_EQ(l->font().bold(), r.bold);
        EXPECT_EQ(textColour(l), QColor(r.colour));
        EXPECT_EQ(l->alignment() & Qt::AlignHorizontal_Mask, r.align);
        EXPECT_EQ(!l->isHidden(), r.visible);
        if (r.group) expectFollowsGroup(w, l, r.group, r.visible);
    }
    // The scale under the master volume: blanks and tabs exactly as laid out.
    const QString scale = QString("0") + QString(5, ' ') + "\t\t" + QString(3, ' ') + "\t" + QString(5, ' ') + "50" +
                          "\t\t" + QString(7, ' ') + "\t" + QString(11, ' ') + "100";
    ASSERT_EQ(scale.size(), 43);
    EXPECT_EQ(w.Label29->text(), scale);
    EXPECT_EQ(windowRect(w, w.Label29), QRect(840, 696, 227, 15));
    EXPECT_EQ(w.Label29->font().pixelSize(), 8);
    EXPECT_EQ(textColour(w.Label29), QColor("#C9C8CA"));
    EXPECT_EQ(w.LabelTitel->font().families().value(0), "Adobe Gothic Std");
}

// Rows of different kinds share one table; casting decides which extra checks apply. Push buttons
// are checked for their caption and for not being the default button; combo boxes for row 0 being
// selected, its text, and a 12-pixel font.
TEST(Layout, CanvasesBoxesButtonsAndPopups) {
    Harness h;
    main& w = h.create();
    for (const OtherRow& r : kOthers) {
        SCOPED_TRACE(r.name);
        QWidget* c = w.control(r.name);
        ASSERT_TRUE(c);
        EXPECT_EQ(windowRect(w, c), r.rect);
        EXPECT_EQ(!c->isHidden(), r.visible);
        // Only canvas rows carry a picture, so the cast here is expected to give a Canvas.
        if (r.picture) { EXPECT_TRUE(qobject_cast<Canvas*>(c)->shows(w.resources().picture(r.picture))); }
        if (auto* b = qobject_cast<QPushButton*>(c)) {
            EXPECT_EQ(b->text(), r.text);
            EXPECT_FALSE(b->isDefault());
        }
        if (auto* p = qobject_cast<QComboBox*>(c)) {
            EXPECT_EQ(p->currentIndex(), 0);
            EXPECT_EQ(p->currentText(), r.text);
            EXPECT_EQ(p->font().pixelSize(), 12);
        }
        // Every grouped row in this table expects the control's own flag shown, so the show check
        // expects it visible again.
        if (r.group) expectFollowsGroup(w, c, r.group, r.visible);
    }
    EXPECT_EQ(w.GraphCanvas->toolTip(), "GraphikCanvas");
    // Both separator lines are expected to have the same Window palette colour.
    for (QFrame* line : {w.Line1, w.Line2}) EXPECT_EQ(line->palette().color(QPalette::Window), QColor("#FEFFFE"));
}

// Every slider must be horizontal with tracking on. Ranges, values and steps come from the table.
TEST(Layout, SlidersRangesAndSteps) {
    Harness h;
    main& w = h.create();
    for (const SliderRow& r : kSliders) {
        SCOPED_TRACE(r.name);
        auto* s = w.control<QSlider>(r.name);
        ASSERT_TRUE(s);
        EXPECT_EQ(windowRect(w, s), r.rect);
        EXPECT_EQ(s->minimum(), r.minimum);
        EXPECT_EQ(s->maximum(), r.maximum);
        EXPECT_EQ(s->value(), r.value);
        EXPECT_EQ(s->singleStep(), r.line);
        EXPECT_EQ(s->pageStep(), r.page);
        EXPECT_EQ(s->tickPosition(), r.ticks ? QSlider::TicksBelow : QSlider::NoTicks);
        EXPECT_EQ(s->orientation(), Qt::Horizontal);
        EXPECT_TRUE(s->hasTracking());
        // Every slider row is shown at creation, so the expected own visibility is always true
        // here.
        if (r.group) expectFollowsGroup(w, s, r.group, true);
    }
}

// The same pbStart button both starts and stops. The stages must run in this order: created,
// opened, started, then stopped, with Spenden appearing only after stopping.
TEST(Layout, WhatCanBeSeenAtEachStage) {
    struct Stage {
        const char* what;
        bool box3, box2, box4, spenden;
    };
    Harness h;
    main& w = h.create();
    const auto check = [&](const Stage& s) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(!w.GroupBox3->isHidden(), s.box3);
        EXPECT_EQ(!w.GroupBox2->isHidden(), s.box2);
        EXPECT_EQ(!w.GroupBox4->isHidden(), s.box4);
        EXPECT_EQ(!w.GroupBoxSpenden->isHidden(), s.spenden);
        EXPECT_FALSE(w.GroupBox1->isHidden());
    };
    check({"created", true, false, false, false});
    w.open();
    check({"opened", false, false, false, false});
    w.pbStart->click();
    check({"started", true, true, false, false});
    w.pbStart->click();
    check({"stopped", false, false, false, true});
    // Nothing at Top 800 or below lies within the 800-pixel window.
    const QRect visible(0, 0, 1100, w.Height());
    for (QWidget* c : {static_cast<QWidget*>(w.cWaveForm), static_cast<QWidget*>(w.GraphCanvas),
                       static_cast<QWidget*>(w.stu1), static_cast<QWidget*>(w.cStartStop),
                       static_cast<QWidget*>(w.label_start), static_cast<QWidget*>(w.AmplitudeSlider)})
        EXPECT_FALSE(visible.intersects(windowRect(w, c))) << c->objectName().toStdString();
}

// Lists all 12 timers with their period, whether they run at creation, and their slack.
TEST(Window, TimersAtCreation) {
    struct Row {
        Timer main::*timer;
        const char* name;
        int period;
        bool on;
        // Display timers may share the cursor's wake-ups; the walk and the
        // frame tick, which decide what sounds and when, fire on their deadlines
        // (and so does a move's first tick).
        int slack;
    };
    const Row rows[] = {
        {&main::TimerRedLeft, "TimerRedLeft", 5, false, 0},
        {&main::TimerRedDown, "TimerRedDown", 5, false, 0},
        {&main::TimerRedUp, "TimerRedUp", 5, false, 0},
        {&main::TimerRedRight, "TimerRedRight", 5, false, 0},
        {&main::TimerAuto, "TimerAuto", 550, false, 0},
        {&main::UpdateTimer, "UpdateTimer", 100, true, 0},
        {&main::TimerDate, "TimerDate", 1000, false, 6},
        {&main::TimerZeit, "TimerZeit", 1000, false, 6},
        {&main::TimerRecord, "TimerRecord", 1000, false, 6},
        {&main::TimerHorizont, "TimerHorizont", 10, false, 6},
        {&main::TimerAmplitude, "TimerAmplitude", 100, false, 6},
        {&main::TimerWaveForm, "TimerWaveForm", 200, false, 6},
    };
    Harness h;
    main& w = h.create();
    // The count must match, so a timer added to the window without a row here fails the test.
    ASSERT_EQ(w.timers().size(), std::size(rows));
    for (const Row& r : rows) {
        Timer& t = w.*r.timer;
        EXPECT_EQ(t.name(), r.name);
        // Lookup by name must return this same member, not a copy.
        EXPECT_EQ(w.timer(r.name), &t);
        EXPECT_EQ(t.period(), r.period) << r.name;
        EXPECT_EQ(t.isOn(), r.on) << r.name;
        EXPECT_EQ(t.slack(), r.slack) << r.name;
    }
    // The frame tick already runs before the window opens.
    h.advance(300);
    EXPECT_EQ(w.UpdateTimer.fireCount(), 3u);
    EXPECT_EQ(w.TimerDate.fireCount(), 0u);
}

// ---- Captions that stick out of their parents -------------------------------

namespace {

// grab() renders the surface with its children. Converting to RGB32 puts both images in one
// format, so pixel() values compare directly.
QImage grabSurface(main& w) { return w.surface()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// QRect's bottom() and right() are inclusive, so a 48 by 4 rectangle compares 192 pixels.
int differing(const QImage& a, const QImage& b, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

} // namespace

// Some captions lie partly outside the box they belong to. labelHour at (59,637) is 20 high, while
// stu starts at 641, leaving rows 637 to 640 above it. Label19 starts at 807, 8 pixels left of
// GroupBox3 at 815. The test checks that these captions are drawn and that they disappear with
// their box.
TEST(Layout, CaptionsOutsideTheirParentsAreDrawnAndHideWithTheirBox) {
    struct Case {
        QLabel* main::*caption;
        GroupBox* main::*box;
        QRect outside; // the part of the caption outside its logical parent
    };
    const Case cases[] = {
        {&main::labelHour, &main::GroupBox2, {59, 637, 48, 4}},     // over the top edge of stu
        {&main::labelMinute, &main::GroupBox2, {136, 637, 48, 4}},  // over min
        {&main::labelSekunde, &main::GroupBox2, {212, 637, 40, 4}}, // over sec
        {&main::Label19, &main::GroupBox3, {807, 617, 8, 20}},      // left of GroupBox3
        {&main::Label27, &main::GroupBox3, {812, 657, 3, 20}},
    };
    Harness h;
    main& w = h.open();
    w.show();
    for (const Case& c : cases) {
        QLabel* caption = w.*c.caption;
        GroupBox* box = w.*c.box;
        SCOPED_TRACE(caption->objectName().toStdString());
        const QRect place = windowRect(w, caption);
        // Makes sure the table's outside part really overlaps the caption, so the pixel checks
        // look at that spot.
        ASSERT_TRUE(place.intersects(c.outside));

        // After open() GroupBox2 and GroupBox3 are hidden, so the box is shown first to get a
        // picture with the caption drawn.
        box->setVisible(true);
        const QImage shown = grabSurface(w);
        caption->setVisible(false);
        const QImage without = grabSurface(w);
        caption->setVisible(true);
        // Drawn: hiding the caption alone changes pixels at its place.
        EXPECT_GT(differing(shown, without, place), 10);

        // Hiding the box must hide the caption too; the next two grabs differ only in the
        // caption's own flag.
        box->setVisible(false);
        EXPECT_FALSE(caption->isVisibleTo(w.surface()));
        const QImage boxHidden = grabSurface(w);
        caption->setVisible(false);
        const QImage boxAndCaptionHidden = grabSurface(w);
        // Back to the box's own state: shown with it, then hidden with it.
        caption->setVisible(true);
        box->setVisible(true);
        box->setVisible(false);
        // Gone with the box: nothing of it is left at its place.
        EXPECT_EQ(differing(boxHidden, boxAndCaptionHidden, place), 0);
        // The box being hidden removes pixels that were there when it was shown, so the caption
        // was drawn with the box and not on its own.
        EXPECT_GT(differing(shown, boxHidden, place), 10);
    }
}

// Height 0 keeps the opened height of 800; then 900 and 800 are set in turn. Each time the surface
// must match the height, lie fully inside the window and below a visible menu bar, and the window
// must keep its fixed width.
TEST(Window, TheWholeSurfaceFitsBelowTheMenuBarAtEveryHeight) {
    Harness h;
    main& w = h.open();
    w.show(); // opened before it is shown, as at start-up
    // Lets pending resize and layout events apply before anything is measured.
    QCoreApplication::processEvents();
    for (int height : {0, 900, 800}) {
        SCOPED_TRACE(height);
        if (height)
            w.setHeight(height);
        else
            height = 800;
        // Applies the resize from setHeight before the sizes below are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(w.Height(), height);
        EXPECT_EQ(w.surface()->size(), QSize(1100, height));
        // Surface's bottom row and right column lie inside the window, not under its edge or the menu bar.
        const QRect inWindow(w.surface()->mapTo(&w, QPoint(0, 0)), w.surface()->size());
        EXPECT_TRUE(w.rect().contains(inWindow)) << "window " << w.width() << "x" << w.height();
        // The menu bar's bottom() is inclusive, so the surface's first row must be at least one
        // below it.
        if (w.menuBar()->isVisible()) { EXPECT_GE(inWindow.top(), w.menuBar()->geometry().bottom() + 1); }
        EXPECT_EQ(w.width(), 1100);
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        EXPECT_EQ(w.minimumSize(), w.maximumSize()); // not resizable by the user
    }
}

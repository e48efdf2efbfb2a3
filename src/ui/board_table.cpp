// The board: every point, arrow, the bulb, the cursor and the start marker,
// the one-letter labels beside the points and the board's captions.
#include "ui/control_table.h"

#include "engine/board.h"

namespace sonoquill {
namespace {

using board::cellLeft;
using board::cellTop;
using board::kPointSize;

#define M(x) &main::x, #x

constexpr const char* kWhite = "#FFFFFF";
constexpr const char* kLetter = "#3DFF16";

// Oval points on their cells, white (off) at creation.
#define OVAL(x, l, t)                                                                                                  \
    ControlRow { Kind::Oval, M(x), nullptr, l, t, kPointSize, kPointSize, "", "System", 0, false, kWhite }
#define PICT(x, l, t, w, h, pic)                                                                                       \
    ControlRow { Kind::Canvas, M(x), nullptr, l, t, w, h, pic }
// Letter labels: Courier 12 pt, green, centred, hidden until a trigger shows them.
#define LETTER(x, l, t, w, text, bold)                                                                                 \
    ControlRow { Kind::Label, M(x), nullptr, l, t, w, 20, text, "Courier", 12, bold, kLetter, Qt::AlignHCenter, false }
#define CAPTION(x, l, t, w, text, font, colour)                                                                        \
    ControlRow { Kind::Label, M(x), nullptr, l, t, w, 20, text, font, 12, true, colour, Qt::AlignHCenter, true }

const ControlRow kBoard[] = {
    // Toggle and colour points first, so the cursor is drawn above all of them.
    OVAL(Oval1, cellLeft(4), cellTop(1)),
    OVAL(Oval2, cellLeft(2), cellTop(1)),
    OVAL(Oval3, cellLeft(2), cellTop(5)),
    OVAL(Oval4, cellLeft(4), cellTop(5)),
    OVAL(Oval5, cellLeft(0), cellTop(1)),
    OVAL(Oval6, cellLeft(0), cellTop(2)),
    OVAL(Oval7, cellLeft(0), cellTop(3)),
    OVAL(Oval8, cellLeft(0), cellTop(4)),
    OVAL(Oval9, cellLeft(0), cellTop(5)),
    OVAL(Oval10, cellLeft(6), cellTop(1)),
    OVAL(Oval11, cellLeft(6), cellTop(2)),
    OVAL(Oval12, cellLeft(6), cellTop(3)),
    OVAL(Oval13, cellLeft(6), cellTop(4)),
    OVAL(Oval14, cellLeft(6), cellTop(5)),
    OVAL(Oval15, cellLeft(5), cellTop(3)),
    OVAL(Oval16, cellLeft(1), cellTop(3)),
    OVAL(Oval17, cellLeft(5), cellTop(2)),
    OVAL(Oval18, cellLeft(1), cellTop(2)),
    OVAL(Oval19, cellLeft(5), cellTop(1)),
    OVAL(Oval20, cellLeft(1), cellTop(1)),
    OVAL(Oval21, cellLeft(5), cellTop(4)),
    OVAL(Oval22, cellLeft(1), cellTop(4)),
    OVAL(Oval23, cellLeft(5), cellTop(5)),
    OVAL(Oval24, cellLeft(1), cellTop(5)),

    PICT(cGreen, cellLeft(3), cellTop(1), kPointSize, kPointSize, "white.png"),
    // The drum ovals are children of the canvas on their cell and lie above it.
    ControlRow{Kind::Oval, M(Oval26), "cGreen", cellLeft(3), cellTop(1), kPointSize, kPointSize, "", "System", 0, false,
               kWhite},
    PICT(cGreen1, cellLeft(3), cellTop(5), kPointSize, kPointSize, "white.png"),
    ControlRow{Kind::Oval, M(Oval25), "cGreen1", cellLeft(3), cellTop(5), kPointSize, kPointSize, "", "System", 0,
               false, kWhite},
    PICT(cGreen2, cellLeft(1), cellTop(0), kPointSize, kPointSize, "white.png"),
    PICT(cBlack, cellLeft(4), cellTop(2), kPointSize, kPointSize, "black.png"),
    PICT(cBlack1, cellLeft(4), cellTop(4), kPointSize, kPointSize, "black.png"),
    PICT(cBlack2, cellLeft(2), cellTop(4), kPointSize, kPointSize, "black.png"),
    PICT(cBlack3, cellLeft(2), cellTop(2), kPointSize, kPointSize, "black.png"),
    PICT(cPfeil, cellLeft(2), cellTop(3), kPointSize, kPointSize, "pfeil_links.png"),
    PICT(cPfeil1, cellLeft(4), cellTop(3), kPointSize, kPointSize, "pfeil_rechts.png"),
    PICT(cPfeil2, cellLeft(3), cellTop(4), kPointSize, kPointSize, "pfeil_runter.png"),
    PICT(cPfeil3, cellLeft(3), cellTop(2), kPointSize, kPointSize, "pfeil_gruen.png"),
    PICT(cBirne, 359, 30, 80, 84, "birne_aus.png"),
    PICT(cBlue, cellLeft(3), cellTop(3), kPointSize, kPointSize, "blue.png"),
    // The cursor above every point; the start marker above the cursor's home cell.
    PICT(cRed, cellLeft(5), cellTop(0), kPointSize, kPointSize, "red.png"),
    PICT(cRed1, cellLeft(5) + 1, cellTop(0) + 1, 25, 25, "red.png"),

    LETTER(Label5, 101, 126, 39, "n", false),
    LETTER(Label6, 101, 227, 39, "n", false),
    LETTER(Label7, 101, 325, 39, "n", false),
    LETTER(Label8, 101, 427, 39, "n", false),
    LETTER(Label9, 101, 528, 39, "n", false),
    LETTER(Label10, 654, 126, 41, "n", false),
    LETTER(Label11, 654, 227, 41, "n", false),
    LETTER(Label12, 654, 325, 41, "n", false),
    LETTER(Label13, 654, 427, 41, "n", false),
    LETTER(Label14, 654, 528, 41, "n", false),
    LETTER(Label17, 458, 126, 33, "v", false),
    LETTER(Label18, 301, 126, 33, "v", false),
    LETTER(Label15, 553, 324, 40, "m", false),
    LETTER(Label16, 198, 324, 45, "m", false),
    LETTER(Label4, 503, 528, 30, "m", false),
    LETTER(label3, 255, 528, 45, "m", false),
    LETTER(LabelDrums, 403, 528, 51, "r", true),
    LETTER(LabelDrums1, 346, 528, 51, "r", true),
    LETTER(LabelDrums2, 403, 151, 51, "r", true),
    LETTER(LabelDrums3, 346, 151, 51, "r", true),
    LETTER(Label1, 358, 325, 33, "a", true),
    LETTER(Label2, 414, 325, 25, "a", true),

    CAPTION(LabelCount, 164, 15, 68, "counter", "Courier", "#3DFF16"),
    ControlRow{Kind::Label, M(LabelStart), nullptr, 574, 14, 51, 20, "start", "Courier ", 12, true, "#3DFF16",
               Qt::AlignHCenter, true},
    CAPTION(LabelVoice, 367, 12, 65, "voices", "Courier", "#3DFF16"),
    ControlRow{Kind::Label, M(LabelPos), nullptr, 609, 39, 94, 20, "Position", "Courier", 12, true, "#FFCC00",
               Qt::AlignHCenter, true},
};

} // namespace

std::span<const ControlRow> boardRows() { return kBoard; }

} // namespace sonoquill

// The board: every point, arrow, the bulb, the cursor and the start marker,
// the one-letter labels beside the points and the board's captions.
#include "ui/control_table.h"

namespace sonoquill {
namespace {

#define M(x) &main::x, #x

constexpr const char* kWhite = "#FFFFFF";
constexpr const char* kLetter = "#3DFF16";

// Oval points on their cells, white (off) at creation.
#define OVAL(x, l, t)                                                                                                  \
    ControlRow { Kind::Oval, M(x), nullptr, l, t, 24, 24, "", "System", 0, false, kWhite }
#define PICT(x, l, t, w, h, pic)                                                                                       \
    ControlRow { Kind::Canvas, M(x), nullptr, l, t, w, h, pic }
// Letter labels: Courier 12 pt, green, centred, hidden until a trigger shows them.
#define LETTER(x, l, t, w, text, bold)                                                                                 \
    ControlRow { Kind::Label, M(x), nullptr, l, t, w, 20, text, "Courier", 12, bold, kLetter, Qt::AlignHCenter, false }
#define CAPTION(x, l, t, w, text, font, colour)                                                                        \
    ControlRow { Kind::Label, M(x), nullptr, l, t, w, 20, text, font, 12, true, colour, Qt::AlignHCenter, true }

const ControlRow kBoard[] = {
    // Toggle and colour points first, so the cursor is drawn above all of them.
    OVAL(Oval1, 487, 138),
    OVAL(Oval2, 287, 138),
    OVAL(Oval3, 287, 538),
    OVAL(Oval4, 487, 538),
    OVAL(Oval5, 87, 138),
    OVAL(Oval6, 87, 238),
    OVAL(Oval7, 87, 338),
    OVAL(Oval8, 87, 438),
    OVAL(Oval9, 87, 538),
    OVAL(Oval10, 687, 138),
    OVAL(Oval11, 687, 238),
    OVAL(Oval12, 687, 338),
    OVAL(Oval13, 687, 438),
    OVAL(Oval14, 687, 538),
    OVAL(Oval15, 587, 338),
    OVAL(Oval16, 187, 338),
    OVAL(Oval17, 587, 238),
    OVAL(Oval18, 187, 238),
    OVAL(Oval19, 587, 138),
    OVAL(Oval20, 187, 138),
    OVAL(Oval21, 587, 438),
    OVAL(Oval22, 187, 438),
    OVAL(Oval23, 587, 538),
    OVAL(Oval24, 187, 538),

    PICT(cGreen, 387, 138, 24, 24, "white.png"),
    // The drum ovals are children of the canvas on their cell and lie above it.
    ControlRow{Kind::Oval, M(Oval26), "cGreen", 387, 138, 24, 24, "", "System", 0, false, kWhite},
    PICT(cGreen1, 387, 538, 24, 24, "white.png"),
    ControlRow{Kind::Oval, M(Oval25), "cGreen1", 387, 538, 24, 24, "", "System", 0, false, kWhite},
    PICT(cGreen2, 187, 38, 24, 24, "white.png"),
    PICT(cBlack, 487, 238, 24, 24, "black.png"),
    PICT(cBlack1, 487, 438, 24, 24, "black.png"),
    PICT(cBlack2, 287, 438, 24, 24, "black.png"),
    PICT(cBlack3, 287, 238, 24, 24, "black.png"),
    PICT(cPfeil, 287, 338, 24, 24, "pfeil_links.png"),
    PICT(cPfeil1, 487, 338, 24, 24, "pfeil_rechts.png"),
    PICT(cPfeil2, 387, 438, 24, 24, "pfeil_runter.png"),
    PICT(cPfeil3, 387, 238, 24, 24, "pfeil_gruen.png"),
    PICT(cBirne, 359, 30, 80, 84, "birne_aus.png"),
    PICT(cBlue, 387, 338, 24, 24, "blue.png"),
    // The cursor above every point; the start marker above the cursor's home cell.
    PICT(cRed, 587, 38, 24, 24, "red.png"),
    PICT(cRed1, 588, 39, 25, 25, "red.png"),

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

// The board: every point, arrow, the bulb, the cursor and the start marker,
// the one-letter labels beside the points and the board's captions.
#include "ui/control_table.h"

#include "engine/board.h"

namespace sonoquill {
namespace {

using board::cellLeft;
using board::cellTop;
using board::kPointSize;

// The fill colour of every point row below. make() in build.cpp turns it into a QColor for
// setFillColor and gives each Oval a white border of width 0, so a point shows only this fill.
// Changing this value recolours all 26 Oval rows at once, including the two drum ovals that sit on
// canvases.
constexpr const char* kWhite = "#FFFFFF";
// The text colour of the one-letter labels beside the points. setTextColour in build.cpp writes it
// to both the WindowText and Text palette roles. These labels all start hidden (visible = false),
// because build() ends with setVisible(r.visible). The four captions at the end of the table spell
// out the same colour as literals, or "#FFCC00" for LabelPos, so changing kLetter alone leaves
// them as they are.
constexpr const char* kLetter = "#3DFF16";

// One row per control, one line per row.
// clang-format off
const ControlRow kBoard[] = {
    // Toggle and colour points first, so the cursor is drawn above all of them.
    {.kind = Kind::Oval, .member = &main::Oval1, .name = "Oval1", .left = cellLeft(4), .top = cellTop(1), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval2, .name = "Oval2", .left = cellLeft(2), .top = cellTop(1), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval3, .name = "Oval3", .left = cellLeft(2), .top = cellTop(5), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval4, .name = "Oval4", .left = cellLeft(4), .top = cellTop(5), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval5, .name = "Oval5", .left = cellLeft(0), .top = cellTop(1), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval6, .name = "Oval6", .left = cellLeft(0), .top = cellTop(2), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval7, .name = "Oval7", .left = cellLeft(0), .top = cellTop(3), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval8, .name = "Oval8", .left = cellLeft(0), .top = cellTop(4), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval9, .name = "Oval9", .left = cellLeft(0), .top = cellTop(5), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval10, .name = "Oval10", .left = cellLeft(6), .top = cellTop(1), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval11, .name = "Oval11", .left = cellLeft(6), .top = cellTop(2), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval12, .name = "Oval12", .left = cellLeft(6), .top = cellTop(3), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval13, .name = "Oval13", .left = cellLeft(6), .top = cellTop(4), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval14, .name = "Oval14", .left = cellLeft(6), .top = cellTop(5), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval15, .name = "Oval15", .left = cellLeft(5), .top = cellTop(3), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval16, .name = "Oval16", .left = cellLeft(1), .top = cellTop(3), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval17, .name = "Oval17", .left = cellLeft(5), .top = cellTop(2), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval18, .name = "Oval18", .left = cellLeft(1), .top = cellTop(2), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval19, .name = "Oval19", .left = cellLeft(5), .top = cellTop(1), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval20, .name = "Oval20", .left = cellLeft(1), .top = cellTop(1), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval21, .name = "Oval21", .left = cellLeft(5), .top = cellTop(4), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval22, .name = "Oval22", .left = cellLeft(1), .top = cellTop(4), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval23, .name = "Oval23", .left = cellLeft(5), .top = cellTop(5), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Oval, .member = &main::Oval24, .name = "Oval24", .left = cellLeft(1), .top = cellTop(5), .width = kPointSize, .height = kPointSize, .colour = kWhite},

    {.kind = Kind::Canvas, .member = &main::cGreen, .name = "cGreen", .left = cellLeft(3), .top = cellTop(1), .width = kPointSize, .height = kPointSize, .text = "white.png"},
    // The drum ovals are children of the canvas on their cell and lie above it.
    {.kind = Kind::Oval, .member = &main::Oval26, .name = "Oval26", .parent = "cGreen", .left = cellLeft(3), .top = cellTop(1), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Canvas, .member = &main::cGreen1, .name = "cGreen1", .left = cellLeft(3), .top = cellTop(5), .width = kPointSize, .height = kPointSize, .text = "white.png"},
    {.kind = Kind::Oval, .member = &main::Oval25, .name = "Oval25", .parent = "cGreen1", .left = cellLeft(3), .top = cellTop(5), .width = kPointSize, .height = kPointSize, .colour = kWhite},
    {.kind = Kind::Canvas, .member = &main::cGreen2, .name = "cGreen2", .left = cellLeft(1), .top = cellTop(0), .width = kPointSize, .height = kPointSize, .text = "white.png"},
    {.kind = Kind::Canvas, .member = &main::cBlack, .name = "cBlack", .left = cellLeft(4), .top = cellTop(2), .width = kPointSize, .height = kPointSize, .text = "black.png"},
    {.kind = Kind::Canvas, .member = &main::cBlack1, .name = "cBlack1", .left = cellLeft(4), .top = cellTop(4), .width = kPointSize, .height = kPointSize, .text = "black.png"},
    {.kind = Kind::Canvas, .member = &main::cBlack2, .name = "cBlack2", .left = cellLeft(2), .top = cellTop(4), .width = kPointSize, .height = kPointSize, .text = "black.png"},
    {.kind = Kind::Canvas, .member = &main::cBlack3, .name = "cBlack3", .left = cellLeft(2), .top = cellTop(2), .width = kPointSize, .height = kPointSize, .text = "black.png"},
    {.kind = Kind::Canvas, .member = &main::cPfeil, .name = "cPfeil", .left = cellLeft(2), .top = cellTop(3), .width = kPointSize, .height = kPointSize, .text = "pfeil_links.png"},
    {.kind = Kind::Canvas, .member = &main::cPfeil1, .name = "cPfeil1", .left = cellLeft(4), .top = cellTop(3), .width = kPointSize, .height = kPointSize, .text = "pfeil_rechts.png"},
    {.kind = Kind::Canvas, .member = &main::cPfeil2, .name = "cPfeil2", .left = cellLeft(3), .top = cellTop(4), .width = kPointSize, .height = kPointSize, .text = "pfeil_runter.png"},
    {.kind = Kind::Canvas, .member = &main::cPfeil3, .name = "cPfeil3", .left = cellLeft(3), .top = cellTop(2), .width = kPointSize, .height = kPointSize, .text = "pfeil_gruen.png"},
    {.kind = Kind::Canvas, .member = &main::cBirne, .name = "cBirne", .left = 359, .top = 30, .width = 80, .height = 84, .text = "birne_aus.png"},
    {.kind = Kind::Canvas, .member = &main::cBlue, .name = "cBlue", .left = cellLeft(3), .top = cellTop(3), .width = kPointSize, .height = kPointSize, .text = "blue.png"},
    // The cursor above every point; the start marker above the cursor's home cell.
    {.kind = Kind::Canvas, .member = &main::cRed, .name = "cRed", .left = cellLeft(5), .top = cellTop(0), .width = kPointSize, .height = kPointSize, .text = "red.png"},
    {.kind = Kind::Canvas, .member = &main::cRed1, .name = "cRed1", .left = cellLeft(5) + 1, .top = cellTop(0) + 1, .width = 25, .height = 25, .text = "red.png"},

    {.kind = Kind::Label, .member = &main::Label5, .name = "Label5", .left = 101, .top = 126, .width = 39, .height = 20, .text = "n", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label6, .name = "Label6", .left = 101, .top = 227, .width = 39, .height = 20, .text = "n", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label7, .name = "Label7", .left = 101, .top = 325, .width = 39, .height = 20, .text = "n", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label8, .name = "Label8", .left = 101, .top = 427, .width = 39, .height = 20, .text = "n", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label9, .name = "Label9", .left = 101, .top = 528, .width = 39, .height = 20, .text = "n", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label10, .name = "Label10", .left = 654, .top = 126, .width = 41, .height = 20, .text = "n", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label11, .name = "Label11", .left = 654, .top = 227, .width = 41, .height = 20, .text = "n", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label12, .name = "Label12", .left = 654, .top = 325, .width = 41, .height = 20, .text = "n", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label13, .name = "Label13", .left = 654, .top = 427, .width = 41, .height = 20, .text = "n", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label14, .name = "Label14", .left = 654, .top = 528, .width = 41, .height = 20, .text = "n", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label17, .name = "Label17", .left = 458, .top = 126, .width = 33, .height = 20, .text = "v", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label18, .name = "Label18", .left = 301, .top = 126, .width = 33, .height = 20, .text = "v", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label15, .name = "Label15", .left = 553, .top = 324, .width = 40, .height = 20, .text = "m", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label16, .name = "Label16", .left = 198, .top = 324, .width = 45, .height = 20, .text = "m", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label4, .name = "Label4", .left = 503, .top = 528, .width = 30, .height = 20, .text = "m", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::label3, .name = "label3", .left = 255, .top = 528, .width = 45, .height = 20, .text = "m", .font = "Courier", .size = 12, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::LabelDrums, .name = "LabelDrums", .left = 403, .top = 528, .width = 51, .height = 20, .text = "r", .font = "Courier", .size = 12, .bold = true, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::LabelDrums1, .name = "LabelDrums1", .left = 346, .top = 528, .width = 51, .height = 20, .text = "r", .font = "Courier", .size = 12, .bold = true, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::LabelDrums2, .name = "LabelDrums2", .left = 403, .top = 151, .width = 51, .height = 20, .text = "r", .font = "Courier", .size = 12, .bold = true, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::LabelDrums3, .name = "LabelDrums3", .left = 346, .top = 151, .width = 51, .height = 20, .text = "r", .font = "Courier", .size = 12, .bold = true, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label1, .name = "Label1", .left = 358, .top = 325, .width = 33, .height = 20, .text = "a", .font = "Courier", .size = 12, .bold = true, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::Label2, .name = "Label2", .left = 414, .top = 325, .width = 25, .height = 20, .text = "a", .font = "Courier", .size = 12, .bold = true, .colour = kLetter, .align = Qt::AlignHCenter, .visible = false},

    {.kind = Kind::Label, .member = &main::LabelCount, .name = "LabelCount", .left = 164, .top = 15, .width = 68, .height = 20, .text = "counter", .font = "Courier", .size = 12, .bold = true, .colour = "#3DFF16", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::LabelStart, .name = "LabelStart", .left = 574, .top = 14, .width = 51, .height = 20, .text = "start", .font = "Courier ", .size = 12, .bold = true, .colour = "#3DFF16", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::LabelVoice, .name = "LabelVoice", .left = 367, .top = 12, .width = 65, .height = 20, .text = "voices", .font = "Courier", .size = 12, .bold = true, .colour = "#3DFF16", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::LabelPos, .name = "LabelPos", .left = 609, .top = 39, .width = 94, .height = 20, .text = "Position", .font = "Courier", .size = 12, .bold = true, .colour = "#FFCC00", .align = Qt::AlignHCenter},
};
// clang-format on

} // namespace

// The span points into the static kBoard array, so it stays valid for the whole program.
// main::buildControls walks these rows before layoutRows(), and build() raises each control as it
// is made, so a later row lies above an earlier one: points first, then the canvases, then the
// cursor cRed and the start marker cRed1. A row naming a parent must come after that parent, since
// build() looks the parent up in controls_ and asserts it was found. For example, Oval26 has the
// same rectangle as cGreen, so cGreen holds it whole. It is placed at (cellLeft(3) − cellLeft(3),
// cellTop(1) − cellTop(1)) = (0, 0) inside cGreen.
std::span<const ControlRow> boardRows() { return kBoard; }

} // namespace sonoquill

#pragma once
// The window is built from data: one row per control, in stacking order
// (later rows lie above earlier ones). Positions are window coordinates;
// the builder converts them to parent coordinates in one place.
#include "engine/main_window.h"

#include <Qt>
#include <span>
#include <variant>

namespace sonoquill {

enum class Kind { Canvas, Oval, Label, Slider, PushButton, GroupBox, Line, Popup };

using MemberSlot = std::variant<Canvas * main::*, Oval * main::*, QLabel * main::*, QSlider * main::*,
                                QPushButton * main::*, GroupBox * main::*, QFrame * main::*, QComboBox * main::*>;

struct ControlRow {
    Kind kind;
    MemberSlot member;
    const char* name;
    const char* parent = nullptr; // logical parent control; nullptr = the window
    int left = 0, top = 0, width = 0, height = 0;
    const char* text = "";       // label/button text, canvas picture, popup header row
    const char* font = "System"; // "System" = the platform's system font
    int size = 0;                // points; 0 = the platform's default size for controls
    bool bold = false;
    const char* colour = nullptr; // text colour (labels), fill (ovals), line colour
    Qt::Alignment align = Qt::AlignLeft;
    bool visible = true;
    // sliders
    int minimum = 0, maximum = 100, value = 0, lineStep = 1, pageStep = 1;
    bool ticks = false;
    const char* tooltip = nullptr;
};

std::span<const ControlRow> boardRows();
std::span<const ControlRow> layoutRows();

// Default size of control text when a row says "default size".
constexpr int kDefaultFontSize = 13;

} // namespace sonoquill

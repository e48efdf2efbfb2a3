// Every control of the main window that is not on the board: clocks and
// title, the bank mixer, tempo and master volume, the stopwatch, the record
// button, the donation box, the buttons and hint line, hidden state labels,
// the controls below the visible area and the off-window bank popups.
#include "ui/control_table.h"

namespace sonoquill {
namespace {

#define M(x) &main::x, #x
constexpr auto L = Qt::AlignLeft;
constexpr auto C = Qt::AlignHCenter;
constexpr auto R = Qt::AlignRight;

#define LABEL(x, parent, l, t, w, h, text, size, bold, colour, align, visible)                                         \
    ControlRow { Kind::Label, M(x), parent, l, t, w, h, text, "System", size, bold, colour, align, visible }
#define PICT(x, parent, l, t, w, h, pic)                                                                               \
    ControlRow { Kind::Canvas, M(x), parent, l, t, w, h, pic }
#define BOX(x, l, t, w, h, visible)                                                                                    \
    ControlRow { Kind::GroupBox, M(x), nullptr, l, t, w, h, "", "System", 0, false, nullptr, L, visible }
#define SLIDER(x, parent, l, t, w, h, lo, hi, v, line, page, ticks)                                                    \
    ControlRow {                                                                                                       \
        Kind::Slider, M(x), parent, l, t, w, h, "", "System", 0, false, nullptr, L, true, lo, hi, v, line, page, ticks \
    }
// One mixer channel: caption, slider, value label, title label.
#define CHANNEL(cap, capTop, capW, capH, capText, slider, sliderTop, value, valueTop, title, titleTop)                 \
    LABEL(cap, "GroupBox1", 837, capTop, capW, capH, capText, 0, false, "#FEFFFE", L, true),                           \
        SLIDER(slider, "GroupBox1", 837, sliderTop, 225, 35, 0, 100, 50, 1, 20, true),                                 \
        LABEL(value, "GroupBox1", 934, valueTop, 29, 20, "50", 9, false, "#F5A300", C, true),                          \
        LABEL(title, "GroupBox1", 972, titleTop, 97, 20, "Titel", 10, false, "#FEFFFE", L, true)
#define POPUP(x, l, t, w, header)                                                                                      \
    ControlRow { Kind::Popup, M(x), nullptr, l, t, w, 20, header, "System", 12, false, nullptr, L, true }

// The scale under the master volume slider, blanks and tabs as laid out.
constexpr const char* kScale = "0     \t\t   \t     50\t\t       \t           100";

const ControlRow kLayout[] = {
    ControlRow{Kind::Line, M(Line1), nullptr, 0, 598, 1100, 1, "", "System", 0, false, "#FEFFFE"},
    ControlRow{Kind::Line, M(Line2), nullptr, 0, 745, 1100, 1, "", "System", 0, false, "#FEFFFE"},

    // Title and clocks.
    LABEL(timeDate, nullptr, 826, 12, 172, 27, "Datum/Uhrzeit", 10, false, "#C9C8CA", L, true),
    ControlRow{Kind::Label, M(LabelTitel), nullptr, 812, 35, 159, 20, "Sonoquill ", "Adobe Gothic Std", 15, true,
               "#FEFFFE", C, true},
    LABEL(labelLaufzeit, nullptr, 812, 59, 79, 27, "Laufzeit: ", 12, false, "#FFFFFF", C, true),
    LABEL(timeString, nullptr, 873, 60, 64, 27, "00:00:00", 12, false, "#FFFFFF", C, true),
    PICT(cLogo, nullptr, 994, 11, 102, 101, "icon96"),
    LABEL(LabelZaehler1, nullptr, 821, 85, 64, 20, "Counter:", 0, false, "#FEFFFE", C, false),
    LABEL(LabelZaehler, nullptr, 889, 85, 40, 20, "0", 0, false, "#FEFFFE", L, false),

    // Bank mixer.
    BOX(GroupBox1, 814, 113, 270, 454, true),
    CHANNEL(LabelA, 142, 49, 20, "Atmo", SliderAtmo, 156, LabelAtmoValue, 142, LabelTitelAtmo, 144),
    CHANNEL(LabelR, 184, 51, 31, "Rhytmus", SliderRhytm, 209, LabelRhytmValue, 191, LabelTitelRhytm, 191),
    CHANNEL(LabelV, 241, 51, 31, "Voice", SliderVoice, 266, LabelVoiceValue, 256, LabelTitelVoice, 248),
    CHANNEL(LabelC, 296, 51, 31, "Counter", SliderCounter, 322, LabelCounterValue, 305, LabelTitelCounter, 305),
    CHANNEL(LabelC1, 356, 56, 31, "Numbers", SliderNumbers, 380, LabelNumbersValue, 363, LabelTitelNumbers, 363),
    CHANNEL(LabelC2, 414, 46, 31, "Music", SliderMusic, 441, LabelMusicValue, 421, LabelTitelMusic, 421),
    CHANNEL(LabelC3, 475, 46, 31, "Sounds", SliderSound, 502, LabelSoundValue, 481, LabelTitelSounds, 482),

    // Tempo and master volume (hidden once the window opens).
    BOX(GroupBox3, 815, 605, 268, 110, true),
    LABEL(Label19, "GroupBox3", 807, 617, 64, 20, "Period:", 12, false, "#FEFFFE", R, true),
    LABEL(LabelTempoValue, "GroupBox3", 936, 618, 29, 20, "55", 9, false, "#F5A300", C, true),
    LABEL(Label20, "GroupBox3", 830, 636, 12, 20, "+", 9, true, "#FEFFFE", R, true),
    SLIDER(SliderTempo, "GroupBox3", 849, 640, 202, 23, 10, 100, 55, 10, 10, true),
    LABEL(Label21, "GroupBox3", 1061, 636, 12, 20, "-", 9, true, "#FEFFFE", L, true),
    LABEL(Label27, "GroupBox3", 812, 657, 64, 20, "Volume:", 12, false, "#FEFFFE", R, true),
    LABEL(labelSumme, "GroupBox3", 936, 659, 29, 20, "50", 9, false, "#F5A300", C, true),
    LABEL(Label28, "GroupBox3", 830, 675, 12, 20, "+", 9, true, "#FEFFFE", R, true),
    SLIDER(SliderVolume, "GroupBox3", 849, 679, 202, 23, 0, 100, 50, 1, 20, true),
    LABEL(Label22, "GroupBox3", 1061, 675, 12, 20, "-", 9, true, "#FEFFFE", L, true),
    LABEL(Label29, "GroupBox3", 840, 696, 227, 15, kScale, 8, false, "#C9C8CA", C, true),

    // Stopwatch; the small captions are children of the digits and sit over their top edge.
    BOX(GroupBox2, 20, 621, 270, 86, false),
    LABEL(stu, "GroupBox2", 59, 641, 68, 64, "00", 40, true, "#FFFFFF", L, true),
    LABEL(labelHour, "stu", 59, 637, 48, 20, "Hour", 0, false, "#FFFFFF", C, true),
    LABEL(Label25, "GroupBox2", 114, 645, 19, 43, ":", 40, false, "#FEFFFE", C, true),
    LABEL(min, "GroupBox2", 126, 641, 71, 64, "00", 40, true, "#FFFFFF", C, true),
    LABEL(labelMinute, "min", 136, 637, 48, 20, "Min", 0, false, "#FFFFFF", C, true),
    LABEL(Label26, "GroupBox2", 188, 645, 19, 43, ":", 40, false, "#FEFFFE", C, true),
    LABEL(sec, "GroupBox2", 208, 641, 71, 64, "00", 40, true, "#FFFFFF", L, true),
    LABEL(labelSekunde, "sec", 212, 637, 40, 20, "Sec", 0, false, "#FFFFFF", C, true),

    // Record button.
    BOX(GroupBox4, 466, 633, 100, 100, false),
    PICT(cRecordTaste, "GroupBox4", 484, 645, 62, 59, "record_off"),
    LABEL(labelRecord, "GroupBox4", 477, 702, 79, 27, "Record", 12, false, "#FFFFFF", C, true),

    // Donation box.
    BOX(GroupBoxSpenden, 637, 639, 130, 88, false),
    PICT(cIcon, "GroupBoxSpenden", 678, 650, 48, 50, "LogoSmall"),
    LABEL(LabelPS, "GroupBoxSpenden", 643, 701, 120, 20, "Spenden", 0, false, "#C9C8CA", C, true),

    // Buttons and hints.
    ControlRow{Kind::PushButton, M(pbStart), nullptr, 114, 745, 80, 34, "Start"},
    ControlRow{Kind::PushButton, M(pbBeenden), nullptr, 918, 745, 80, 34, "Beenden"},
    LABEL(LabelHinweis, nullptr, 237, 752, 571, 20, "Starte den Composer und zeichne das Ergebnis auf.", 0, false,
          "#C9C9C9", C, true),
    LABEL(label_recordFile, nullptr, 375, 770, 287, 20, "name", 0, false, "#D7D7D7", C, false),

    // State kept in hidden labels.
    LABEL(LabelStartCheck, nullptr, 814, 574, 25, 20, "0", 0, false, "#F5A300", L, false),
    LABEL(LabelY, nullptr, 1078, 645, 22, 15, "0", 9, false, "#F5A300", C, false),
    LABEL(LabelX, nullptr, 1078, 680, 22, 15, "0", 9, false, "#F5A300", C, false),

    // Below the visible area.
    ControlRow{Kind::Canvas, M(cWaveForm), nullptr, 0, 810, 1100, 90, ""},
    LABEL(FreqLabel, nullptr, 158, 961, 89, 26, "Frequency:", 10, false, "#FEFFFE", L, true),
    LABEL(AmplitudeLabel, nullptr, 298, 955, 71, 39, "Amplitude:", 10, false, "#FEFFFE", L, true),
    LABEL(HorizLabel, nullptr, 32, 964, 116, 26, "Horizontal Offset:", 10, false, "#FEFFFE", L, true),
    LABEL(stu1, nullptr, 676, 967, 19, 20, "00", 0, false, "#FFD003", L, true),
    LABEL(min1, nullptr, 709, 967, 19, 20, "00", 0, false, "#FFD003", L, true),
    LABEL(sec1, nullptr, 742, 967, 19, 20, "00", 0, false, "#FFD003", L, true),
    PICT(cStartStop, nullptr, 807, 964, 15, 18, "red13"),
    LABEL(label_start, nullptr, 787, 981, 52, 27, "Start", 12, false, "#FFFFFF", C, true),
    SLIDER(AmplitudeSlider, nullptr, 268, 992, 107, 26, 1, 100, 50, 1, 1, false),
    SLIDER(HorizontalSlider, nullptr, 33, 997, 89, 14, 0, 300, 0, 1, 10, false),
    SLIDER(FrequencySlider, nullptr, 156, 999, 102, 16, 0, 100, 55, 1, 10, false),
    ControlRow{Kind::Canvas,   M(GraphCanvas), nullptr, 0,    1030, 1100, 70, "", "System", 0,
               false,          nullptr,        L,       true, 0,    0,    0,  0,  0,        false,
               "GraphikCanvas"},
    LABEL(LabelFrequenzValue, nullptr, 1094, 543, 29, 20, "55", 9, false, "#F5A300", C, true),

    // The bank popups, off to the right of the window.
    POPUP(SoundPopupAtmo, 1174, -126, 160, "Atmo"),
    POPUP(SoundPopupRhytm, 1174, -78, 162, "Rhytmus"),
    POPUP(SoundPopupVoice, 1174, -21, 162, "VoiceSamples"),
    POPUP(SoundPopupCounter, 1174, 27, 165, "Counter international"),
    POPUP(SoundPopupNumbers, 1186, 87, 161, "0 - 9 english"),
    POPUP(SoundPopupMusic, 1202, 142, 165, "Music"),
};

} // namespace

std::span<const ControlRow> layoutRows() { return kLayout; }

} // namespace sonoquill

// Every control of the main window that is not on the board: clocks and
// title, the bank mixer, tempo and master volume, the stopwatch, the record
// button, the donation box, the buttons and hint line, hidden state labels,
// the controls below the visible area and the off-window bank popups.
#include "ui/control_table.h"

#include "engine/board.h"

#include <QtGlobal>

namespace sonoquill {
namespace {

// The scale under the master volume slider, blanks and tabs as laid out.
constexpr const char* kScale = "0     \t\t   \t     50\t\t       \t           100";

// One row per control, one line per row.
// clang-format off
const ControlRow kLayout[] = {
    {.kind = Kind::Line, .member = &main::Line1, .name = "Line1", .top = 598, .width = board::kWindowWidth, .height = 1, .colour = "#FEFFFE"},
    {.kind = Kind::Line, .member = &main::Line2, .name = "Line2", .top = 745, .width = board::kWindowWidth, .height = 1, .colour = "#FEFFFE"},

    // Title and clocks.
    {.kind = Kind::Label, .member = &main::timeDate, .name = "timeDate", .left = 826, .top = 12, .width = 172, .height = 27, .text = QT_TRANSLATE_NOOP("Sonoquill", "Datum/Uhrzeit"), .size = 10, .colour = "#C9C8CA"},
    {.kind = Kind::Label, .member = &main::LabelTitel, .name = "LabelTitel", .left = 812, .top = 35, .width = 159, .height = 20, .text = "Sonoquill ", .font = "Adobe Gothic Std", .size = 15, .bold = true, .colour = "#FEFFFE", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::labelLaufzeit, .name = "labelLaufzeit", .left = 812, .top = 59, .width = 79, .height = 27, .text = QT_TRANSLATE_NOOP("Sonoquill", "Laufzeit: "), .size = 12, .colour = "#FFFFFF", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::timeString, .name = "timeString", .left = 873, .top = 60, .width = 64, .height = 27, .text = "00:00:00", .size = 12, .colour = "#FFFFFF", .align = Qt::AlignHCenter},
    {.kind = Kind::Canvas, .member = &main::cLogo, .name = "cLogo", .left = 994, .top = 11, .width = 102, .height = 101, .text = "icon96"},
    {.kind = Kind::Label, .member = &main::LabelZaehler1, .name = "LabelZaehler1", .left = 821, .top = 85, .width = 64, .height = 20, .text = "Counter:", .colour = "#FEFFFE", .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::LabelZaehler, .name = "LabelZaehler", .left = 889, .top = 85, .width = 40, .height = 20, .text = "0", .colour = "#FEFFFE", .visible = false},

    // Bank mixer.
    {.kind = Kind::GroupBox, .member = &main::GroupBox1, .name = "GroupBox1", .left = 814, .top = 113, .width = 270, .height = 454},
    {.kind = Kind::Label, .member = &main::LabelA, .name = "LabelA", .parent = "GroupBox1", .left = 837, .top = 142, .width = 49, .height = 20, .text = "Atmo", .colour = "#FEFFFE"},
    {.kind = Kind::Slider, .member = &main::SliderAtmo, .name = "SliderAtmo", .parent = "GroupBox1", .left = 837, .top = 156, .width = 225, .height = 35, .value = 50, .pageStep = 20, .ticks = true},
    {.kind = Kind::Label, .member = &main::LabelAtmoValue, .name = "LabelAtmoValue", .parent = "GroupBox1", .left = 934, .top = 142, .width = 29, .height = 20, .text = "50", .size = 9, .colour = "#F5A300", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::LabelTitelAtmo, .name = "LabelTitelAtmo", .parent = "GroupBox1", .left = 972, .top = 144, .width = 97, .height = 20, .text = QT_TRANSLATE_NOOP("Sonoquill", "Titel"), .size = 10, .colour = "#FEFFFE"},
    {.kind = Kind::Label, .member = &main::LabelR, .name = "LabelR", .parent = "GroupBox1", .left = 837, .top = 184, .width = 51, .height = 31, .text = QT_TRANSLATE_NOOP("Sonoquill", "Rhytmus"), .colour = "#FEFFFE"},
    {.kind = Kind::Slider, .member = &main::SliderRhytm, .name = "SliderRhytm", .parent = "GroupBox1", .left = 837, .top = 209, .width = 225, .height = 35, .value = 50, .pageStep = 20, .ticks = true},
    {.kind = Kind::Label, .member = &main::LabelRhytmValue, .name = "LabelRhytmValue", .parent = "GroupBox1", .left = 934, .top = 191, .width = 29, .height = 20, .text = "50", .size = 9, .colour = "#F5A300", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::LabelTitelRhytm, .name = "LabelTitelRhytm", .parent = "GroupBox1", .left = 972, .top = 191, .width = 97, .height = 20, .text = QT_TRANSLATE_NOOP("Sonoquill", "Titel"), .size = 10, .colour = "#FEFFFE"},
    {.kind = Kind::Label, .member = &main::LabelV, .name = "LabelV", .parent = "GroupBox1", .left = 837, .top = 241, .width = 51, .height = 31, .text = "Voice", .colour = "#FEFFFE"},
    {.kind = Kind::Slider, .member = &main::SliderVoice, .name = "SliderVoice", .parent = "GroupBox1", .left = 837, .top = 266, .width = 225, .height = 35, .value = 50, .pageStep = 20, .ticks = true},
    {.kind = Kind::Label, .member = &main::LabelVoiceValue, .name = "LabelVoiceValue", .parent = "GroupBox1", .left = 934, .top = 256, .width = 29, .height = 20, .text = "50", .size = 9, .colour = "#F5A300", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::LabelTitelVoice, .name = "LabelTitelVoice", .parent = "GroupBox1", .left = 972, .top = 248, .width = 97, .height = 20, .text = QT_TRANSLATE_NOOP("Sonoquill", "Titel"), .size = 10, .colour = "#FEFFFE"},
    {.kind = Kind::Label, .member = &main::LabelC, .name = "LabelC", .parent = "GroupBox1", .left = 837, .top = 296, .width = 51, .height = 31, .text = "Counter", .colour = "#FEFFFE"},
    {.kind = Kind::Slider, .member = &main::SliderCounter, .name = "SliderCounter", .parent = "GroupBox1", .left = 837, .top = 322, .width = 225, .height = 35, .value = 50, .pageStep = 20, .ticks = true},
    {.kind = Kind::Label, .member = &main::LabelCounterValue, .name = "LabelCounterValue", .parent = "GroupBox1", .left = 934, .top = 305, .width = 29, .height = 20, .text = "50", .size = 9, .colour = "#F5A300", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::LabelTitelCounter, .name = "LabelTitelCounter", .parent = "GroupBox1", .left = 972, .top = 305, .width = 97, .height = 20, .text = QT_TRANSLATE_NOOP("Sonoquill", "Titel"), .size = 10, .colour = "#FEFFFE"},
    {.kind = Kind::Label, .member = &main::LabelC1, .name = "LabelC1", .parent = "GroupBox1", .left = 837, .top = 356, .width = 56, .height = 31, .text = "Numbers", .colour = "#FEFFFE"},
    {.kind = Kind::Slider, .member = &main::SliderNumbers, .name = "SliderNumbers", .parent = "GroupBox1", .left = 837, .top = 380, .width = 225, .height = 35, .value = 50, .pageStep = 20, .ticks = true},
    {.kind = Kind::Label, .member = &main::LabelNumbersValue, .name = "LabelNumbersValue", .parent = "GroupBox1", .left = 934, .top = 363, .width = 29, .height = 20, .text = "50", .size = 9, .colour = "#F5A300", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::LabelTitelNumbers, .name = "LabelTitelNumbers", .parent = "GroupBox1", .left = 972, .top = 363, .width = 97, .height = 20, .text = QT_TRANSLATE_NOOP("Sonoquill", "Titel"), .size = 10, .colour = "#FEFFFE"},
    {.kind = Kind::Label, .member = &main::LabelC2, .name = "LabelC2", .parent = "GroupBox1", .left = 837, .top = 414, .width = 46, .height = 31, .text = "Music", .colour = "#FEFFFE"},
    {.kind = Kind::Slider, .member = &main::SliderMusic, .name = "SliderMusic", .parent = "GroupBox1", .left = 837, .top = 441, .width = 225, .height = 35, .value = 50, .pageStep = 20, .ticks = true},
    {.kind = Kind::Label, .member = &main::LabelMusicValue, .name = "LabelMusicValue", .parent = "GroupBox1", .left = 934, .top = 421, .width = 29, .height = 20, .text = "50", .size = 9, .colour = "#F5A300", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::LabelTitelMusic, .name = "LabelTitelMusic", .parent = "GroupBox1", .left = 972, .top = 421, .width = 97, .height = 20, .text = QT_TRANSLATE_NOOP("Sonoquill", "Titel"), .size = 10, .colour = "#FEFFFE"},
    {.kind = Kind::Label, .member = &main::LabelC3, .name = "LabelC3", .parent = "GroupBox1", .left = 837, .top = 475, .width = 46, .height = 31, .text = "Sounds", .colour = "#FEFFFE"},
    {.kind = Kind::Slider, .member = &main::SliderSound, .name = "SliderSound", .parent = "GroupBox1", .left = 837, .top = 502, .width = 225, .height = 35, .value = 50, .pageStep = 20, .ticks = true},
    {.kind = Kind::Label, .member = &main::LabelSoundValue, .name = "LabelSoundValue", .parent = "GroupBox1", .left = 934, .top = 481, .width = 29, .height = 20, .text = "50", .size = 9, .colour = "#F5A300", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::LabelTitelSounds, .name = "LabelTitelSounds", .parent = "GroupBox1", .left = 972, .top = 482, .width = 97, .height = 20, .text = QT_TRANSLATE_NOOP("Sonoquill", "Titel"), .size = 10, .colour = "#FEFFFE"},

    // Tempo and master volume (hidden once the window opens).
    {.kind = Kind::GroupBox, .member = &main::GroupBox3, .name = "GroupBox3", .left = 815, .top = 605, .width = 268, .height = 110},
    {.kind = Kind::Label, .member = &main::Label19, .name = "Label19", .parent = "GroupBox3", .left = 807, .top = 617, .width = 64, .height = 20, .text = "Period:", .size = 12, .colour = "#FEFFFE", .align = Qt::AlignRight},
    {.kind = Kind::Label, .member = &main::LabelTempoValue, .name = "LabelTempoValue", .parent = "GroupBox3", .left = 936, .top = 618, .width = 29, .height = 20, .text = "55", .size = 9, .colour = "#F5A300", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::Label20, .name = "Label20", .parent = "GroupBox3", .left = 830, .top = 636, .width = 12, .height = 20, .text = "+", .size = 9, .bold = true, .colour = "#FEFFFE", .align = Qt::AlignRight},
    {.kind = Kind::Slider, .member = &main::SliderTempo, .name = "SliderTempo", .parent = "GroupBox3", .left = 849, .top = 640, .width = 202, .height = 23, .minimum = 10, .value = 55, .lineStep = 10, .pageStep = 10, .ticks = true},
    {.kind = Kind::Label, .member = &main::Label21, .name = "Label21", .parent = "GroupBox3", .left = 1061, .top = 636, .width = 12, .height = 20, .text = "-", .size = 9, .bold = true, .colour = "#FEFFFE"},
    {.kind = Kind::Label, .member = &main::Label27, .name = "Label27", .parent = "GroupBox3", .left = 812, .top = 657, .width = 64, .height = 20, .text = "Volume:", .size = 12, .colour = "#FEFFFE", .align = Qt::AlignRight},
    {.kind = Kind::Label, .member = &main::labelSumme, .name = "labelSumme", .parent = "GroupBox3", .left = 936, .top = 659, .width = 29, .height = 20, .text = "50", .size = 9, .colour = "#F5A300", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::Label28, .name = "Label28", .parent = "GroupBox3", .left = 830, .top = 675, .width = 12, .height = 20, .text = "+", .size = 9, .bold = true, .colour = "#FEFFFE", .align = Qt::AlignRight},
    {.kind = Kind::Slider, .member = &main::SliderVolume, .name = "SliderVolume", .parent = "GroupBox3", .left = 849, .top = 679, .width = 202, .height = 23, .value = 50, .pageStep = 20, .ticks = true},
    {.kind = Kind::Label, .member = &main::Label22, .name = "Label22", .parent = "GroupBox3", .left = 1061, .top = 675, .width = 12, .height = 20, .text = "-", .size = 9, .bold = true, .colour = "#FEFFFE"},
    {.kind = Kind::Label, .member = &main::Label29, .name = "Label29", .parent = "GroupBox3", .left = 840, .top = 696, .width = 227, .height = 15, .text = kScale, .size = 8, .colour = "#C9C8CA", .align = Qt::AlignHCenter},

    // Stopwatch; the small captions are children of the digits and sit over their top edge.
    {.kind = Kind::GroupBox, .member = &main::GroupBox2, .name = "GroupBox2", .left = 20, .top = 621, .width = 270, .height = 86, .visible = false},
    {.kind = Kind::Label, .member = &main::stu, .name = "stu", .parent = "GroupBox2", .left = 59, .top = 641, .width = 68, .height = 64, .text = "00", .size = 40, .bold = true, .colour = "#FFFFFF"},
    {.kind = Kind::Label, .member = &main::labelHour, .name = "labelHour", .parent = "stu", .left = 59, .top = 637, .width = 48, .height = 20, .text = "Hour", .colour = "#FFFFFF", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::Label25, .name = "Label25", .parent = "GroupBox2", .left = 114, .top = 645, .width = 19, .height = 43, .text = ":", .size = 40, .colour = "#FEFFFE", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::min, .name = "min", .parent = "GroupBox2", .left = 126, .top = 641, .width = 71, .height = 64, .text = "00", .size = 40, .bold = true, .colour = "#FFFFFF", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::labelMinute, .name = "labelMinute", .parent = "min", .left = 136, .top = 637, .width = 48, .height = 20, .text = "Min", .colour = "#FFFFFF", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::Label26, .name = "Label26", .parent = "GroupBox2", .left = 188, .top = 645, .width = 19, .height = 43, .text = ":", .size = 40, .colour = "#FEFFFE", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::sec, .name = "sec", .parent = "GroupBox2", .left = 208, .top = 641, .width = 71, .height = 64, .text = "00", .size = 40, .bold = true, .colour = "#FFFFFF"},
    {.kind = Kind::Label, .member = &main::labelSekunde, .name = "labelSekunde", .parent = "sec", .left = 212, .top = 637, .width = 40, .height = 20, .text = "Sec", .colour = "#FFFFFF", .align = Qt::AlignHCenter},

    // Record button.
    {.kind = Kind::GroupBox, .member = &main::GroupBox4, .name = "GroupBox4", .left = 466, .top = 633, .width = 100, .height = 100, .visible = false},
    {.kind = Kind::Canvas, .member = &main::cRecordTaste, .name = "cRecordTaste", .parent = "GroupBox4", .left = 484, .top = 645, .width = 62, .height = 59, .text = "record_off"},
    {.kind = Kind::Label, .member = &main::labelRecord, .name = "labelRecord", .parent = "GroupBox4", .left = 477, .top = 702, .width = 79, .height = 27, .text = "Record", .size = 12, .colour = "#FFFFFF", .align = Qt::AlignHCenter},

    // Donation box.
    {.kind = Kind::GroupBox, .member = &main::GroupBoxSpenden, .name = "GroupBoxSpenden", .left = 637, .top = 639, .width = 130, .height = 88, .visible = false},
    {.kind = Kind::Canvas, .member = &main::cIcon, .name = "cIcon", .parent = "GroupBoxSpenden", .left = 678, .top = 650, .width = 48, .height = 50, .text = "LogoSmall"},
    {.kind = Kind::Label, .member = &main::LabelPS, .name = "LabelPS", .parent = "GroupBoxSpenden", .left = 643, .top = 701, .width = 120, .height = 20, .text = QT_TRANSLATE_NOOP("Sonoquill", "Spenden"), .colour = "#C9C8CA", .align = Qt::AlignHCenter},

    // Buttons and hints.
    {.kind = Kind::PushButton, .member = &main::pbStart, .name = "pbStart", .left = 114, .top = 745, .width = 80, .height = 34, .text = "Start"},
    {.kind = Kind::PushButton, .member = &main::pbBeenden, .name = "pbBeenden", .left = 918, .top = 745, .width = 80, .height = 34, .text = QT_TRANSLATE_NOOP("Sonoquill", "Beenden")},
    {.kind = Kind::Label, .member = &main::LabelHinweis, .name = "LabelHinweis", .left = 237, .top = 752, .width = 571, .height = 20, .text = QT_TRANSLATE_NOOP("Sonoquill", "Starte den Composer und zeichne das Ergebnis auf."), .colour = "#C9C9C9", .align = Qt::AlignHCenter},
    {.kind = Kind::Label, .member = &main::label_recordFile, .name = "label_recordFile", .left = 375, .top = 770, .width = 287, .height = 20, .text = "name", .colour = "#D7D7D7", .align = Qt::AlignHCenter, .visible = false},

    // State kept in hidden labels.
    {.kind = Kind::Label, .member = &main::LabelStartCheck, .name = "LabelStartCheck", .left = 814, .top = 574, .width = 25, .height = 20, .text = "0", .colour = "#F5A300", .visible = false},
    {.kind = Kind::Label, .member = &main::LabelY, .name = "LabelY", .left = 1078, .top = 645, .width = 22, .height = 15, .text = "0", .size = 9, .colour = "#F5A300", .align = Qt::AlignHCenter, .visible = false},
    {.kind = Kind::Label, .member = &main::LabelX, .name = "LabelX", .left = 1078, .top = 680, .width = 22, .height = 15, .text = "0", .size = 9, .colour = "#F5A300", .align = Qt::AlignHCenter, .visible = false},

    // Below the visible area.
    {.kind = Kind::Canvas, .member = &main::cWaveForm, .name = "cWaveForm", .top = 810, .width = board::kWindowWidth, .height = 90},
    {.kind = Kind::Label, .member = &main::FreqLabel, .name = "FreqLabel", .left = 158, .top = 961, .width = 89, .height = 26, .text = "Frequency:", .size = 10, .colour = "#FEFFFE"},
    {.kind = Kind::Label, .member = &main::AmplitudeLabel, .name = "AmplitudeLabel", .left = 298, .top = 955, .width = 71, .height = 39, .text = "Amplitude:", .size = 10, .colour = "#FEFFFE"},
    {.kind = Kind::Label, .member = &main::HorizLabel, .name = "HorizLabel", .left = 32, .top = 964, .width = 116, .height = 26, .text = "Horizontal Offset:", .size = 10, .colour = "#FEFFFE"},
    {.kind = Kind::Label, .member = &main::stu1, .name = "stu1", .left = 676, .top = 967, .width = 19, .height = 20, .text = "00", .colour = "#FFD003"},
    {.kind = Kind::Label, .member = &main::min1, .name = "min1", .left = 709, .top = 967, .width = 19, .height = 20, .text = "00", .colour = "#FFD003"},
    {.kind = Kind::Label, .member = &main::sec1, .name = "sec1", .left = 742, .top = 967, .width = 19, .height = 20, .text = "00", .colour = "#FFD003"},
    {.kind = Kind::Canvas, .member = &main::cStartStop, .name = "cStartStop", .left = 807, .top = 964, .width = 15, .height = 18, .text = "red13"},
    {.kind = Kind::Label, .member = &main::label_start, .name = "label_start", .left = 787, .top = 981, .width = 52, .height = 27, .text = "Start", .size = 12, .colour = "#FFFFFF", .align = Qt::AlignHCenter},
    {.kind = Kind::Slider, .member = &main::AmplitudeSlider, .name = "AmplitudeSlider", .left = 268, .top = 992, .width = 107, .height = 26, .minimum = 1, .value = 50},
    {.kind = Kind::Slider, .member = &main::HorizontalSlider, .name = "HorizontalSlider", .left = 33, .top = 997, .width = 89, .height = 14, .maximum = 300, .pageStep = 10},
    {.kind = Kind::Slider, .member = &main::FrequencySlider, .name = "FrequencySlider", .left = 156, .top = 999, .width = 102, .height = 16, .value = 55, .pageStep = 10},
    {.kind = Kind::Canvas, .member = &main::GraphCanvas, .name = "GraphCanvas", .top = 1030, .width = board::kWindowWidth, .height = 70, .maximum = 0, .lineStep = 0, .pageStep = 0, .tooltip = "GraphikCanvas"},
    {.kind = Kind::Label, .member = &main::LabelFrequenzValue, .name = "LabelFrequenzValue", .left = 1094, .top = 543, .width = 29, .height = 20, .text = "55", .size = 9, .colour = "#F5A300", .align = Qt::AlignHCenter},

    // The bank popups, off to the right of the window.
    {.kind = Kind::Popup, .member = &main::SoundPopupAtmo, .name = "SoundPopupAtmo", .left = 1174, .top = -126, .width = 160, .height = 20, .text = "Atmo", .size = 12},
    {.kind = Kind::Popup, .member = &main::SoundPopupRhytm, .name = "SoundPopupRhytm", .left = 1174, .top = -78, .width = 162, .height = 20, .text = QT_TRANSLATE_NOOP("Sonoquill", "Rhytmus"), .size = 12},
    {.kind = Kind::Popup, .member = &main::SoundPopupVoice, .name = "SoundPopupVoice", .left = 1174, .top = -21, .width = 162, .height = 20, .text = "VoiceSamples", .size = 12},
    {.kind = Kind::Popup, .member = &main::SoundPopupCounter, .name = "SoundPopupCounter", .left = 1174, .top = 27, .width = 165, .height = 20, .text = "Counter international", .size = 12},
    {.kind = Kind::Popup, .member = &main::SoundPopupNumbers, .name = "SoundPopupNumbers", .left = 1186, .top = 87, .width = 161, .height = 20, .text = "0 - 9 english", .size = 12},
    {.kind = Kind::Popup, .member = &main::SoundPopupMusic, .name = "SoundPopupMusic", .left = 1202, .top = 142, .width = 165, .height = 20, .text = "Music", .size = 12},
};
// clang-format on

} // namespace

// Rows are in stacking order, so a row's place in kLayout decides which control lies above which;
// every row naming a parent comes after that parent's own row, as labelHour after stu. Left and
// top are window coordinates even for children of group boxes or labels. The span views the static
// array and stays valid for the program's life. The popup rows have lefts beyond 1100 and some
// negative tops, placing them outside the window.
std::span<const ControlRow> layoutRows() { return kLayout; }

} // namespace sonoquill

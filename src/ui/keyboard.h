#pragma once
// Keyboard operation of the main window: which controls take the focus and in
// which order, how a focused button or record button is pressed, and the ring
// that shows the focus on the dark backdrop. The controls' own behaviour does
// not change: a key press reaches the same handlers a click or drag reaches.
#include <QList>

class QWidget;

namespace sonoquill {

class main;

// The controls a person uses, in reading order: Start, the seven bank sliders
// top to bottom, Period, Volume, the record button, Beenden. A hidden one
// (Period and Volume before the first start, the record button unless it is
// shown) is skipped by Tab as any hidden control is.
QList<QWidget*> focusOrder(main& w);

// Gives those controls the focus and their order, takes it from every other
// control (the ones outside the visible area among them) and installs the
// key handling and the focus ring. Called once when the window is built.
void setUpKeyboard(main& w);

} // namespace sonoquill

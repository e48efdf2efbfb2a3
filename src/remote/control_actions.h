#pragma once
// The control actions every hand lands on. Each does what a person does with
// the control: a slider is set as a drag or a key sets it (its value-changed
// handler runs, and the master Volume shifts the bank sliders as it does for
// the mouse), a button is clicked, a menu item is triggered. The rules are
// the ones a person meets: a control that is hidden or disabled (Period and
// Volume before the first start, a menu item that is greyed out) does
// nothing, and an action refused that way returns false.
#include "remote/remote_command.h"
#include "remote/remote_state.h"

class QSlider;

namespace sonoquill {
class main;
}

namespace sonoquill::remote {

class ControlActions {
public:
    explicit ControlActions(main& w) : w_(w) {}

    // Sets the control's slider to `value`, clamped to the slider's range.
    bool setValue(Control c, int value);
    int value(Control c) const;
    bool press(Action a);
    // Whether a person could use the control now.
    bool usable(Control c) const;

    QSlider* slider(Control c) const;
    RemoteState state() const;
    main& window() { return w_; }

private:
    main& w_;
};

} // namespace sonoquill::remote

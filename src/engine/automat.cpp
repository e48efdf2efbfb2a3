// The walk step and the frame tick.
#include "engine/board.h"
#include "engine/main_window.h"

namespace sonoquill {

void main::automat() {
    // One fresh uniform draw per step.
    const int64_t v = platform_.random.uniform(0, 4);
    lastX = cRed->x();
    lastY = cRed->y();

    if (!sperre()) {
        if (homeRed())
            redDown();
        else if (counterRed())
            redDown();
        else if (lastX == board::kBelowCounterCell.x() && lastY == board::kBelowCounterCell.y() && v == 4)
            redUp();
        else if (v == 0 && lastY < board::kWalkDownBelowTop)
            redDown();
        else if (v == 1 && lastX > board::kWalkLeftBeyondLeft)
            redLeft();
        else if (v == 2 && lastY > board::kWalkUpBeyondTop)
            redUp();
        else if (v == 3 && lastX < board::kWalkRightBelowLeft)
            redRight();
        return;
    }

    // Next to the Atmo point: beep and push the cursor one step further away.
    if (SoundPtr beep = resources_->beep03()) beep->play();
    if (cBlue->x() < cRed->x())
        redRight();
    else if (cRed->x() < cBlue->x())
        redLeft();
    else if (cBlue->y() < cRed->y())
        redDown();
}

void main::TimerAuto_Action(Timer&) {
    automat();
    setTextIfChanged(LabelPos, QString::number(lastX) + "," + QString::number(lastY));
}

void main::UpdateTimer_Action(Timer&) {
    // The same text repainted shows the same pixels: only a text the label has
    // not painted yet is asked for, and it comes with the next frame.
    if (timeDate->text() != timeDatePainted_) timeDate->update();
    volumeAnzeige();
    BankColorPoints();
    BankNumbersPoints();
    BankRhytmPoints();
    BankVoicePoints();
    BankCounterPoints();
    BankMusicPoints();
    BankAtmoPoints();
    yellowPoints();
    drumPoint();
}

} // namespace sonoquill

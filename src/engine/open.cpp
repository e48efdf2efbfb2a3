// What happens when the main window opens.
#include "engine/board.h"
#include "engine/main_window.h"

#include "recording/mac_system_recorder.h"

namespace sonoquill {

void main::Event_Open() {
    setHeight(board::kComposerHeight);
    GroupBox3->setVisible(false);
    SoundPopupAtmo->setCurrentIndex(0);
    LabelStartCheck->setText("0");
    TimerDate.on();
    SliderTempo->setValue(55);
    recorder = std::make_unique<MacSystemRecorder>(platform_.log, platform_.clock, platform_.makeOsRecorder);
    GroupBox4->setVisible(false);
    LabelHinweis->setVisible(true);
    cWaveForm->setVisible(false);
    // The built-in sounds start at half volume; the start jingle's is never set.
    for (const SoundPtr& s : {resources_->beep03(), resources_->beep01(), resources_->einzelton()})
        if (s) s->setVolume(50);
}

} // namespace sonoquill

// The window as it stands after opening.
#include "support/harness.h"

#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

// A freshly opened window has its initial layout, an unselected Atmo popup and hidden panels.
TEST(Window, OpensInItsInitialState) {
    Harness h;
    main& w = h.open();
    EXPECT_EQ(w.Height(), 800);
    EXPECT_EQ(w.LabelPos->text(), "Position");
    EXPECT_EQ(w.LabelStartCheck->text(), "0");
    EXPECT_EQ(w.SoundPopupAtmo->currentIndex(), 0);
    EXPECT_TRUE(w.GroupBox3->isHidden());
    EXPECT_TRUE(w.cWaveForm->isHidden());
    EXPECT_EQ(w.windowTitle(), "automat");
    // The three built-in sounds are loaded at open with volume 50.
    for (const char* name : {"beep03.wav", "beep01.wav", "einzelton.mp3"}) {
        auto s = h.sound(name);
        ASSERT_TRUE(s) << name;
        EXPECT_EQ(s->volume(), 50) << name;
    }
    // The start sound may be absent; if it was loaded, no volume may have been set on it.
    ASSERT_TRUE(h.sound("start_quendalor.mp3") == nullptr || h.sound("start_quendalor.mp3")->volumes.empty());
}

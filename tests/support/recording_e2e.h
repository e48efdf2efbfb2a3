#pragma once
// The record button end to end against a real sound server (PulseAudio or
// PipeWire's pulse layer, started by the test): the program's window with the
// real player, recorder and process runner, and the WAV file read back.
#include "audio/sound_player.h"
#include "engine/main_window.h"
#include "platform/platform.h"
#include "support/fakes.h"

#include <QString>
#include <memory>

class QWidget;

namespace sonoquill::test {

// Lets real time pass with the event loop running (timers, audio callbacks).
void pump(int ms);
// A left-button press on a control.
void click(QWidget* w);

// The program's window as the program builds it, but with the save dialog
// answering a fixed path and the log kept in memory.
struct RealWindow {
    explicit RealWindow(const QString& target);
    ~RealWindow();

    MemoryLog log;
    QtScheduler scheduler;
    SeededRandom random{7};
    SystemClock clock;
    ProcessRunner shell;
    FakeDialogs dialogs;
    FakeUrlOpener urls;
    std::unique_ptr<SoundPlayer> audio;
    Platform platform;
    std::unique_ptr<sonoquill::main> w;
};

// Start, a click on the record button, a few seconds, a second click, Stop;
// then the file: 44100 Hz, stereo, 16-bit, and the program's sound in it.
void checkRecordButtonEndToEnd(const QString& target);

} // namespace sonoquill::test

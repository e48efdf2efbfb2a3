#pragma once
// What an outside hand (OSC, MIDI) can ask the window to do: set one of the
// value controls (the bank sliders, Period, the master Volume) or press one of
// the buttons and menu items. Layer: composer (beside engine/ and mixer/);
// nothing here knows about sockets or MIDI ports.
#include <QString>
#include <array>
#include <optional>
#include <sys/socket.h>

namespace sonoquill::remote {

// The controls that hold a value, in the order the keyboard reaches them.
enum class Control : int { Atmo, Rhytm, Voice, Counter, Numbers, Music, Sounds, Tempo, Master };
constexpr int kControls = 9;
constexpr int kBanks = 7; // Atmo .. Sounds

// The controls that are pressed.
enum class Action : int {
    Start,
    Stop,
    Quit,
    CaptureStart,
    CaptureStop,
    Keep,
    // The Start/Stop button and the capture item as a click on them: each
    // does what its caption says now.
    StartStop,
    CaptureToggle,
    // OSC bookkeeping, answered on the UI thread where the state lives.
    Subscribe,
    Unsubscribe,
    State,
    // A line for the log, written on the UI thread.
    Log,
    // MIDI learn made a mapping (kept and shown on the UI thread).
    MappingsChanged,
};

// The OSC name of a bank ("Atmo", "Rhytm", "Voice", "Counter", "Numbers", "Music", "Sounds").
const char* bankName(int bank);
// The bank with that OSC name, if any.
std::optional<int> bankByName(std::string_view name);

// The range of a control's slider: 10..100 for Period, 0..100 for the rest.
constexpr int controlMinimum(Control c) { return c == Control::Tempo ? 10 : 0; }
constexpr int controlMaximum(Control) { return 100; }

// Where an OSC message came from (answers and subscriptions go back there).
struct Peer {
    sockaddr_storage address{};
    socklen_t length = 0;
    bool operator==(const Peer& o) const;
};

struct ActionCommand {
    Action action = Action::Start;
    std::optional<Peer> from;
    QString text; // Log only
};

} // namespace sonoquill::remote

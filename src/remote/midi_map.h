#pragma once
// MIDI learn and the mappings it makes. A mapping ties a source (the input
// port's name, the message kind, channel and controller or note number) to a
// control. Port names are kept without the client and port numbers the
// system gives them ("nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0" is kept as
// "nanoKONTROL2:nanoKONTROL2 MIDI 1"), never as an index, so a controller
// plugged in again, or found under another number, is still known.
// Feedback: the MIDI a mapped control's new value is sent back as, on the
// controller's output, unless feedback is switched off for that controller.
#include "remote/midi_parser.h"
#include "remote/remote_command.h"
#include "remote/remote_state.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <vector>

class QSettings;

namespace sonoquill::remote {

// What MIDI can be learned for: the seven bank sliders, Period and Volume
// (in Control's order), the Start/Stop button, the capture item and "keep".
enum class MidiTarget : int {
    Atmo,
    Rhytm,
    Voice,
    Counter,
    Numbers,
    Music,
    Sounds,
    Tempo,
    Master,
    StartStop,
    Capture,
    Keep
};
constexpr int kMidiTargets = 12;
// The name a person sees in the dialog (the control's own caption).
QString midiTargetName(MidiTarget t);
// The name kept in the settings.
QString midiTargetKey(MidiTarget t);
std::optional<MidiTarget> midiTargetByKey(const QString& key);
constexpr bool isValueTarget(MidiTarget t) { return int(t) < kControls; }

// The port's name without the numbers the system appends.
QString stablePortName(const QString& name);

struct MidiSource {
    enum class Kind : int { Controller, Note, PitchBend } kind = Kind::Controller;
    QString port; // stable name
    int channel = 0;
    int number = 0; // 0 for pitch bend
    bool operator==(const MidiSource&) const = default;
    QString describe() const; // "nanoKONTROL2 · Kanal 1 · CC 7"
};

struct MidiMapping {
    MidiSource source;
    MidiTarget target = MidiTarget::Atmo;
    bool operator==(const MidiMapping&) const = default;
};

// What an incoming event asks for.
struct MidiRequest {
    enum class Kind { None, Learned, Value, Press } kind = Kind::None;
    Control control = Control::Atmo;
    int value = 0;
    Action action = Action::StartStop;
    MidiMapping learned;
};

class MidiMap {
public:
    // The next usable event (control change, note on, pitch bend) on any
    // port is mapped to t, replacing what that source did before.
    void learn(MidiTarget t) { learning_ = t; }
    void cancelLearning() { learning_.reset(); }
    std::optional<MidiTarget> learning() const { return learning_; }

    MidiRequest handle(const QString& port, const MidiEvent& e);

    const std::vector<MidiMapping>& mappings() const { return mappings_; }
    void add(const MidiMapping& m);
    void remove(size_t index);
    void clear() { mappings_.clear(); }

    // Feedback per controller (stable port name); on unless switched off.
    void setFeedback(const QString& port, bool on);
    bool feedback(const QString& port) const { return !noFeedback_.contains(stablePortName(port)); }

    // The messages that show `after` on the controllers, for each mapping
    // whose control differs between the two states: (stable input port name, bytes).
    std::vector<std::pair<QString, std::vector<uint8_t>>> feedbackFor(const RemoteState& before,
                                                                      const RemoteState& after) const;

    void save(QSettings& s) const;
    void load(QSettings& s);

    // The slider value a MIDI value means, and back.
    static int toSlider(Control c, MidiSource::Kind k, int midi);
    static int toMidi(Control c, MidiSource::Kind k, int slider);

private:
    std::vector<MidiMapping> mappings_;
    std::optional<MidiTarget> learning_;
    std::set<QString> noFeedback_;
};

} // namespace sonoquill::remote

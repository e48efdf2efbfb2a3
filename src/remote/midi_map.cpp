/*
 * Turns parsed MIDI events into requests for a control value or an action, keeps the mappings and
 * the ports with feedback off, builds feedback messages from a change of state, and saves and
 * loads all of it through QSettings. A source is compared by stable port name, kind, channel and
 * number, so add keeps at most one mapping per source.
 */
#include "remote/midi_map.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <cmath>

namespace sonoquill::remote {

namespace {

// Indexed by MidiTarget's value, so the order must follow the enum; save and load use these
// strings, and a stored key not listed here makes load skip the row.
constexpr const char* kKeys[kMidiTargets] = {"Atmo",   "Rhytm",  "Voice",  "Counter",   "Numbers", "Music",
                                             "Sounds", "Period", "Volume", "StartStop", "Capture", "Keep"};

// Note on and note off give the same Note source, so one mapping answers both; pitch bend has no
// number and keeps 0.
std::optional<MidiSource> sourceOf(const QString& port, const MidiEvent& e) {
    MidiSource s;
    s.port = stablePortName(port);
    s.channel = e.channel;
    switch (e.kind) {
    case MidiEvent::Kind::ControlChange:
        s.kind = MidiSource::Kind::Controller;
        s.number = e.number;
        return s;
    case MidiEvent::Kind::NoteOn:
    case MidiEvent::Kind::NoteOff:
        s.kind = MidiSource::Kind::Note;
        s.number = e.number;
        return s;
    case MidiEvent::Kind::PitchBend: s.kind = MidiSource::Kind::PitchBend; return s;
    }
    return std::nullopt;
}

// Pitch bend spans 14 bits (0..16383), every other kind 7 bits (0..127).
int midiMaximum(MidiSource::Kind k) { return k == MidiSource::Kind::PitchBend ? 16383 : 127; }

// A button is down: a note on, a controller at 64 or more.
bool pressed(const MidiEvent& e) {
    // Pitch bend counts as pressed from its centre, 8192, upward.
    switch (e.kind) {
    case MidiEvent::Kind::NoteOn: return true;
    case MidiEvent::Kind::ControlChange: return e.value >= 64;
    case MidiEvent::Kind::PitchBend: return e.value >= 8192;
    case MidiEvent::Kind::NoteOff: return false;
    }
    return false;
}

} // namespace

QString midiTargetKey(MidiTarget t) { return kKeys[int(t)]; }

std::optional<MidiTarget> midiTargetByKey(const QString& key) {
    for (int i = 0; i < kMidiTargets; ++i)
        if (key == kKeys[i]) return MidiTarget(i);
    return std::nullopt;
}

QString midiTargetName(MidiTarget t) {
    switch (t) {
    case MidiTarget::Tempo: return "Period";
    case MidiTarget::Master: return "Volume";
    case MidiTarget::StartStop: return "Start/Stop";
    case MidiTarget::Capture: return QCoreApplication::translate("Sonoquill", "Mitschnitt starten/beenden");
    case MidiTarget::Keep: return QCoreApplication::translate("Sonoquill", "Letzte Minuten sichern");
    default: return kKeys[int(t)];
    }
}

QString stablePortName(const QString& name) {
    // Trims, then removes trailing whitespace plus digits:digits, so "Pads MIDI 1 24:0" becomes
    // "Pads MIDI 1"; the static compiles the pattern once.
    static const QRegularExpression numbers(QStringLiteral("\\s+\\d+:\\d+$"));
    QString s = name.trimmed();
    s.remove(numbers);
    return s;
}

QString MidiSource::describe() const {
    const QString what = kind == Kind::Controller ? QString("CC %1").arg(number)
                         : kind == Kind::Note     ? QString("Note %1").arg(number)
                                                  : QString("Pitch Bend");
    return QCoreApplication::translate("Sonoquill", "%1 · Kanal %2 · %3").arg(port).arg(channel + 1).arg(what);
}

int MidiMap::toSlider(Control c, MidiSource::Kind k, int midi) {
    const int lo = controlMinimum(c), hi = controlMaximum(c), top = midiMaximum(k);
    // Clamps to 0..top, then scales linearly onto lo..hi with rounding: for a control of 0..100,
    // CC value 64 gives 64*100/127 = 50.39, so 50.
    return lo + int(std::lround(double(std::clamp(midi, 0, top)) * (hi - lo) / top));
}

int MidiMap::toMidi(Control c, MidiSource::Kind k, int slider) {
    const int lo = controlMinimum(c), hi = controlMaximum(c), top = midiMaximum(k);
    // Clamps to lo..hi first, then scales back: slider 50 on 0..100 gives 50*127/100 = 63.5,
    // rounded away from zero to 64, so 64 round-trips.
    return int(std::lround(double(std::clamp(slider, lo, hi) - lo) * top / (hi - lo)));
}

void MidiMap::add(const MidiMapping& m) {
    // A source mapped again loses its old target; the new mapping goes to the end of the list.
    std::erase_if(mappings_, [&](const MidiMapping& o) { return o.source == m.source; });
    mappings_.push_back(m);
}

void MidiMap::remove(size_t index) {
    if (index < mappings_.size()) mappings_.erase(mappings_.begin() + std::ptrdiff_t(index));
}

MidiRequest MidiMap::handle(const QString& port, const MidiEvent& e) {
    MidiRequest r;
    const auto source = sourceOf(port, e);
    if (!source) return r;
    // While learning, the first event with a source that is not a note off becomes the mapping,
    // and learning ends.
    if (learning_) {
        if (e.kind == MidiEvent::Kind::NoteOff) return r; // the release of the key just learned
        r.kind = MidiRequest::Kind::Learned;
        r.learned = MidiMapping{*source, *learning_};
        add(r.learned);
        learning_.reset();
        return r;
    }
    for (const MidiMapping& m : mappings_) {
        if (!(m.source == *source)) continue;
        if (isValueTarget(m.target)) {
            // A note off on a value target asks for nothing, so releasing a key leaves the value
            // its note on velocity set.
            if (e.kind == MidiEvent::Kind::NoteOff) return r;
            r.kind = MidiRequest::Kind::Value;
            r.control = Control(int(m.target));
            r.value = toSlider(r.control, source->kind, e.value);
            return r;
        }
        // Button targets act only on events pressed counts as down; a release or a controller
        // below 64 asks for nothing.
        if (!pressed(e)) return r;
        r.kind = MidiRequest::Kind::Press;
        r.action = m.target == MidiTarget::StartStop ? Action::StartStop
                   : m.target == MidiTarget::Capture ? Action::CaptureToggle
                                                     : Action::Keep;
        return r;
    }
    return r;
}

void MidiMap::setFeedback(const QString& port, bool on) {
    // Kept under the stable name, so the choice still holds when the system numbers the port
    // differently.
    if (on)
        noFeedback_.erase(stablePortName(port));
    else
        noFeedback_.insert(stablePortName(port));
}

std::vector<std::pair<QString, std::vector<uint8_t>>> MidiMap::feedbackFor(const RemoteState& before,
                                                                           const RemoteState& after) const {
    // Reduces each target to one comparable int; Keep is always 0, so it never differs.
    auto valueOf = [](const RemoteState& s, MidiTarget t) -> int {
        switch (t) {
        case MidiTarget::Tempo: return s.tempo;
        case MidiTarget::Master: return s.master;
        case MidiTarget::StartStop: return s.running;
        case MidiTarget::Capture: return s.capturing;
        case MidiTarget::Keep: return 0;
        default: return s.volume[size_t(t)];
        }
    };
    std::vector<std::pair<QString, std::vector<uint8_t>>> out;
    for (const MidiMapping& m : mappings_) {
        if (!feedback(m.source.port)) continue;
        const int now = valueOf(after, m.target);
        // Ports with feedback off were skipped above; here an unchanged control, and Keep, send
        // nothing.
        if (valueOf(before, m.target) == now || m.target == MidiTarget::Keep) continue;
        // Button targets send the kind's full top when on and 0 when off, e.g. 127 for a
        // controller.
        const int midi = isValueTarget(m.target) ? toMidi(Control(int(m.target)), m.source.kind, now)
                                                 : (now ? midiMaximum(m.source.kind) : 0);
        const auto ch = uint8_t(m.source.channel & 0x0F);
        std::vector<uint8_t> bytes;
        // Each source is answered with its own message kind on its learned channel; pitch bend
        // goes low 7 bits first, so 8192 is sent as 0x00, 0x40.
        switch (m.source.kind) {
        case MidiSource::Kind::Controller: bytes = {uint8_t(0xB0 | ch), uint8_t(m.source.number), uint8_t(midi)}; break;
        case MidiSource::Kind::Note: bytes = {uint8_t(0x90 | ch), uint8_t(m.source.number), uint8_t(midi)}; break;
        case MidiSource::Kind::PitchBend: bytes = {uint8_t(0xE0 | ch), uint8_t(midi & 0x7F), uint8_t(midi >> 7)}; break;
        }
        out.emplace_back(m.source.port, std::move(bytes));
    }
    return out;
}

void MidiMap::save(QSettings& s) const {
    s.beginGroup("midi");
    // The old array is removed first, so rows of a longer earlier list do not stay behind.
    s.remove("mappings");
    s.beginWriteArray("mappings", int(mappings_.size()));
    for (int i = 0; i < int(mappings_.size()); ++i) {
        const MidiMapping& m = mappings_[size_t(i)];
        s.setArrayIndex(i);
        s.setValue("port", m.source.port);
        s.setValue("kind", m.source.kind == MidiSource::Kind::Controller ? "cc"
                           : m.source.kind == MidiSource::Kind::Note     ? "note"
                                                                         : "pitchbend");
        s.setValue("channel", m.source.channel + 1);
        s.setValue("number", m.source.number);
        s.setValue("control", midiTargetKey(m.target));
    }
    s.endArray();
    s.setValue("noFeedback", QStringList(noFeedback_.begin(), noFeedback_.end()));
    s.endGroup();
}

void MidiMap::load(QSettings& s) {
    mappings_.clear();
    noFeedback_.clear();
    s.beginGroup("midi");
    const int n = s.beginReadArray("mappings");
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        MidiMapping m;
        const QString kind = s.value("kind").toString();
        const auto target = midiTargetByKey(s.value("control").toString());
        bool okChannel = false, okNumber = false;
        const int channel = s.value("channel").toInt(&okChannel), number = s.value("number").toInt(&okNumber);
        // A row this program did not write is skipped.
        if (!target || !okChannel || !okNumber || channel < 1 || channel > 16 || number < 0 || number > 127) continue;
        if (kind == "cc")
            m.source.kind = MidiSource::Kind::Controller;
        else if (kind == "note")
            m.source.kind = MidiSource::Kind::Note;
        else if (kind == "pitchbend")
            m.source.kind = MidiSource::Kind::PitchBend;
        else
            continue;
        // Normalised again, so a name stored with its numbers still matches incoming ports.
        m.source.port = stablePortName(s.value("port").toString());
        m.source.channel = channel - 1;
        // Pitch bend rows get number 0 whatever was stored, so they equal the sources sourceOf
        // builds.
        m.source.number = m.source.kind == MidiSource::Kind::PitchBend ? 0 : number;
        m.target = *target;
        // Going through add means that, of two rows with the same source, the later one is kept.
        add(m);
    }
    s.endArray();
    for (const QString& p : s.value("noFeedback").toStringList()) noFeedback_.insert(p);
    s.endGroup();
}

} // namespace sonoquill::remote

#pragma once
// Reads a MIDI byte stream into the channel messages outside control uses:
// control change, note on and off, pitch bend. Running status is honoured,
// a message cut short waits for its remaining bytes (in the same or a later
// chunk), real-time bytes (clock, start, stop, active sensing) may arrive
// anywhere and are ignored, and a SysEx is skipped to its end. Every other
// message (program change, aftertouch, song position, ...) is read past and
// dropped. A status byte in the middle of a message starts a new one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sonoquill::remote {

struct MidiEvent {
    enum class Kind : uint8_t { ControlChange, NoteOn, NoteOff, PitchBend } kind = Kind::ControlChange;
    uint8_t channel = 0; // 0..15
    uint8_t number = 0;  // controller or note; 0 for pitch bend
    int value = 0;       // 0..127; pitch bend 0..16383; a note on with velocity 0 is a note off
    bool operator==(const MidiEvent&) const = default;
};

class MidiParser {
public:
    // Feeds bytes; returns the events they complete.
    std::vector<MidiEvent> feed(const uint8_t* data, size_t size);
    std::optional<MidiEvent> feed(uint8_t byte);

private:
    uint8_t status_ = 0; // running status (0: none)
    uint8_t data_[2] = {0, 0};
    int have_ = 0;
    bool sysex_ = false;
};

} // namespace sonoquill::remote

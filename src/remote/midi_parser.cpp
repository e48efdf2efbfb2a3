#include "remote/midi_parser.h"

namespace sonoquill::remote {

namespace {
// Data bytes a channel message of this status takes.
int dataBytes(uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    default: return 2;
    }
}
} // namespace

std::vector<MidiEvent> MidiParser::feed(const uint8_t* data, size_t size) {
    std::vector<MidiEvent> out;
    for (size_t i = 0; i < size; ++i)
        if (auto e = feed(data[i])) out.push_back(*e);
    return out;
}

std::optional<MidiEvent> MidiParser::feed(uint8_t b) {
    if (b >= 0xF8) return std::nullopt; // real time: clock, start, continue, stop, sensing, reset
    if (b & 0x80) {
        have_ = 0;
        if (b == 0xF0) {
            sysex_ = true;
            status_ = 0;
            return std::nullopt;
        }
        sysex_ = false;
        // System common messages (and the end of a SysEx) cancel running status;
        // their data bytes are then dropped as stray ones.
        status_ = b < 0xF0 ? b : 0;
        return std::nullopt;
    }
    if (sysex_ || status_ == 0) return std::nullopt;
    data_[have_++] = b;
    if (have_ < dataBytes(status_)) return std::nullopt;
    have_ = 0; // the status runs on
    const uint8_t channel = status_ & 0x0F;
    switch (status_ & 0xF0) {
    case 0x80: return MidiEvent{MidiEvent::Kind::NoteOff, channel, data_[0], data_[1]};
    case 0x90:
        return MidiEvent{data_[1] == 0 ? MidiEvent::Kind::NoteOff : MidiEvent::Kind::NoteOn, channel, data_[0],
                         data_[1]};
    case 0xB0: return MidiEvent{MidiEvent::Kind::ControlChange, channel, data_[0], data_[1]};
    case 0xE0: return MidiEvent{MidiEvent::Kind::PitchBend, channel, 0, data_[0] | (data_[1] << 7)};
    default: return std::nullopt;
    }
}

} // namespace sonoquill::remote

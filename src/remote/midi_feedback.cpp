/*
 * Keeps, per stable input port, the state its controller is taken to show; shown records a value
 * the controller sent itself, so update sends it only what differs from that.
 */
#include "remote/midi_feedback.h"

namespace sonoquill::remote {

RemoteState& MidiFeedback::of(const QString& port) { return shown_.try_emplace(port, last_).first->second; }

void MidiFeedback::shown(const QString& port, Control control, int value) {
    RemoteState& s = of(port);
    if (control == Control::Tempo)
        s.tempo = value;
    else if (control == Control::Master)
        s.master = value;
    else
        s.volume[size_t(control)] = value;
}

std::vector<std::pair<QString, std::vector<uint8_t>>> MidiFeedback::update(const MidiMap& map, const RemoteState& now) {
    std::vector<std::pair<QString, std::vector<uint8_t>>> out;
    // Registers every mapped port first, so a controller new to shown_ starts from last_ and is
    // brought up to date by this same call.
    for (const MidiMapping& m : map.mappings()) of(m.source.port);
    for (auto& [port, shows] : shown_) {
        if (shows == now) continue;
        for (auto& message : map.feedbackFor(shows, now))
            if (message.first == port) out.push_back(std::move(message));
        shows = now;
    }
    last_ = now;
    return out;
}

} // namespace sonoquill::remote

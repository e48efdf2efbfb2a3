/*
 * Parses one delivery with the port's own parser and resolves each event against the mappings
 * under mapMutex, then turns the requests into queue commands after the lock is released.
 */
#include "remote/midi_input.h"

namespace sonoquill::remote {

void deliverMidi(const QString& port, MidiParser& parser, MidiMap& map, std::mutex& mapMutex, CommandQueue& queue,
                 const uint8_t* data, size_t size) {
    std::vector<MidiRequest> requests;
    {
        std::lock_guard lock(mapMutex);
        for (const MidiEvent& e : parser.feed(data, size)) requests.push_back(map.handle(port, e));
    }
    for (const MidiRequest& r : requests) {
        switch (r.kind) {
        case MidiRequest::Kind::Value: queue.setValue(r.control, r.value, port); break;
        case MidiRequest::Kind::Press: queue.push(ActionCommand{r.action, std::nullopt, {}}); break;
        // The learned mapping is already in the map; the UI thread is only told that the mappings
        // changed.
        case MidiRequest::Kind::Learned: queue.push(ActionCommand{Action::MappingsChanged, std::nullopt, {}}); break;
        case MidiRequest::Kind::None: break;
        }
    }
}

} // namespace sonoquill::remote

#pragma once
// One delivery of MIDI bytes from an input port, read on RtMidi's thread:
// parsed (with the port's own parser, so running status and split messages
// carry over between deliveries), looked up in the mappings or learned, and
// handed to the UI thread through the bounded queue. A controller that sends
// without pause only ever has its latest value per control waiting.
#include "remote/command_queue.h"
#include "remote/midi_map.h"

#include <mutex>

namespace sonoquill::remote {

void deliverMidi(const QString& port, MidiParser& parser, MidiMap& map, std::mutex& mapMutex, CommandQueue& queue,
                 const uint8_t* data, size_t size);

} // namespace sonoquill::remote

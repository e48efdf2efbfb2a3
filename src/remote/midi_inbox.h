#pragma once
// Where MIDI arrives. RtMidi calls us on the MIDI API's own thread, which for
// JACK is the real-time process thread: there we only copy the delivery's
// bytes into a bounded single-producer ring of the input's own (no lock, no
// allocation, no waiting; a full ring drops the delivery and counts it) and
// wake a worker thread. The worker parses, looks the events up in the
// mappings and hands them on through the bounded command queue, which keeps
// only the latest value per control for the UI thread.
#include "remote/midi_parser.h"

#include <QString>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sonoquill::remote {

// Deliveries (runs of MIDI bytes) from one producer to one consumer, each
// kept whole with its length in front.
class MidiByteRing {
public:
    static constexpr size_t kCapacity = 4096; // bytes, length fields included
    static constexpr size_t kLargest = kCapacity - 2;

    // Producer. False (and nothing written) when the delivery does not fit
    // now, or is empty or larger than kLargest.
    bool push(const uint8_t* data, size_t size) noexcept;
    // Consumer. The next delivery into `out`; false when there is none.
    bool pop(std::vector<uint8_t>& out);
    bool empty() const noexcept;

private:
    void put(size_t at, const uint8_t* data, size_t size) noexcept;
    void get(size_t at, uint8_t* data, size_t size) const noexcept;

    std::array<uint8_t, kCapacity> bytes_{};
    alignas(64) std::atomic<size_t> head_{0}; // written by the consumer
    alignas(64) std::atomic<size_t> tail_{0}; // written by the producer
};

class MidiInbox {
public:
    // Called on the worker thread for every delivery of an input, in order,
    // with that input's own parser (running status carries over).
    using Handler = std::function<void(const QString& port, MidiParser& parser, const uint8_t* data, size_t size)>;

    struct Channel {
        // The MIDI thread: never blocks, never allocates.
        void post(const uint8_t* data, size_t size) noexcept;

        QString port;      // stable name
        MidiParser parser; // worker thread only
        MidiByteRing ring;
        std::atomic<int64_t> posted{0}, dropped{0};
        MidiInbox* inbox = nullptr;
    };

    explicit MidiInbox(Handler handler);
    ~MidiInbox();
    MidiInbox(const MidiInbox&) = delete;
    MidiInbox& operator=(const MidiInbox&) = delete;

    // UI thread. A channel is closed only after whatever posts to it (the
    // RtMidi input) is gone.
    std::shared_ptr<Channel> open(const QString& port);
    void close(const std::shared_ptr<Channel>& channel);

    // Deliveries dropped because a ring was full, over all channels there
    // have been.
    int64_t dropped() const;

private:
    void wake() noexcept;
    void run();
    bool drainOnce();

    Handler handler_;
    int eventFd_ = -1;
    std::atomic<bool> wakePending_{false}, stopping_{false};
    mutable std::mutex channelsMutex_; // UI thread and worker, never the MIDI thread
    std::vector<std::shared_ptr<Channel>> channels_;
    int64_t droppedByClosed_ = 0;
    std::vector<uint8_t> delivery_; // worker thread
    std::thread worker_;
};

} // namespace sonoquill::remote

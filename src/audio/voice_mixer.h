#pragma once
// The real-time half of the player. process() runs on the audio thread (the
// SDL callback, the silent fallback thread, or the caller of an offline
// render) and never locks, allocates, logs or touches Qt: voices live in slots
// allocated at construction, commands arrive through one SPSC ring and reports
// leave through another.
//
// Thread tags below: "UI thread" = the thread that owns the player (it sends
// commands and reads reports); "audio thread" = the one thread that calls
// process() (no locks, no allocation, no logging); "any" = any thread.
#include "audio/peak_hold.h"
#include "audio/sample_data.h"
#include "audio/spsc_ring.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace sonoquill {

struct MixCommand {
    enum Kind : uint8_t { Play, PlayLooping, Stop, SetGain };
    Kind kind = Stop;
    uint32_t soundId = 0;
    uint32_t serial = 0;              // Play*: identifies the voice in its end report
    float gain = 1.0f;                // Play*, SetGain
    const SampleData* data = nullptr; // Play*: kept alive by the UI side until the end report
};

struct MixReport {
    uint32_t soundId = 0;
    uint32_t serial = 0;
};

struct VoiceMixerConfig {
    int sampleRate = 44100;
    int maxVoices = 128;
    int commandCapacity = 1024;
    double fadeSeconds = 0.005;  // every stop
    double glideSeconds = 0.010; // every volume change
};

class VoiceMixer {
public:
    // UI thread, before the audio thread starts: allocates every slot and ring.
    explicit VoiceMixer(const VoiceMixerConfig& config);

    // UI thread: queues a command; false when the command ring is full.
    bool send(const MixCommand& command) noexcept { return commands_.push(command); }
    // UI thread: the next voice-ended report, false when there is none.
    bool nextReport(MixReport& report) noexcept { return reports_.pop(report); }
    // Any thread (the meter): peak magnitude per channel since the last call, before clamping.
    void takePeaks(float& left, float& right) noexcept;
    // Any thread: samples clamped on the master bus so far.
    uint64_t clippedSamples() const noexcept { return clipped_.load(std::memory_order_relaxed); }
    // Any thread: samples the master stage found not finite and silenced (the
    // decoder already replaces them, so this stays 0 unless something slipped past).
    uint64_t nonFiniteSamples() const noexcept { return nonFinite_.load(std::memory_order_relaxed); }
    // Any thread: fixed at construction.
    int sampleRate() const noexcept { return config_.sampleRate; }
    int fadeFrames() const noexcept { return fadeFrames_; }
    int glideFrames() const noexcept { return glideFrames_; }
    // Any thread: voices the last process() left running, fading ones included.
    int activeVoices() const noexcept { return active_.load(std::memory_order_relaxed); }

    // Audio thread: applies pending commands, then writes `frames` frames of interleaved stereo.
    void process(float* out, int frames) noexcept;

private:
    enum class State : uint8_t { Free, Playing, Ending };
    struct Voice {
        State state = State::Free;
        bool looping = false;
        bool stopping = false;
        uint32_t soundId = 0;
        uint32_t serial = 0;
        const SampleData* data = nullptr;
        int64_t position = 0;
        float gain = 1.0f; // current, ramps towards target
        float target = 1.0f;
        float glideFrom = 1.0f;
        int glideLeft = 0;
        int fadeLeft = 0; // while stopping: samples until silence
    };

    // Audio thread only.
    void applyCommands() noexcept;
    void startVoice(const MixCommand& c) noexcept;
    void beginStop(Voice& v) noexcept;
    void mixVoice(Voice& v, float* out, int frames) noexcept;
    void flushReports() noexcept;

    VoiceMixerConfig config_;
    int fadeFrames_;
    int glideFrames_;
    float fadeStep_;
    float glideStep_;
    std::vector<Voice> voices_;
    SpscRing<MixCommand> commands_;
    SpscRing<MixReport> reports_;
    std::atomic<uint64_t> clipped_{0};
    std::atomic<uint64_t> nonFinite_{0};
    PeakHold<float> peaks_;
    std::atomic<int> active_{0};
};

} // namespace sonoquill

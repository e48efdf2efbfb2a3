#pragma once
// The real-time half of the player. Everything here runs on the audio thread
// (the SDL callback, the silent fallback thread, or the caller of an offline
// render) and never locks, allocates, logs or touches Qt: voices live in slots
// allocated at construction, commands arrive through one SPSC ring and reports
// leave through another.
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
    bool stopped = false; // faded out by stop/restart rather than played to its end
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
    explicit VoiceMixer(const VoiceMixerConfig& config);

    // --- UI thread ---
    bool send(const MixCommand& command) { return commands_.push(command); }
    bool nextReport(MixReport& report) { return reports_.pop(report); }
    // Peak magnitude per channel since the last call (before clamping).
    void takePeaks(float& left, float& right);
    uint64_t clippedSamples() const { return clipped_.load(std::memory_order_relaxed); }
    // Samples the master stage found not finite and silenced (the decoder
    // already replaces them, so this stays 0 unless something slipped past).
    uint64_t nonFiniteSamples() const { return nonFinite_.load(std::memory_order_relaxed); }
    int sampleRate() const { return config_.sampleRate; }
    int fadeFrames() const { return fadeFrames_; }
    int glideFrames() const { return glideFrames_; }

    // --- audio thread ---
    // Applies pending commands, then writes `frames` frames of interleaved stereo.
    void process(float* out, int frames);
    int activeVoices() const { return active_.load(std::memory_order_relaxed); }

private:
    enum class State : uint8_t { Free, Playing, Ending };
    struct Voice {
        State state = State::Free;
        bool looping = false;
        bool stopping = false;
        bool stoppedByCommand = false;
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

    void applyCommands();
    void startVoice(const MixCommand& c);
    void beginStop(Voice& v);
    void mixVoice(Voice& v, float* out, int frames);
    void flushReports();
    void updatePeaks(float left, float right);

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
    std::atomic<float> peakLeft_{0.0f};
    std::atomic<float> peakRight_{0.0f};
    std::atomic<int> active_{0};
};

} // namespace sonoquill

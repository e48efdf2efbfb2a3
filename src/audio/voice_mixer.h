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

class MasterTap;

struct MixCommand {
    enum Kind : uint8_t { Play, PlayLooping, Stop, SetGain };
    Kind kind = Stop;
    uint32_t soundId = 0;
    uint32_t serial = 0;              // Play*: identifies the voice in its end report
    float gain = 1.0f;                // Play*, SetGain
    const SampleData* data = nullptr; // Play*: kept alive by the UI side until the end report
    uint8_t group = 0;                // Play*: the mix group the voice also sums into (stems)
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
    int sampleRate() const { return config_.sampleRate; }
    int fadeFrames() const { return fadeFrames_; }
    int glideFrames() const { return glideFrames_; }

    // --- audio thread ---
    // Applies pending commands, then writes `frames` frames of interleaved stereo.
    void process(float* out, int frames);
    int activeVoices() const { return active_.load(std::memory_order_relaxed); }

    // --- before any real-time use (UI thread) ---
    // Every processed block goes to the tap after the clamp.
    void setMasterTap(MasterTap* tap) { tap_ = tap; }
    // Offline renders of stems: besides the mix, each voice also sums into the
    // buffer of its group (before the clamp). process() may then be called
    // with at most `maxFrames` frames. See voice_mixer_groups.cpp.
    void enableGroups(int groups, int maxFrames);
    // Interleaved stereo of the last process() call, for one group.
    const float* groupOutput(int group) const { return groups_[size_t(group)].data(); }
    int groupCount() const { return int(groups_.size()); }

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
        uint8_t group = 0;
    };

    void applyCommands();
    void startVoice(const MixCommand& c);
    void beginStop(Voice& v);
    void mixVoice(Voice& v, float* out, int frames);
    void flushReports();
    void updatePeaks(float left, float right);
    void mixIntoGroups(float* out, int frames);

    VoiceMixerConfig config_;
    int fadeFrames_;
    int glideFrames_;
    float fadeStep_;
    float glideStep_;
    std::vector<Voice> voices_;
    SpscRing<MixCommand> commands_;
    SpscRing<MixReport> reports_;
    std::atomic<uint64_t> clipped_{0};
    std::atomic<float> peakLeft_{0.0f};
    std::atomic<float> peakRight_{0.0f};
    std::atomic<int> active_{0};
    MasterTap* tap_ = nullptr;
    std::vector<std::vector<float>> groups_; // empty unless enableGroups()
    std::vector<float> voiceScratch_;
};

} // namespace sonoquill

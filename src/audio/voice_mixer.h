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
#include <span>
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
};

struct VoiceMixerConfig {
    int sampleRate = 44100;
    int maxVoices = 128;
    int commandCapacity = 1024;
    double fadeSeconds = 0.005;  // every stop
    double glideSeconds = 0.010; // every volume change
};

// The master bus, in place over `frames` frames of interleaved stereo: the
// last guard before the speaker and the file. A sample that is not finite
// (which no comparison would catch) becomes silence and is counted; the peak
// per channel is taken next, then every sample is clamped to full scale and
// the clamped ones are counted.
struct MasterCounts {
    float peakLeft = 0.0f, peakRight = 0.0f;
    uint64_t clipped = 0, nonFinite = 0;
};
MasterCounts masterBus(float* out, int frames) noexcept;

// Mixing: dst[i] += src[i] * gain for n samples.
void addScaled(float* dst, const float* src, int n, float gain) noexcept;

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

    // Any thread: commands sent but not yet taken by the audio thread (a snapshot).
    bool commandsPending() const noexcept { return !commands_.empty(); }
    // Any thread: a capture is attached to the master tap (the stream must not idle).
    bool tapHasSink() const noexcept;
    // Any thread: the next process() call fades the whole output in from
    // silence over fadeFrames() frames: a device stream that (re)starts in the
    // middle of a sound's first samples must not start with a jump.
    void requestFadeIn() noexcept { fadeInRequested_.store(true, std::memory_order_release); }

    // Audio thread: applies pending commands, then writes `frames` frames of interleaved stereo.
    void process(float* out, int frames) noexcept;

    // UI thread, before any real-time use: every processed block goes to the
    // tap after the clamp (the tap's feed() is noexcept and lock-free).
    void setMasterTap(MasterTap* tap) { tap_ = tap; }
    // UI thread, before an offline render (allocates): stems. Besides the mix,
    // each voice also sums into the buffer of its group (before the clamp).
    // process() may then be called with at most `maxFrames` frames. See
    // voice_mixer_groups.cpp.
    void enableGroups(int groups, int maxFrames);
    // The thread that calls process(), after it: interleaved stereo of the last
    // block, for one group.
    const float* groupOutput(int group) const noexcept { return groups_[size_t(group)].data(); }
    int groupCount() const noexcept { return int(groups_.size()); }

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
        uint32_t pass = 0; // how often a looping voice has wrapped (streamed samples need it)
        float gain = 1.0f; // current, ramps towards target
        float target = 1.0f;
        float glideFrom = 1.0f;
        int glideLeft = 0;
        int fadeLeft = 0; // while stopping: samples until silence
        uint8_t group = 0;
    };

    // Audio thread only.
    void applyCommands() noexcept;
    void startVoice(const MixCommand& c) noexcept;
    void beginStop(Voice& v) noexcept;
    void mixVoice(Voice& v, float* out, int frames) noexcept;
    void flushReports() noexcept;
    void mixIntoGroups(float* out, int frames) noexcept;
    void applyFadeIn(float* out, int frames) noexcept;

    VoiceMixerConfig config_;
    int fadeFrames_;
    int glideFrames_;
    float fadeStep_;
    float glideStep_;
    std::vector<Voice> voices_;
    // Slots [0, inUse_) hold every voice that is not free: the loops of each
    // buffer stop there instead of visiting all maxVoices slots.
    size_t inUse_ = 0;
    std::span<Voice> inUse() noexcept { return {voices_.data(), inUse_}; }
    SpscRing<MixCommand> commands_;
    SpscRing<MixReport> reports_;
    std::atomic<uint64_t> clipped_{0};
    std::atomic<uint64_t> nonFinite_{0};
    PeakHold<float> peaks_;
    std::atomic<int> active_{0};
    MasterTap* tap_ = nullptr;
    std::vector<std::vector<float>> groups_; // empty unless enableGroups()
    std::vector<float> voiceScratch_;
    std::atomic<bool> fadeInRequested_{false};
    int fadeInLeft_ = 0; // audio thread: frames of the master fade-in still to go
};

} // namespace sonoquill

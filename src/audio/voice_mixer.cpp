#include "audio/voice_mixer.h"

#include "audio/lanes.h"
#include "audio/master_tap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonoquill {

// The audio thread may only touch atomics that never fall back to a lock.
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// dst[i] += src[i] * gain for n samples (a gain of exactly 1 adds without the multiply).
void addScaled(float* dst, const float* src, int n, float gain) noexcept {
    int i = 0;
    if (gain == 1.0f) {
        for (; i + 4 <= n; i += 4) lanes::store(dst + i, lanes::load(dst + i) + lanes::load(src + i));
        for (; i < n; ++i) dst[i] += src[i];
    } else {
        const lanes::F4 g = lanes::splat(gain);
        for (; i + 4 <= n; i += 4) lanes::store(dst + i, lanes::load(dst + i) + lanes::load(src + i) * g);
        for (; i < n; ++i) dst[i] += src[i] * gain;
    }
}

namespace {
// One sample of the master bus.
void masterSample(float& x, float& peak, uint64_t& clipped, uint64_t& nonFinite) noexcept {
    if (!std::isfinite(x)) {
        x = 0.0f;
        ++nonFinite;
    }
    peak = std::max(peak, std::fabs(x));
    if (x > 1.0f) {
        x = 1.0f;
        ++clipped;
    } else if (x < -1.0f) {
        x = -1.0f;
        ++clipped;
    }
}
} // namespace

MasterCounts masterBus(float* out, int frames) noexcept {
    using namespace lanes;
    const int n = 2 * frames;
    // Nearly every block is finite and within full scale: one pass over it
    // then only measures the peaks and changes nothing. Interleaved stereo:
    // lanes 0 and 2 are left, 1 and 3 right.
    F4 peak = splat(0.0f);
    I4 outside = {0, 0, 0, 0};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const F4 a = abs(load(out + i));
        peak = max(peak, a);
        outside |= ~(a <= splat(1.0f)); // NaN included: it compares false
    }
    MasterCounts c;
    c.peakLeft = std::max(peak[0], peak[2]);
    c.peakRight = std::max(peak[1], peak[3]);
    bool clean = (outside[0] | outside[1] | outside[2] | outside[3]) == 0;
    for (; i < n && clean; ++i) {
        const float a = std::fabs(out[i]);
        clean = a <= 1.0f;
        float& p = i % 2 ? c.peakRight : c.peakLeft;
        p = std::max(p, a);
    }
    if (clean) return c;
    // Something to repair or clamp: the block again, one sample at a time.
    c = MasterCounts{};
    for (i = 0; i < n; ++i) masterSample(out[i], i % 2 ? c.peakRight : c.peakLeft, c.clipped, c.nonFinite);
    return c;
}

VoiceMixer::VoiceMixer(const VoiceMixerConfig& config)
    : config_(config), fadeFrames_(std::max(1, int(std::lround(config.fadeSeconds * config.sampleRate)))),
      glideFrames_(std::max(1, int(std::lround(config.glideSeconds * config.sampleRate)))),
      fadeStep_(1.0f / float(fadeFrames_)), glideStep_(1.0f / float(glideFrames_)),
      voices_(size_t(std::max(1, config.maxVoices))), commands_(size_t(std::max(16, config.commandCapacity))),
      // Every voice ends with exactly one report and every command starts at
      // most one voice; with room for all of them a report can never be lost
      // as long as the UI reads reports before it sends (it does).
      reports_(voices_.size() + commands_.capacity() + 16) {}

void VoiceMixer::takePeaks(float& left, float& right) noexcept {
    left = peaks_.take(0);
    right = peaks_.take(1);
}

void VoiceMixer::beginStop(Voice& v) noexcept {
    if (v.state != State::Playing || v.stopping) return;
    v.stopping = true;
    v.fadeLeft = fadeFrames_;
}

void VoiceMixer::startVoice(const MixCommand& c) noexcept {
    // A play restarts the sound: whatever of it still sounds fades out.
    for (Voice& v : inUse())
        if (v.state == State::Playing && v.soundId == c.soundId) beginStop(v);

    auto slot = std::find_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.state == State::Free; });
    if (slot == voices_.end()) {
        // Out of slots: the new voice is dropped but still accounted for, so
        // the UI learns that it is not sounding.
        reports_.push(MixReport{c.soundId, c.serial});
        return;
    }
    Voice& v = *slot;
    inUse_ = std::max(inUse_, size_t(slot - voices_.begin()) + 1);
    v = Voice{};
    v.state = State::Playing;
    v.looping = c.kind == MixCommand::PlayLooping;
    v.soundId = c.soundId;
    v.serial = c.serial;
    v.data = c.data;
    v.gain = v.target = c.gain;
    v.group = c.group;
}

void VoiceMixer::applyCommands() noexcept {
    MixCommand c;
    while (commands_.pop(c)) {
        switch (c.kind) {
        case MixCommand::Play:
        case MixCommand::PlayLooping: startVoice(c); break;
        case MixCommand::Stop:
            for (Voice& v : inUse())
                if (v.state == State::Playing && v.soundId == c.soundId) beginStop(v);
            break;
        case MixCommand::SetGain:
            for (Voice& v : inUse()) {
                if (v.state != State::Playing || v.soundId != c.soundId) continue;
                if (v.position == 0) {
                    // Not a sample out yet (a volume set right after play): start
                    // at the new gain instead of gliding from the old one, which
                    // would let the first milliseconds through at the old level.
                    v.gain = v.target = c.gain;
                    v.glideLeft = 0;
                    continue;
                }
                // A new target mid-glide starts from wherever the gain is now.
                v.glideFrom = v.gain;
                v.target = c.gain;
                v.glideLeft = glideFrames_;
            }
            break;
        }
    }
}

void VoiceMixer::mixVoice(Voice& v, float* out, int frames) noexcept {
    int done = 0;
    while (done < frames && v.state == State::Playing) {
        const float* src = nullptr;
        bool atEnd = false;
        const int64_t available = v.data->readable(v.position, v.pass, src, atEnd);
        if (available == 0) {
            if (!atEnd) {
                // Decoder behind: wait and keep our place. The voice is silent
                // meanwhile, so a stop can end it without a fade.
                if (v.stopping) v.state = State::Ending;
                break;
            }
            if (v.looping && v.position > 0) {
                v.position = 0; // sample-exact wrap
                ++v.pass;
                continue;
            }
            v.state = State::Ending; // played to its end
            break;
        }
        const int run = int(std::min<int64_t>(int64_t(frames - done), available));
        float* dst = out + 2 * done;

        if (!v.stopping && v.glideLeft == 0) {
            addScaled(dst, src, 2 * run, v.gain);
            v.position += run;
            done += run;
            continue;
        }

        // Gliding or fading: per-sample linear ramps.
        int i = 0;
        for (; i < run; ++i) {
            if (v.glideLeft > 0) {
                // Interpolated from the count rather than accumulated, so the
                // steps stay even and the glide lands exactly on the target.
                --v.glideLeft;
                v.gain = v.target + (v.glideFrom - v.target) * (float(v.glideLeft) * glideStep_);
            }
            float g = v.gain;
            if (v.stopping) {
                // Counted, not accumulated: the fade lasts exactly fadeFrames_
                // samples and its last one is a true zero.
                --v.fadeLeft;
                g *= float(v.fadeLeft) * fadeStep_;
            }
            dst[2 * i] += src[2 * i] * g;
            dst[2 * i + 1] += src[2 * i + 1] * g;
            if (v.stopping && v.fadeLeft == 0) {
                ++i;
                v.state = State::Ending;
                break;
            }
        }
        v.position += i;
        done += i;
    }
    v.data->notePlayhead(v.pass, v.position);
}

void VoiceMixer::flushReports() noexcept {
    int active = 0;
    size_t highest = 0;
    for (size_t i = 0; i < inUse_; ++i) {
        Voice& v = voices_[i];
        if (v.state == State::Ending) {
            if (reports_.push(MixReport{v.soundId, v.serial})) {
                v.state = State::Free;
                v.data = nullptr;
            }
        }
        if (v.state != State::Free) {
            ++active;
            highest = i + 1;
        }
    }
    inUse_ = highest;
    active_.store(active, std::memory_order_relaxed);
}

void VoiceMixer::applyFadeIn(float* out, int frames) noexcept {
    if (fadeInRequested_.exchange(false, std::memory_order_acquire)) fadeInLeft_ = fadeFrames_;
    // Counted like a stop's fade: the first frame is a true zero, then even steps up to unity.
    for (int i = 0; i < frames && fadeInLeft_ > 0; ++i, --fadeInLeft_) {
        const float g = float(fadeFrames_ - fadeInLeft_) * fadeStep_;
        out[2 * i] *= g;
        out[2 * i + 1] *= g;
    }
}

bool VoiceMixer::tapHasSink() const noexcept { return tap_ && tap_->hasSink(); }

void VoiceMixer::process(float* out, int frames) noexcept {
    std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
    applyCommands();
    if (groups_.empty()) {
        for (Voice& v : inUse())
            if (v.state == State::Playing) mixVoice(v, out, frames);
    } else {
        mixIntoGroups(out, frames);
    }
    flushReports();
    applyFadeIn(out, frames);

    const MasterCounts counts = masterBus(out, frames);
    if (counts.clipped) clipped_.fetch_add(counts.clipped, std::memory_order_relaxed);
    if (counts.nonFinite) nonFinite_.fetch_add(counts.nonFinite, std::memory_order_relaxed);
    peaks_.raise(0, counts.peakLeft);
    peaks_.raise(1, counts.peakRight);
    if (tap_) tap_->feed(out, frames);
}

} // namespace sonoquill

// Mix groups for stems: each voice is mixed on its own into a scratch buffer
// and that buffer is added to the mix and to its group. Adding a voice's
// samples to the mix this way gives exactly the sums of the plain path (each
// mix sample still receives the voices in slot order), so a render with stems
// writes the same mix as one without.
#include "audio/voice_mixer.h"

#include <algorithm>
#include <cstring>

namespace sonoquill {

void VoiceMixer::enableGroups(int groups, int maxFrames) {
    groups_.assign(size_t(std::max(0, groups)), std::vector<float>(size_t(std::max(1, maxFrames)) * 2, 0.0f));
    voiceScratch_.assign(size_t(std::max(1, maxFrames)) * 2, 0.0f);
}

void VoiceMixer::mixIntoGroups(float* out, int frames) noexcept {
    const size_t n = size_t(frames) * 2;
    for (auto& g : groups_) std::memset(g.data(), 0, n * sizeof(float));
    for (Voice& v : voices_) {
        if (v.state != State::Playing) continue;
        std::memset(voiceScratch_.data(), 0, n * sizeof(float));
        mixVoice(v, voiceScratch_.data(), frames);
        float* group = groups_[std::min<size_t>(v.group, groups_.size() - 1)].data();
        addScaled(out, voiceScratch_.data(), int(n), 1.0f);
        addScaled(group, voiceScratch_.data(), int(n), 1.0f);
    }
}

} // namespace sonoquill

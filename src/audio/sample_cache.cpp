/*
 * Sizes decoded data and picks which ids to let go once the cache passes its budget. victims()
 * sums sizeOf over every touched id, then drops the least recently used evictable ones until the
 * total fits.
 */
#include "audio/sample_cache.h"

#include <algorithm>

namespace sonoquill {

int64_t SampleCache::bytesOf(const SampleData& data) {
    if (const StreamRing* ring = data.ring())
        return int64_t(ring->blocks) * SampleData::kBlockFrames * 2 * int64_t(sizeof(float));
    // Rounds up to whole blocks: 16385 ready frames are two blocks, 2 * 16384 * 2 * 4 = 262144
    // bytes.
    const int64_t blocks = (data.framesReady() + SampleData::kBlockFrames - 1) / SampleData::kBlockFrames;
    return blocks * SampleData::kBlockFrames * 2 * int64_t(sizeof(float));
}

std::vector<uint32_t> SampleCache::victims(const std::function<int64_t(uint32_t)>& sizeOf,
                                           const std::function<bool(uint32_t)>& evictable, uint32_t keep) const {
    int64_t total = 0;
    std::vector<std::pair<uint64_t, uint32_t>> candidates;
    for (const auto& [id, used] : lastUse_) {
        const int64_t size = sizeOf(id);
        total += size;
        if (size > 0 && id != keep && evictable(id)) candidates.emplace_back(used, id);
    }
    std::vector<uint32_t> out;
    if (total <= budget_) return out;
    // Pairs sort by their last-use stamp, oldest first; the kept id and ones not evictable still
    // count in the total but are never dropped.
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [used, id] : candidates) {
        if (total <= budget_) break;
        total -= sizeOf(id);
        out.push_back(id);
    }
    return out;
}

} // namespace sonoquill

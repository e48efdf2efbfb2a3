#pragma once
// The budget for decoded samples. A library may decode to far more than the
// machine has (8 hours at the fastest tempo draw every sample many times), so
// decoded data is a cache: when the sum passes the budget, the samples used
// least recently and not sounding now are let go, and decoded again at their
// next draw. The Sound objects stay (their volume and their place in the
// bank); only their decoded data comes and goes.
//
// Threads (legend: docs/architecture.md): UI thread only (the player's book-keeping side).
#include "audio/sample_data.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace sonoquill {

class SampleCache {
public:
    static constexpr int64_t kDefaultBudgetBytes = int64_t(512) << 20;

    explicit SampleCache(int64_t budgetBytes = kDefaultBudgetBytes) : budget_(budgetBytes) {}
    int64_t budget() const { return budget_; }

    // `id` was played (or opened) just now.
    void touch(uint32_t id) { lastUse_[id] = ++clock_; }
    void forget(uint32_t id) { lastUse_.erase(id); }

    // Which ids to let go, least recently used first, until what remains fits
    // the budget. `sizeOf` answers 0 for an id that holds nothing now;
    // `evictable` says whether one may go now (not sounding); `keep` never goes.
    std::vector<uint32_t> victims(const std::function<int64_t(uint32_t)>& sizeOf,
                                  const std::function<bool(uint32_t)>& evictable, uint32_t keep) const;

    // Memory that decoded data holds: its blocks, allocated whole.
    static int64_t bytesOf(const SampleData& data);

private:
    int64_t budget_;
    uint64_t clock_ = 0;
    std::unordered_map<uint32_t, uint64_t> lastUse_;
};

} // namespace sonoquill

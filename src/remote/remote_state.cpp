/*
 * Turns a state snapshot into its fixed list of OSC messages and reports which of them differ
 * between two snapshots.
 */
#include "remote/remote_state.h"

namespace sonoquill::remote {

std::vector<OscOut> describe(const RemoteState& s) {
    std::vector<OscOut> out;
    out.reserve(20);
    out.push_back({"/sonoquill/running", {int32_t(s.running)}});
    out.push_back({"/sonoquill/tempo", {int32_t(s.tempo)}});
    out.push_back({"/sonoquill/volume", {int32_t(s.master)}});
    for (int b = 0; b < kBanks; ++b)
        out.push_back({std::string("/sonoquill/bank/") + bankName(b) + "/volume", {int32_t(s.volume[size_t(b)])}});
    // Only the first six banks get a sample message, because drawn holds kBanks - 1 entries; the
    // last bank, Sounds, has none.
    for (int b = 0; b < kBanks - 1; ++b)
        out.push_back({std::string("/sonoquill/bank/") + bankName(b) + "/sample", {s.drawn[size_t(b)].toStdString()}});
    out.push_back({"/sonoquill/cursor", {int32_t(s.column), int32_t(s.row)}});
    out.push_back({"/sonoquill/capture", {int32_t(s.capturing)}});
    return out;
}

std::vector<OscOut> changes(const RemoteState& before, const RemoteState& after) {
    std::vector<OscOut> a = describe(before), b = describe(after), out;
    // Pairing by index works because describe always emits the same paths in the same order, so
    // a[i] and b[i] name the same value.
    for (size_t i = 0; i < b.size(); ++i)
        if (!(a[i] == b[i])) out.push_back(std::move(b[i]));
    return out;
}

} // namespace sonoquill::remote

#pragma once
// What a subscriber is told: the composer's state as OSC messages, and which
// of them changed between two snapshots.
#include "remote/remote_command.h"

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace sonoquill::remote {

struct RemoteState {
    bool running = false;
    int tempo = 0;
    int master = 0;
    std::array<int, kBanks> volume{};
    std::array<QString, kBanks - 1> drawn; // the six sample banks' drawn samples
    int column = -1, row = -1;             // the cursor's cell
    bool capturing = false;
    bool operator==(const RemoteState&) const = default;
};

using OscArgument = std::variant<int32_t, std::string>;
struct OscOut {
    std::string path;
    std::vector<OscArgument> args;
    bool operator==(const OscOut&) const = default;
};

// Every value, always in the same order:
//   /sonoquill/running i, /sonoquill/tempo i, /sonoquill/volume i,
//   /sonoquill/bank/<name>/volume i (seven), /sonoquill/bank/<name>/sample s (six),
//   /sonoquill/cursor i i (column, row), /sonoquill/capture i.
std::vector<OscOut> describe(const RemoteState& s);
// The messages of `after` that differ from `before`.
std::vector<OscOut> changes(const RemoteState& before, const RemoteState& after);

} // namespace sonoquill::remote

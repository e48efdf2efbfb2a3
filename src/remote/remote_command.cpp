/*
 * Maps bank indices to their OSC names and back through one fixed table, and compares peers by
 * their address bytes.
 */
#include "remote/remote_command.h"

#include <cstring>

namespace sonoquill::remote {

namespace {
constexpr std::array<const char*, kBanks> kBankNames = {"Atmo",    "Rhytm", "Voice", "Counter",
                                                        "Numbers", "Music", "Sounds"};
} // namespace

const char* bankName(int bank) { return bank >= 0 && bank < kBanks ? kBankNames[size_t(bank)] : ""; }

std::optional<int> bankByName(std::string_view name) {
    for (int i = 0; i < kBanks; ++i)
        if (name == kBankNames[size_t(i)]) return i;
    return std::nullopt;
}

bool Peer::operator==(const Peer& o) const {
    // Two peers are equal only when their lengths match and the first `length` bytes of their
    // addresses do.
    return length == o.length && std::memcmp(&address, &o.address, length) == 0;
}

} // namespace sonoquill::remote

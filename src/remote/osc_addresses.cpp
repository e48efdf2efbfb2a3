/*
 * Turns an OSC address and its arguments into an OscRequest. Only addresses under kPrefix count:
 * the rest is matched against a fixed press table or against the value forms tempo, volume and
 * bank/<name>/volume. Anything else stays Unknown.
 */
#include "remote/osc_addresses.h"

#include <cmath>
#include <cstring>

namespace sonoquill::remote {

namespace {

constexpr std::string_view kPrefix = "/sonoquill/";

struct Named {
    std::string_view name;
    Action action;
};
// Each name is compared with the whole address after the prefix, so "capture/start" needs no
// further parsing.
constexpr Named kPresses[] = {
    {"start", Action::Start},
    {"stop", Action::Stop},
    {"quit", Action::Quit},
    {"capture/start", Action::CaptureStart},
    {"capture/stop", Action::CaptureStop},
    {"keep", Action::Keep},
    {"subscribe", Action::Subscribe},
    {"unsubscribe", Action::Unsubscribe},
    {"state", Action::State},
};

// A value of type T at p; liblo keeps arguments at 4-byte steps, so an
// 8-byte value may not be aligned for a direct read.
template <class T> T read(const lo_arg* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The first argument as a number, if it is one.
std::optional<double> number(const char* types, lo_arg** argv, int argc) {
    // A message without arguments yields no number, which makes it a press, or BadArguments for a
    // value.
    if (argc < 1 || !types || !argv || !argv[0]) return std::nullopt;
    switch (types[0]) {
    case LO_FLOAT: return double(read<float>(argv[0]));
    case LO_DOUBLE: return read<double>(argv[0]);
    case LO_INT32: return double(read<int32_t>(argv[0]));
    case LO_INT64: return double(read<int64_t>(argv[0]));
    default: return std::nullopt;
    }
}

std::optional<Control> valueControl(std::string_view rest) {
    if (rest == "tempo") return Control::Tempo;
    if (rest == "volume") return Control::Master;
    constexpr std::string_view bank = "bank/", volume = "/volume";
    // The size check refuses an empty name. Example: "bank/drums/volume" has 17 characters, so the
    // name starts at 5 and runs 17 − 5 − 7 = 5 characters, giving "drums".
    if (rest.starts_with(bank) && rest.ends_with(volume) && rest.size() > bank.size() + volume.size()) {
        const auto name = rest.substr(bank.size(), rest.size() - bank.size() - volume.size());
        if (auto b = bankByName(name)) return Control(*b);
    }
    return std::nullopt;
}

} // namespace

OscRequest parseOsc(std::string_view path, const char* types, lo_arg** argv, int argc) {
    OscRequest r;
    if (!path.starts_with(kPrefix)) return r;
    const std::string_view rest = path.substr(kPrefix.size());
    for (const Named& p : kPresses) {
        if (rest != p.name) continue;
        r.action = p.action;
        const auto n = number(types, argv, argc);
        // Only a numeric first argument that is exactly 0 releases; 1, 0.5 or no argument at all
        // is a press.
        r.kind = n && *n == 0 ? OscRequest::Kind::Release : OscRequest::Kind::Press;
        return r;
    }
    const auto c = valueControl(rest);
    if (!c) return r;
    r.control = *c;
    const auto n = number(types, argv, argc);
    if (!n || !std::isfinite(*n)) {
        r.kind = OscRequest::Kind::BadArguments;
        return r;
    }
    r.kind = OscRequest::Kind::Value;
    // Example: if a control's range were 0 to 100, then 150.4 clamps to 100 and 42.5 rounds away
    // from zero to 43.
    const double clamped = std::clamp(*n, double(controlMinimum(*c)), double(controlMaximum(*c)));
    r.value = int(std::lround(clamped));
    return r;
}

} // namespace sonoquill::remote

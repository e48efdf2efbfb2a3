#pragma once
// Text formats shared by the window's clocks.
#include <QString>
#include <cstdint>

namespace sonoquill {

// At least two digits, a leading "0" below 10: "00", "09", "10", "123".
inline QString twoDigits(int64_t v) { return QString::number(v).rightJustified(2, '0'); }

} // namespace sonoquill

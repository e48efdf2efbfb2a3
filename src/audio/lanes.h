#pragma once
// Four samples at once, for the loops every rendered frame passes through
// (mixing, the master bus, the render's summary). GCC and Clang lower these
// vector types to SSE on x86-64 and NEON on arm64, and to plain scalar code
// where there is neither. Each lane does exactly what the one-sample code
// does, in the same order, so the results are the same bits.
#include <bit>
#include <cstdint>
#include <cstring>

namespace sonoquill::lanes {

using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using D2 = double __attribute__((vector_size(16)));

// Unaligned loads and stores: the buffers are only float-aligned.
inline F4 load(const float* p) noexcept {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, F4 v) noexcept { std::memcpy(p, &v, sizeof v); }
inline F4 splat(float x) noexcept { return F4{x, x, x, x}; }

inline I4 bits(F4 v) noexcept { return std::bit_cast<I4>(v); }
inline F4 floats(I4 v) noexcept { return std::bit_cast<F4>(v); }
inline F4 abs(F4 v) noexcept { return floats(bits(v) & 0x7fffffff); }
inline F4 max(F4 a, F4 b) noexcept { return a > b ? a : b; }

} // namespace sonoquill::lanes

#pragma once
// Device-unit arithmetic of the engine: 32-bit wrapping like the machine
// arithmetic it models, and conversions that clamp instead of being undefined.

#include <cmath>
#include <cstdint>
#include <limits>

namespace qvtex {

// Angles are given in degrees.
constexpr double kTexPi = 3.14159265358979323846;

// Arithmetic on device units wraps like the 32-bit machine arithmetic it
// models, instead of being undefined when caller metrics are extreme.
inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t wrapAbs(int32_t a) { return a < 0 ? wrapSub(0, a) : a; }

// double -> int32 towards zero; NaN gives 0 and values beyond the range are
// clamped, since the conversion would otherwise be undefined.
inline int32_t truncToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
// double -> int64 towards zero, clamped the same way.
inline int64_t truncToInt64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547748e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}
inline int32_t clampToInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace qvtex

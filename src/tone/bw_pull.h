// Black and white's pull of the errors from the row above inside a row,
// shared by the plain loop (tone/bw.cpp) and its AVX2 build
// (tone/bw_avx2.cpp), with the byte rules both take.
#pragma once

#include <cstdint>

#include "base/cpu_features.h"

constexpr int clamp_byte(int value) {
  return value < 0 ? 0 : value > 255 ? 255 : value;
}
constexpr int output_of(int value) {
  return value <= 127 ? 0 : 255;
}
// The pixel passes keep every value in 16 bits, so that the compiler can
// vectorise them with 16-bit lanes, which have min and max instructions.
inline std::int16_t clamp_short(int value) {
  return static_cast<std::int16_t>(clamp_byte(value));
}

// weighted / 16, truncated toward zero, in 16-bit steps so that whole
// vectors of it take shifts.
inline std::int16_t sixteenths(std::int16_t weighted) {
  const auto bias = static_cast<std::int16_t>((weighted >> 15) & 15);
  return static_cast<std::int16_t>(static_cast<std::int16_t>(weighted + bias) >> 4);
}

// The error of a final working value: itself less its output.
inline std::int16_t error_of(unsigned char value) {
  return static_cast<std::int16_t>(value <= 127 ? value : value - 255);
}

// Inside the row: the three errors straight from the bytes above, so that
// whole vectors of them are loaded without waiting for stores.
VEK_INLINE void pull_inside_body(const unsigned char *__restrict own,
                                 const unsigned char *__restrict above, int count,
                                 std::int16_t *__restrict pulled) {
  for (int i = 0; i < count; ++i) {
    std::int16_t n = own[i];
    n = clamp_short(n + sixteenths(error_of(above[i - 1])));
    n = clamp_short(n + sixteenths(static_cast<std::int16_t>(5 * error_of(above[i]))));
    n = clamp_short(n + sixteenths(static_cast<std::int16_t>(3 * error_of(above[i + 1]))));
    pulled[i] = n;
  }
}

// Working values of `count` pixels inside a row once the row above has
// handed out its shares.
using PullInside = void (*)(const unsigned char *own, const unsigned char *above, int count,
                            std::int16_t *pulled);

#ifdef VEK_CPU_CLONES
// Sixteen lanes at a time: about a third of the kernel's time on one core.
VEK_TARGET_AVX2 void pull_inside_avx2(const unsigned char *own, const unsigned char *above,
                                      int count, std::int16_t *pulled);
#endif

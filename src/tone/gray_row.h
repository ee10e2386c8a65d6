// Gray's row of Tk's own layout, shared by the plain loop (tone/gray.cpp)
// and its AVX2 build (tone/gray_avx2.cpp), and the give-back of the rows a
// worker has read (tone/gray_clflushopt.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cpu_features.h"

// Every intermediate fits in 16 unsigned bits (the sum is at most 765, the
// product at most 65025), which lets the compiler divide whole vectors by 3
// and by 255 with 16-bit multiply-high instructions.
inline unsigned char gray_level(unsigned r, unsigned g, unsigned b, unsigned a) {
  const auto m = static_cast<std::uint16_t>(static_cast<std::uint16_t>(r + g + b) / 3);
  const auto k = static_cast<std::uint16_t>(static_cast<std::uint16_t>((255 - m) * a) / 255);
  return static_cast<unsigned char>(255 - k);
}

VEK_INLINE void gray_rgba_pixels(const unsigned char *__restrict src, unsigned char *__restrict out,
                                 int width) {
  for (int x = 0; x < width; ++x) {
    const unsigned char *pixel = src + 4 * x;
    out[x] = gray_level(pixel[0], pixel[1], pixel[2], pixel[3]);
  }
}

#ifdef VEK_CPU_CLONES
// The same loop, vectorised by the compiler over twice as many pixels.
VEK_TARGET_AVX2 void gray_rgba_row_avx2(const unsigned char *__restrict src,
                                        unsigned char *__restrict out, int width);

// Takes the lines of `bytes` bytes (at least one) from `row` on out of
// every cache.
VEK_TARGET_CLFLUSHOPT void evict_lines(const unsigned char *row, std::ptrdiff_t bytes);
#endif

// The 24-bit bitmap's fill in SSSE3 (palette/palette_kernels.h chooses
// it): one shuffle a group of four 4-byte pixels.
#include "palette/palette_kernels.h"

#ifdef VEK_CPU_CLONES

#include <immintrin.h>

// Four 4-byte pixels at a time: one shuffle puts their red, green and blue
// in the bitmap's order. Returns how many pixels are done.
VEK_TARGET_SSSE3 int fill_row_ssse3(const unsigned char *src, int width, unsigned char *bgr) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int x = 0;
  // Each store writes 16 bytes for 12, the next one writes the last 4 again:
  // stop while they are still pixels of the row.
  for (; x + 6 <= width; x += 4, src += 16, bgr += 12) {
    const __m128i rgba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(bgr), _mm_shuffle_epi8(rgba, order));
  }
  return x;
}

#endif

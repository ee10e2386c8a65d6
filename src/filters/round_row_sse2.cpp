// The filters' channel rounding in SSE2, the x86-64 baseline, for the walk
// without AVX2 (filters/neighbourhood.cpp). The compiler's own vectors for
// the plain loop cost as much as the walk itself in masks and blends: the
// plain loop makes the exact walk about a fifth slower. SSE2's max and min
// return the second operand for a value that is not a number, which is the
// rule's 0; floor(2v) - floor(v) is v + 1/2 truncated.
#include "filters/walk.h"

#if defined(VEK_HAVE_SSE2)

#include <emmintrin.h>

namespace walk {

int round_row_sse2(const float *sums, int width, std::uint8_t *out) {
  int x = 0;
  const __m128 zero = _mm_setzero_ps();
  const __m128 top = _mm_set1_ps(255.0f);
  const __m128 twice_top = _mm_set1_ps(510.0f);
  for (; x + 16 <= width; x += 16) {
    __m128i levels[4];
    for (int k = 0; k < 4; ++k) {
      const __m128 v = _mm_loadu_ps(sums + x + 4 * k);
      const __m128 level = _mm_min_ps(_mm_max_ps(v, zero), top);
      const __m128 twice = _mm_min_ps(_mm_max_ps(_mm_add_ps(v, v), zero), twice_top);
      levels[k] = _mm_sub_epi32(_mm_cvttps_epi32(twice), _mm_cvttps_epi32(level));
    }
    const __m128i low = _mm_packs_epi32(levels[0], levels[1]);
    const __m128i high = _mm_packs_epi32(levels[2], levels[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(low, high));
  }
  return x;
}

}  // namespace walk

#endif

// Bilinear's rows of Tk's own layout in SSE2, the x86-64 baseline: two
// channels to a register, where the processor has no AVX2 or the plain
// paths are asked for. Plain C++ of the same sums is about a fifth slower.
#include "geometry/bilinear_samples.h"

#if defined(VEK_HAVE_SSE2)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bilinear {
namespace {

// Tk's own layout, two channels to a register: the same double products and
// sums as the plain path, lane by lane, so the same bytes.
struct ChannelPairs {
  __m128d red_green;
  __m128d blue_alpha;
};

VEK_INLINE ChannelPairs load_channels(const unsigned char *pixel) {
  std::int32_t packed;
  std::memcpy(&packed, pixel, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero);
  const __m128i ints = _mm_unpacklo_epi16(words, zero);
  return {_mm_cvtepi32_pd(ints), _mm_cvtepi32_pd(_mm_shuffle_epi32(ints, 0xee))};
}

VEK_INLINE void add_weighted(ChannelPairs &sum, const unsigned char *pixel, __m128d weight) {
  const ChannelPairs term = load_channels(pixel);
  sum.red_green = _mm_add_pd(sum.red_green, _mm_mul_pd(term.red_green, weight));
  sum.blue_alpha = _mm_add_pd(sum.blue_alpha, _mm_mul_pd(term.blue_alpha, weight));
}

}  // namespace

void mix_segment_sse2(const Tk_PhotoImageBlock &in, const Sample &row, const Sample *cols,
                      int count, unsigned char *dst) {
  const unsigned char *top = in.pixelPtr + row.first * static_cast<std::ptrdiff_t>(in.pitch);
  const unsigned char *bottom = in.pixelPtr + row.second * static_cast<std::ptrdiff_t>(in.pitch);
  const __m128d cy = _mm_set1_pd(row.comp), ty = _mm_set1_pd(row.frac);
  for (int x = 0; x < count; ++x, dst += 4) {
    const Sample &col = cols[x];
    // (cx, tx) times cy, then times ty: the four weights of weights_of.
    const __m128d cx_tx = _mm_loadu_pd(&col.comp);
    const __m128d upper = _mm_mul_pd(cx_tx, cy);
    const __m128d lower = _mm_mul_pd(cx_tx, ty);
    const std::ptrdiff_t left = 4 * std::ptrdiff_t{col.first};
    const std::ptrdiff_t right = 4 * std::ptrdiff_t{col.second};
    ChannelPairs sum = load_channels(top + left);
    const __m128d top_left = _mm_unpacklo_pd(upper, upper);
    sum.red_green = _mm_mul_pd(sum.red_green, top_left);
    sum.blue_alpha = _mm_mul_pd(sum.blue_alpha, top_left);
    add_weighted(sum, top + right, _mm_unpackhi_pd(upper, upper));
    add_weighted(sum, bottom + left, _mm_unpacklo_pd(lower, lower));
    add_weighted(sum, bottom + right, _mm_unpackhi_pd(lower, lower));
    // Truncated to integers 0..255, then packed to the four bytes.
    const __m128i ints =
        _mm_unpacklo_epi64(_mm_cvttpd_epi32(sum.red_green), _mm_cvttpd_epi32(sum.blue_alpha));
    const __m128i words = _mm_packs_epi32(ints, ints);
    const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(dst, &packed, 4);
  }
}

}  // namespace bilinear

#endif

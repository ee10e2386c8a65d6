// The bilinear resize's rows in AVX2, taken where the processor has it: one
// pixel's four channels in one register of doubles. Each weight is the
// double product of the same two singles as in the plain walk, and each sum
// takes the same four products in the same order; nothing is fused, so
// every lane rounds as the plain walk's channel does.
#include "geometry/bilinear_samples.h"

#ifdef VEK_CPU_CLONES

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace bilinear {
namespace {

// The four bytes of a pixel as four doubles: each byte set into the low
// mantissa bits of 2^52, which then is taken away again; both steps exact.
VEK_TARGET_AVX2 inline __m256d widen_pixel(const unsigned char *pixel) {
  std::int32_t packed;
  std::memcpy(&packed, pixel, 4);
  const __m256i two_52 = _mm256_set1_epi64x(0x4330000000000000);
  const __m256i bits = _mm256_or_si256(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(packed)), two_52);
  return _mm256_sub_pd(_mm256_castsi256_pd(bits), _mm256_castsi256_pd(two_52));
}

// (cx × cy, tx × cy, cx × ty, tx × ty): the weights of the top-left,
// top-right, bottom-left and bottom-right pixels.
VEK_TARGET_AVX2 inline __m256d weights_of(const Tap &tap, __m256d vertical) {
  const __m256d horizontal = _mm256_broadcast_pd(reinterpret_cast<const __m128d *>(&tap.comp));
  return _mm256_mul_pd(horizontal, vertical);
}

// Sums truncated to integers 0..255, then packed to bytes: two pixels.
VEK_TARGET_AVX2 inline void store_two(__m256d first, __m256d second, unsigned char *dst) {
  const __m128i words = _mm_packs_epi32(_mm256_cvttpd_epi32(first), _mm256_cvttpd_epi32(second));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_packus_epi16(words, words));
}

VEK_TARGET_AVX2 inline void store_one(__m256d sum, unsigned char *dst) {
  const __m128i ints = _mm256_cvttpd_epi32(sum);
  const __m128i words = _mm_packs_epi32(ints, ints);
  const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(dst, &packed, 4);
}

// (cy, cy, ty, ty) of a result row.
VEK_TARGET_AVX2 inline __m256d vertical_of(const Sample &row) {
  return _mm256_set_pd(row.frac, row.frac, row.comp, row.comp);
}

// The two source rows straight from the block.
struct DirectRows {
  const unsigned char *top;
  const unsigned char *bottom;

  VEK_TARGET_AVX2 static __m256d load(const unsigned char *row, std::int32_t offset) {
    return widen_pixel(row + offset);
  }
};

// The two source rows widened.
struct WidenedRows {
  const unsigned char *top;
  const unsigned char *bottom;

  VEK_TARGET_AVX2 static __m256d load(const unsigned char *row, std::int32_t offset) {
    return _mm256_loadu_pd(reinterpret_cast<const double *>(row + offset));
  }
};

// The top-left term plus the top-right term, plus the bottom-left, plus the
// bottom-right. Where the row's fraction is 0 (`lower` false) the bottom
// weights are 0: those terms are +0, and adding +0 to a sum of nonnegative
// terms leaves it as it is, so they are left out.
template <bool lower, typename Rows>
VEK_TARGET_AVX2 inline __m256d pixel_sum(const Rows &rows, const Tap &tap, __m256d vertical) {
  const __m256d weights = weights_of(tap, vertical);
  __m256d sum = _mm256_mul_pd(Rows::load(rows.top, tap.left), _mm256_permute4x64_pd(weights, 0x00));
  sum = _mm256_add_pd(
      sum, _mm256_mul_pd(Rows::load(rows.top, tap.right), _mm256_permute4x64_pd(weights, 0x55)));
  if (lower) {
    sum = _mm256_add_pd(sum, _mm256_mul_pd(Rows::load(rows.bottom, tap.left),
                                           _mm256_permute4x64_pd(weights, 0xaa)));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(Rows::load(rows.bottom, tap.right),
                                           _mm256_permute4x64_pd(weights, 0xff)));
  }
  return sum;
}

template <bool lower, typename Rows>
VEK_TARGET_AVX2 inline void mix_taps(const Rows &rows, const Sample &row, const Tap *taps,
                                     int count, unsigned char *dst) {
  const __m256d vertical = vertical_of(row);
  int x = 0;
  for (; x + 2 <= count; x += 2) {
    store_two(pixel_sum<lower>(rows, taps[x], vertical),
              pixel_sum<lower>(rows, taps[x + 1], vertical), dst + 4 * x);
  }
  if (x < count) {
    store_one(pixel_sum<lower>(rows, taps[x], vertical), dst + 4 * x);
  }
}

template <typename Rows>
VEK_TARGET_AVX2 inline void mix_row(const Rows &rows, const Sample &row, const Tap *taps, int count,
                                    unsigned char *dst) {
  if (row.frac == 0.0) {
    mix_taps<false>(rows, row, taps, count, dst);
  } else {
    mix_taps<true>(rows, row, taps, count, dst);
  }
}

}  // namespace

VEK_TARGET_AVX2 void mix_segment_avx2(const Tk_PhotoImageBlock &in, const Sample &row,
                                      const Tap *taps, int count, unsigned char *dst) {
  const DirectRows rows{in.pixelPtr + row.first * static_cast<std::ptrdiff_t>(in.pitch),
                        in.pixelPtr + row.second * static_cast<std::ptrdiff_t>(in.pitch)};
  mix_row(rows, row, taps, count, dst);
}

VEK_TARGET_AVX2 void widen_pixels_avx2(const unsigned char *src, int count, double *out) {
  for (int x = 0; x < count; ++x) {
    _mm256_storeu_pd(out + 4 * x, widen_pixel(src + 4 * x));
  }
}

VEK_TARGET_AVX2 void mix_widened_avx2(const double *top, const double *bottom, const Sample &row,
                                      const Tap *taps, int count, unsigned char *dst) {
  const WidenedRows rows{reinterpret_cast<const unsigned char *>(top),
                         reinterpret_cast<const unsigned char *>(bottom)};
  mix_row(rows, row, taps, count, dst);
}

namespace {

VEK_TARGET_AVX2 inline __m128i pixel_of(const unsigned char *pixel) {
  std::int32_t packed;
  std::memcpy(&packed, pixel, 4);
  return _mm_cvtsi32_si128(packed);
}

// The channels of a pixel's two samples in one row, as 16-bit pairs
// (first, second) channel by channel, for two result pixels: one a lane.
VEK_TARGET_AVX2 inline __m256i pairs_of(const unsigned char *row, const FixedTap &a,
                                        const FixedTap &b) {
  const __m128i first = _mm_unpacklo_epi8(pixel_of(row + a.left), pixel_of(row + a.right));
  const __m128i second = _mm_unpacklo_epi8(pixel_of(row + b.left), pixel_of(row + b.right));
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(first, second));
}

// One result pixel, the same sums one channel at a time.
inline void mix_fixed_one(const unsigned char *top, const unsigned char *bottom,
                          const FixedTap &tap, int cy, int ty, unsigned char *dst) {
  const int cx = tap.weights & 0xffff, tx = tap.weights >> 16;
  for (int k = 0; k < 4; ++k) {
    const int sum = top[tap.left + k] * (cx * cy) + top[tap.right + k] * (tx * cy) +
                    bottom[tap.left + k] * (cx * ty) + bottom[tap.right + k] * (tx * ty);
    dst[k] = static_cast<unsigned char>(sum >> (2 * fixed_bits));
  }
}

}  // namespace

VEK_TARGET_AVX2 void mix_fixed_avx2(const Tk_PhotoImageBlock &in, const Sample &row,
                                    const FixedTap *taps, int count, unsigned char *dst) {
  const unsigned char *top = in.pixelPtr + row.first * static_cast<std::ptrdiff_t>(in.pitch);
  const unsigned char *bottom = in.pixelPtr + row.second * static_cast<std::ptrdiff_t>(in.pitch);
  const int cy = fixed_comp(row), ty = fixed_frac(row);
  const __m256i upper = _mm256_set1_epi16(static_cast<short>(cy));
  const __m256i lower = _mm256_set1_epi16(static_cast<short>(ty));
  int x = 0;
  for (; x + 2 <= count; x += 2) {
    const FixedTap &a = taps[x], &b = taps[x + 1];
    // (cx, tx) of each pixel in its lane; times cy (ty) the weights of the
    // upper (lower) pair, at most 2^14 each, so 16 bits hold them.
    const __m256i horizontal = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_set1_epi32(a.weights)), _mm_set1_epi32(b.weights), 1);
    __m256i sum = _mm256_madd_epi16(pairs_of(top, a, b), _mm256_mullo_epi16(horizontal, upper));
    if (ty != 0) {
      sum = _mm256_add_epi32(
          sum, _mm256_madd_epi16(pairs_of(bottom, a, b), _mm256_mullo_epi16(horizontal, lower)));
    }
    sum = _mm256_srli_epi32(sum, 2 * fixed_bits);
    const __m128i words =
        _mm_packus_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 4 * x), _mm_packus_epi16(words, words));
  }
  if (x < count) {
    mix_fixed_one(top, bottom, taps[x], cy, ty, dst + 4 * x);
  }
}

}  // namespace bilinear

#endif

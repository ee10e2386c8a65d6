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
VEK_TARGET_AVX2 inline __m256d weights_of(const Sample &col, __m256d vertical) {
  const __m256d horizontal = _mm256_broadcast_pd(reinterpret_cast<const __m128d *>(&col.comp));
  return _mm256_mul_pd(horizontal, vertical);
}

// top-left term plus top-right term, plus bottom-left, plus bottom-right;
// `weights` holds the four weights in this order.
VEK_TARGET_AVX2 inline __m256d weighted_sum(__m256d top_left, __m256d top_right,
                                            __m256d bottom_left, __m256d bottom_right,
                                            const double *weights) {
  __m256d sum = _mm256_mul_pd(top_left, _mm256_broadcast_sd(weights));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(top_right, _mm256_broadcast_sd(weights + 1)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(bottom_left, _mm256_broadcast_sd(weights + 2)));
  return _mm256_add_pd(sum, _mm256_mul_pd(bottom_right, _mm256_broadcast_sd(weights + 3)));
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

struct DirectRows {
  const unsigned char *top;
  const unsigned char *bottom;

  VEK_TARGET_AVX2 __m256d operator()(const Sample &col, const double *weights) const {
    const std::ptrdiff_t left = 4 * std::ptrdiff_t{col.first};
    const std::ptrdiff_t right = 4 * std::ptrdiff_t{col.second};
    return weighted_sum(widen_pixel(top + left), widen_pixel(top + right),
                        widen_pixel(bottom + left), widen_pixel(bottom + right), weights);
  }
};

// A result row whose fraction is 0: the weights of the lower row are 0,
// so its terms are +0 and adding them leaves each sum as it is.
struct DirectTopRow {
  const unsigned char *top;

  VEK_TARGET_AVX2 __m256d operator()(const Sample &col, const double *weights) const {
    const __m256d left = widen_pixel(top + 4 * std::ptrdiff_t{col.first});
    const __m256d right = widen_pixel(top + 4 * std::ptrdiff_t{col.second});
    return _mm256_add_pd(_mm256_mul_pd(left, _mm256_broadcast_sd(weights)),
                         _mm256_mul_pd(right, _mm256_broadcast_sd(weights + 1)));
  }
};

struct WidenedTopRow {
  const double *top;
  int first_column;

  VEK_TARGET_AVX2 __m256d operator()(const Sample &col, const double *weights) const {
    const __m256d left = _mm256_loadu_pd(top + 4 * std::ptrdiff_t{col.first - first_column});
    const __m256d right = _mm256_loadu_pd(top + 4 * std::ptrdiff_t{col.second - first_column});
    return _mm256_add_pd(_mm256_mul_pd(left, _mm256_broadcast_sd(weights)),
                         _mm256_mul_pd(right, _mm256_broadcast_sd(weights + 1)));
  }
};

struct WidenedRows {
  const double *top;
  const double *bottom;
  int first_column;

  VEK_TARGET_AVX2 __m256d operator()(const Sample &col, const double *weights) const {
    const std::ptrdiff_t left = 4 * std::ptrdiff_t{col.first - first_column};
    const std::ptrdiff_t right = 4 * std::ptrdiff_t{col.second - first_column};
    return weighted_sum(_mm256_loadu_pd(top + left), _mm256_loadu_pd(top + right),
                        _mm256_loadu_pd(bottom + left), _mm256_loadu_pd(bottom + right), weights);
  }
};

// The weights of a piece of the row are formed first, four doubles a
// column, and then taken one by one as broadcast loads.
constexpr int piece = 64;

template <typename Rows>
VEK_TARGET_AVX2 inline void mix_row(const Rows &rows, const Sample &row, const Sample *cols,
                                    int count, unsigned char *dst) {
  const __m256d vertical = vertical_of(row);
  alignas(32) double weights[4 * piece];
  for (int x0 = 0; x0 < count; x0 += piece) {
    const int n = count - x0 < piece ? count - x0 : piece;
    for (int x = 0; x < n; ++x) {
      _mm256_store_pd(weights + 4 * x, weights_of(cols[x0 + x], vertical));
    }
    int x = 0;
    for (; x + 2 <= n; x += 2) {
      store_two(rows(cols[x0 + x], weights + 4 * x), rows(cols[x0 + x + 1], weights + 4 * x + 4),
                dst + 4 * (x0 + x));
    }
    if (x < n) {
      store_one(rows(cols[x0 + x], weights + 4 * x), dst + 4 * (x0 + x));
    }
  }
}

}  // namespace

VEK_TARGET_AVX2 void mix_segment_avx2(const Tk_PhotoImageBlock &in, const Sample &row,
                                      const Sample *cols, int count, unsigned char *dst) {
  const unsigned char *top = in.pixelPtr + row.first * static_cast<std::ptrdiff_t>(in.pitch);
  if (row.frac == 0.0) {
    mix_row(DirectTopRow{top}, row, cols, count, dst);
    return;
  }
  const DirectRows rows{top, in.pixelPtr + row.second * static_cast<std::ptrdiff_t>(in.pitch)};
  mix_row(rows, row, cols, count, dst);
}

VEK_TARGET_AVX2 void widen_pixels_avx2(const unsigned char *src, int count, double *out) {
  for (int x = 0; x < count; ++x) {
    _mm256_storeu_pd(out + 4 * x, widen_pixel(src + 4 * x));
  }
}

VEK_TARGET_AVX2 void mix_widened_avx2(const double *top, const double *bottom, int first_column,
                                      const Sample &row, const Sample *cols, int count,
                                      unsigned char *dst) {
  if (row.frac == 0.0) {
    mix_row(WidenedTopRow{top, first_column}, row, cols, count, dst);
    return;
  }
  mix_row(WidenedRows{top, bottom, first_column}, row, cols, count, dst);
}

}  // namespace bilinear

#endif

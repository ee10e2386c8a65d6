// The sampling of the bilinear resize, shared by its plain walk and its
// AVX2 rows (geometry/ only). The mix of single and double precision below
// decides the exact bytes; each step is its own statement with its own cast.
#pragma once

#include <tk.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "parallel/cpu_features.h"

// Single-precision steps must round to single, not to a wider register.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in float");

namespace bilinear {

// What one result column (or row) samples: the two source columns (rows), the
// fraction toward the second and its complement. Both are single values,
// kept widened to double, which is exact, as the weights need them.
struct Sample {
  int first;
  int second;
  double comp;
  double frac;
};
// The fast paths load (comp, frac) as one pair.
static_assert(offsetof(Sample, frac) == offsetof(Sample, comp) + sizeof(double),
              "comp and frac must be adjacent");

// Factor of source size over result size, formed in double, kept in single.
inline float ratio_of(int source, int result) {
  return static_cast<float>(static_cast<double>(source) / static_cast<double>(result));
}

// Shrinking by 3 or more samples columns (rows) that lie this far apart.
inline int spacing_of(float ratio) {
  if (ratio <= 1.0f) {
    return 1;
  }
  return static_cast<int>(static_cast<double>(ratio) + 1.0) / 2;
}

inline Sample sample_at(int index, float ratio, int spacing, int limit) {
  const double product = static_cast<double>(index) * static_cast<double>(ratio);
  const double pos = product - static_cast<double>(spacing) * 0.5;
  const float pos_single = static_cast<float>(pos);
  const int whole = static_cast<int>(pos_single);
  float frac = static_cast<float>(pos - static_cast<double>(whole));
  if (frac < 0.0f) {
    frac = -frac;
  }
  const float comp = 1.0f - frac;
  Sample sample{0, 0, comp, frac};
  if (pos_single >= 0.0f) {
    // On sides above 2^24 the single position can round up past the last
    // column; the sample stays inside the source.
    sample.first = whole < limit ? whole : limit - 1;
    // At the right and bottom borders the second sample falls back on the
    // first.
    sample.second = sample.first + spacing >= limit ? sample.first : sample.first + spacing;
  }
  return sample;
}

#ifdef VEK_CPU_CLONES
// A result column as the AVX2 rows take it: where its two source pixels lie
// in the rows read (byte offsets), and its complement and fraction.
struct Tap {
  std::int32_t left;
  std::int32_t right;
  double comp;
  double frac;
};
static_assert(offsetof(Tap, frac) == offsetof(Tap, comp) + sizeof(double),
              "comp and frac must be adjacent");

// The taps of `count` columns in rows that start at source column
// `first_column` and hold `column_bytes` bytes a column.
inline void taps_of(const Sample *cols, int count, int first_column, int column_bytes, Tap *taps) {
  for (int x = 0; x < count; ++x) {
    taps[x] = {(cols[x].first - first_column) * column_bytes,
               (cols[x].second - first_column) * column_bytes, cols[x].comp, cols[x].frac};
  }
}

// Tk's layout, one pixel's four channels to a register: the weights and the
// sums of the plain walk, lane by lane, in its order, so the same bytes.

// `count` result pixels of one row into `dst`, from the source rows of
// `row`, read straight from the block; taps from column 0, 4 bytes a column.
VEK_TARGET_AVX2 void mix_segment_avx2(const Tk_PhotoImageBlock &in, const Sample &row,
                                      const Tap *taps, int count, unsigned char *dst);

// Source pixels [0, count) of `src` (4 bytes each) as four doubles each.
VEK_TARGET_AVX2 void widen_pixels_avx2(const unsigned char *src, int count, double *out);

// As mix_segment_avx2, from two source rows widened by widen_pixels_avx2;
// taps from their first column, 32 bytes a column.
VEK_TARGET_AVX2 void mix_widened_avx2(const double *top, const double *bottom, const Sample &row,
                                      const Tap *taps, int count, unsigned char *dst);
#endif

}  // namespace bilinear

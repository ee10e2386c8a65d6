// The sampling of the bilinear resize, shared by its plain walk and its
// AVX2 rows (geometry/ only). The mix of single and double precision below
// decides the exact bytes; each step is its own statement with its own cast.
#pragma once

#include <tk.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "base/cpu_features.h"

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

// Where every fraction of both sides is a whole number of 128ths (scales
// by powers of two, mostly), every weight is a whole number of 2^-14, and
// every product and sum of the double walk is exact: its truncated sum is
// then the integer sum of byte × weight × 2^14, shifted down by 14. The
// AVX2 rows take that integer form for such resizes; same bytes.
constexpr int fixed_bits = 7;
constexpr double fixed_one = 1 << fixed_bits;

inline bool is_fixed(const Sample &sample) {
  const double scaled = sample.frac * fixed_one;
  return scaled == static_cast<double>(static_cast<int>(scaled));
}

// The complement and the fraction as whole 128ths.
inline int fixed_comp(const Sample &sample) {
  return static_cast<int>(sample.comp * fixed_one);
}
inline int fixed_frac(const Sample &sample) {
  return static_cast<int>(sample.frac * fixed_one);
}

// A result column of the integer form: its two source pixels' byte offsets
// in a row of the block, and its complement (low 16 bits) and fraction
// (high 16 bits) in 128ths.
struct FixedTap {
  std::int32_t left;
  std::int32_t right;
  std::int32_t weights;
};

inline void fixed_taps_of(const Sample *cols, int count, FixedTap *taps) {
  for (int x = 0; x < count; ++x) {
    taps[x] = {cols[x].first * 4, cols[x].second * 4,
               static_cast<std::int32_t>(static_cast<unsigned>(fixed_comp(cols[x])) |
                                         static_cast<unsigned>(fixed_frac(cols[x])) << 16)};
  }
}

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

#if defined(VEK_HAVE_SSE2)
// `count` result pixels of one row of Tk's layout into `dst`, from the
// source rows of `row` and the samples of their columns, two channels to a
// register: the weights and sums of the plain walk, so the same bytes.
void mix_segment_sse2(const Tk_PhotoImageBlock &in, const Sample &row, const Sample *cols,
                      int count, unsigned char *dst);
#endif

#ifdef VEK_CPU_CLONES
// `count` result pixels of one row into `dst` in the integer form, from
// the source rows of `row` (itself in whole 128ths), read from the block.
VEK_TARGET_AVX2 void mix_fixed_avx2(const Tk_PhotoImageBlock &in, const Sample &row,
                                    const FixedTap *taps, int count, unsigned char *dst);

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

// The walk in AVX2, taken where the processor has it: the band walk built
// for it, and its row kernels: the general walk, channel rounding, and
// screening with the exact walk of the pixels that screening leaves
// undecided.
#include "filters/walk.h"
#include "filters/walk_band.h"

#ifdef VEK_CPU_CLONES

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace walk {
namespace {

VEK_TARGET_AVX2 VEK_INLINE __m256d round_to_single(__m256d sum) {
  return _mm256_cvtps_pd(_mm256_cvtpd_ps(sum));
}

// For each 8-bit mask, the positions of its set bits, one a byte, in order,
// and their count.
constexpr std::array<std::uint64_t, 256> make_open_lanes() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    std::uint64_t positions = 0;
    int n = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((mask >> lane) & 1u) {
        positions |= std::uint64_t{lane} << (8 * n++);
      }
    }
    table[mask] = positions;
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> open_lanes = make_open_lanes();

constexpr std::array<std::uint8_t, 256> make_open_counts() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    for (unsigned bits = mask; bits != 0; bits &= bits - 1) ++table[mask];
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> open_counts = make_open_counts();

// Screening of one channel's row in eight single lanes: writes the screened
// values (quotients, with a divisor) and lists the columns it cannot decide;
// returns their count.
VEK_TARGET_AVX2 int screen_row(const float *const *rows, const Neighbourhood &filter,
                               const Screening &screen, int width, float *values,
                               std::uint8_t *open_masks, int *undecided) {
  __m256 w[9];
  for (int k = 0; k < 9; ++k) w[k] = _mm256_set1_ps(filter.weights[k]);
  const __m256 reciprocal = _mm256_set1_ps(filter.divide ? 1.0f / filter.divisor : 1.0f);
  const __m256 margin = _mm256_set1_ps(screen.margin);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 low_end = _mm256_set1_ps(1.0f - screen.margin);
  const __m256 high_end = _mm256_set1_ps(255.0f + screen.margin);
  const __m256 upper_fraction = _mm256_set1_ps(1.0f - screen.margin);
  for (int x = 0; x < width; x += 8) {
    __m256 sum = _mm256_mul_ps(_mm256_loadu_ps(rows[0] + x), w[0]);
#pragma GCC unroll 8
    for (int k = 1; k < 9; ++k) {
      const int column = k / 3;
      const int row = k % 3;
      const __m256 level = _mm256_loadu_ps(rows[row] + x + column);
      sum = _mm256_add_ps(sum, _mm256_mul_ps(level, w[3 * row + column]));
    }
    const __m256 value = filter.divide ? _mm256_mul_ps(sum, reciprocal) : sum;
    _mm256_storeu_ps(values + x, value);
    // Decided: below 1 (byte 0), from 255 on (byte 255), or with the
    // fraction of value + 1/2 clear of both ends.
    const __m256 lifted = _mm256_add_ps(value, half);
    const __m256 fraction = _mm256_sub_ps(lifted, _mm256_floor_ps(lifted));
    const __m256 decided =
        _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(lifted, low_end, _CMP_LT_OQ),
                                  _mm256_cmp_ps(lifted, high_end, _CMP_GE_OQ)),
                     _mm256_and_ps(_mm256_cmp_ps(fraction, margin, _CMP_GT_OQ),
                                   _mm256_cmp_ps(fraction, upper_fraction, _CMP_LT_OQ)));
    unsigned open = ~static_cast<unsigned>(_mm256_movemask_ps(decided)) & 0xFFu;
    if (width - x < 8) {
      open &= (1u << (width - x)) - 1u;
    }
    open_masks[x / 8] = static_cast<std::uint8_t>(open);
  }
  // The list in a pass of its own: an address that waits for the masks
  // above would hold every load of the next columns back.
  int count = 0;
  const __m256i eight = _mm256_set1_epi32(8);
  __m256i base = _mm256_setzero_si256();
  for (int group = 0; group * 8 < width; ++group) {
    const unsigned open = open_masks[group];
    const __m128i lanes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&open_lanes[open]));
    const __m256i columns = _mm256_add_epi32(_mm256_cvtepu8_epi32(lanes), base);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(undecided + count), columns);
    count += open_counts[open];
    base = _mm256_add_epi32(base, eight);
  }
  return count;
}

// The walk itself for the listed columns of one channel's row, eight at a
// time in two independent chains: each lane takes its column's nine levels
// (a 4 × 4 transpose per row), then the same roundings as the general walk.
// Past the end of the list the last column is repeated.
VEK_TARGET_AVX2 void walk_columns(const float *const *rows, const Neighbourhood &filter,
                                  const int *columns, int count, std::uint8_t *out) {
  constexpr int chains = 2;
  __m256d w[9];
  for (int k = 0; k < 9; ++k) w[k] = _mm256_set1_pd(static_cast<double>(filter.weights[k]));
  const __m128 divisor = _mm_set1_ps(filter.divisor);
  for (int first = 0; first < count; first += 4 * chains) {
    int x[4 * chains];
    for (int l = 0; l < 4 * chains; ++l) x[l] = columns[std::min(first + l, count - 1)];
    __m256d levels[chains][3][3];  // [chain][row][column], a lane a column
#pragma GCC unroll 2
    for (int h = 0; h < chains; ++h) {
#pragma GCC unroll 3
      for (int row = 0; row < 3; ++row) {
        __m128 c0 = _mm_loadu_ps(rows[row] + x[4 * h]);
        __m128 c1 = _mm_loadu_ps(rows[row] + x[4 * h + 1]);
        __m128 c2 = _mm_loadu_ps(rows[row] + x[4 * h + 2]);
        __m128 c3 = _mm_loadu_ps(rows[row] + x[4 * h + 3]);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        levels[h][row][0] = _mm256_cvtps_pd(c0);
        levels[h][row][1] = _mm256_cvtps_pd(c1);
        levels[h][row][2] = _mm256_cvtps_pd(c2);
      }
    }
    __m256d sum[chains];
#pragma GCC unroll 2
    for (int h = 0; h < chains; ++h) sum[h] = round_to_single(_mm256_mul_pd(levels[h][0][0], w[0]));
#pragma GCC unroll 7
    for (int k = 1; k < 8; ++k) {
      const int column = k / 3;
      const int row = k % 3;
#pragma GCC unroll 2
      for (int h = 0; h < chains; ++h) {
        const __m256d product = _mm256_mul_pd(levels[h][row][column], w[3 * row + column]);
        sum[h] = round_to_single(_mm256_add_pd(sum[h], product));
      }
    }
    alignas(16) float values[4 * chains];
#pragma GCC unroll 2
    for (int h = 0; h < chains; ++h) {
      const __m256d last = _mm256_mul_pd(levels[h][2][2], w[8]);
      __m128 value = _mm256_cvtpd_ps(_mm256_add_pd(sum[h], last));
      if (filter.divide) {
        value = _mm_div_ps(value, divisor);
      }
      _mm_store_ps(values + 4 * h, value);
    }
    for (int l = 0; l < 4 * chains; ++l) out[x[l]] = channel_round(values[l]);
  }
}

}  // namespace

// The general walk in AVX2: lanes of four doubles, each lane a pixel, and
// four vectors of every channel at once, since each sum is a chain of nine
// dependent roundings.
template <int channels>
VEK_TARGET_AVX2 void general_rows_avx2(const double *const (*rows)[3],
                                       const std::array<float, 9> &weights, int width,
                                       float *const *sums) {
  constexpr int vectors = 4;
  __m256d w[9];
  for (int k = 0; k < 9; ++k) w[k] = _mm256_set1_pd(static_cast<double>(weights[k]));
  for (int x = 0; x < width; x += 4 * vectors) {
    __m256d s[channels][vectors];
#pragma GCC unroll 3
    for (int c = 0; c < channels; ++c) {
#pragma GCC unroll 4
      for (int u = 0; u < vectors; ++u) {
        const __m256d level = _mm256_loadu_pd(rows[c][0] + x + 4 * u);
        s[c][u] = round_to_single(_mm256_mul_pd(level, w[0]));
      }
    }
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
#pragma GCC unroll 3
      for (int i = 0; i < 3; ++i) {
        if ((i == 0 && j == 0) || (i == 2 && j == 2)) continue;
#pragma GCC unroll 3
        for (int c = 0; c < channels; ++c) {
#pragma GCC unroll 4
          for (int u = 0; u < vectors; ++u) {
            const __m256d level = _mm256_loadu_pd(rows[c][i] + x + 4 * u + j);
            s[c][u] = round_to_single(_mm256_add_pd(s[c][u], _mm256_mul_pd(level, w[3 * i + j])));
          }
        }
      }
    }
    // The ninth sample, rounded to single once, as it is stored.
#pragma GCC unroll 3
    for (int c = 0; c < channels; ++c) {
#pragma GCC unroll 4
      for (int u = 0; u < vectors; ++u) {
        const __m256d level = _mm256_loadu_pd(rows[c][2] + x + 4 * u + 2);
        const __m256d sum = _mm256_add_pd(s[c][u], _mm256_mul_pd(level, w[8]));
        _mm_storeu_ps(sums[c] + x + 4 * u, _mm256_cvtpd_ps(sum));
      }
    }
  }
}

template void general_rows_avx2<1>(const double *const (*)[3], const std::array<float, 9> &, int,
                                   float *const *);
template void general_rows_avx2<3>(const double *const (*)[3], const std::array<float, 9> &, int,
                                   float *const *);

// channel_round over a row in eight lanes; see round_row for the method.
VEK_TARGET_AVX2 void round_row_avx2(const float *sums, int width, std::uint8_t *out) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(255.0f);
  const __m256 twice_top = _mm256_set1_ps(510.0f);
  // The packs work within 128-bit halves; this puts the groups of four
  // bytes back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i levels[4];
    for (int k = 0; k < 4; ++k) {
      const __m256 v = _mm256_loadu_ps(sums + x + 8 * k);
      const __m256 level = _mm256_min_ps(_mm256_max_ps(v, zero), top);
      const __m256 twice = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(v, v), zero), twice_top);
      levels[k] = _mm256_sub_epi32(_mm256_cvttps_epi32(twice), _mm256_cvttps_epi32(level));
    }
    const __m256i low = _mm256_packs_epi32(levels[0], levels[1]);
    const __m256i high = _mm256_packs_epi32(levels[2], levels[3]);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), bytes);
  }
  for (; x < width; ++x) out[x] = channel_round(sums[x]);
}

// One output row of every channel by screening, then the undecided pixels
// by the walk itself.
VEK_TARGET_AVX2 void screened_rows(const float *const (*rows)[3], const Neighbourhood &filter,
                                   const Screening &screen, int width, int channels,
                                   const Workspace &ws) {
  for (int c = 0; c < channels; ++c) {
    const int open =
        screen_row(rows[c], filter, screen, width, ws.sums[c], ws.open_masks, ws.undecided);
    round_row_avx2(ws.sums[c], width, ws.results[c]);
    walk_columns(rows[c], filter, ws.undecided, open, ws.results[c]);
  }
}

std::optional<Screening> screening_plan(const Neighbourhood &filter) {
  if (filter.edge_map) {
    return std::nullopt;
  }
  double total = 0.0;
  for (const float w : filter.weights) {
    if (!std::isfinite(w)) {
      return std::nullopt;
    }
    total += std::fabs(static_cast<double>(w));
  }
  const double reach = 255.0 * total * (1.0 + 0x1p-20);
  // Far from overflow and from the smallest singles, whose absolute
  // rounding is the 2^-140 below.
  if (!(reach <= 0x1p100)) {
    return std::nullopt;
  }
  double margin = 0x1p-19 * reach + 0x1p-140;  // 32 × 2^-24 × R
  if (filter.divide) {
    const double d = std::fabs(static_cast<double>(filter.divisor));
    // 1 / d must be a normal single, and so must every quotient's scale.
    if (!(d >= 0x1p-100 && d <= 0x1p100) || reach / d > 0x1p100) {
      return std::nullopt;
    }
    // The screened quotient is a product with the rounded reciprocal: three
    // roundings of at most 2^-24 each, and the walk's own quotient one.
    margin = margin / d + 0x1p-21 * (reach / d) + 0x1p-140;
  }
  // v + 1/2 is formed in single, to within 2^-17 below 256.
  margin = margin * (1.0 + 0x1p-10) + 0x1p-16;
  if (!(margin < 0.25)) {
    return std::nullopt;
  }
  Screening screen;
  screen.margin = std::nextafter(static_cast<float>(margin), 1.0f);
  return screen;
}

// The band walk itself compiled for AVX2, with its AVX2 row kernels;
// plan_walk takes it where the processor has it.
VEK_TARGET_AVX2 void walk_avx2(const Tk_PhotoImageBlock &in, std::uint8_t *out,
                               const Neighbourhood &filter, const WalkPlan &plan,
                               const Workspace &ws, int begin, int end) {
  walk_policy<true>(
      in, out, filter, plan, ws,
      GeneralKernels{general_rows_avx2<3>, general_rows_avx2<1>, round_row_avx2, screened_rows},
      begin, end);
}

}  // namespace walk

#endif

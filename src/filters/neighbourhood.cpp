// The neighbourhood walk in two forms that give the same bytes: the general
// walk, in double rounded to single after every sample, and integer sums for
// kernels whose every partial sum is exact in single precision. Each source
// row is read once into a ring of three rows padded by its border pixels, so
// that no sample needs clamping; lanes of the vector loops are pixels.
#include "filters/neighbourhood.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "photo/photo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// VEK_NO_AVX2_CLONE builds the baseline alone (a test of it on any machine).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(VEK_NO_AVX2_CLONE)
#include <immintrin.h>
#define VEK_AVX2_CLONE 1
#endif

#if defined(__GNUC__)
#define VEK_INLINE inline __attribute__((always_inline))
#else
#define VEK_INLINE inline
#endif

namespace {

constexpr int ring_rows = 3;
constexpr int max_channels = 3;
// Integer sums stay within 16 bits: 255 × (sum of |tap|) <= 32640.
constexpr int max_tap_total = 128;
constexpr int max_sum = 255 * max_tap_total;

// Entries of one padded row: the border pixel on either side, then spare
// entries so that vector loops may run whole vectors (up to 16 pixels) past
// the last pixel. A multiple of 64 keeps every array 64-byte aligned.
std::int64_t row_length(int width) {
  return (std::int64_t{width} + 2 + 16 + 63) / 64 * 64;
}

// Bytes per row entry: int16 and double ring rows, float sums, byte results.
constexpr std::int64_t bytes_per_entry =
    ring_rows * max_channels * (sizeof(std::int16_t) + sizeof(double)) +
    max_channels * (sizeof(float) + sizeof(std::uint8_t));
constexpr std::int64_t scratch_alignment = 64;

struct Workspace {
  // [ring slot][channel]; entry 0 holds column -1, entry width + 1 column
  // width, both repeating the border pixel.
  std::int16_t *levels16[ring_rows][max_channels];
  double *levels[ring_rows][max_channels];
  float *sums[max_channels];
  std::uint8_t *results[max_channels];
};

Workspace carve_workspace(std::uint8_t *scratch, int width) {
  const auto length = static_cast<std::size_t>(row_length(width));
  auto address = reinterpret_cast<std::uintptr_t>(scratch);
  address = (address + scratch_alignment - 1) / scratch_alignment * scratch_alignment;
  auto *next = reinterpret_cast<std::uint8_t *>(address);
  auto take = [&](std::size_t bytes) {
    std::uint8_t *start = next;
    next += bytes;
    return start;
  };
  Workspace ws{};
  for (int slot = 0; slot < ring_rows; ++slot) {
    for (int c = 0; c < max_channels; ++c) {
      ws.levels16[slot][c] = reinterpret_cast<std::int16_t *>(take(length * sizeof(std::int16_t)));
      ws.levels[slot][c] = reinterpret_cast<double *>(take(length * sizeof(double)));
    }
  }
  for (int c = 0; c < max_channels; ++c) {
    ws.sums[c] = reinterpret_cast<float *>(take(length * sizeof(float)));
    ws.results[c] = take(length);
  }
  // The spare entries are read by whole vectors, never used.
  std::memset(scratch, 0, static_cast<std::size_t>(next - scratch));
  return ws;
}

// Integer form of a kernel: sum = taps · levels exactly, and the finished
// byte either (sum + bias) >> shift clamped to 0..255, or 255 inside
// [lo, hi] and 0 outside.
struct IntegerPlan {
  std::array<std::int16_t, 9> taps{};
  bool band = false;
  std::int16_t bias = 0;
  int shift = 0;
  std::int16_t lo = 0;
  std::int16_t hi = 0;
};

// The least k with every weight × 2^k an integer; nothing for a weight that
// is not finite.
std::optional<int> integer_scale(const std::array<float, 9> &weights) {
  int scale = INT_MIN;
  for (const float w : weights) {
    if (!std::isfinite(w)) {
      return std::nullopt;
    }
    if (w == 0.0f) {
      continue;
    }
    int exponent = 0;
    const double fraction = std::frexp(static_cast<double>(w), &exponent);
    // A single has 24 significant bits: fraction × 2^24 is an integer.
    auto mantissa = static_cast<std::int64_t>(std::ldexp(std::fabs(fraction), 24));
    int trailing = 0;
    while ((mantissa & 1) == 0) {
      mantissa >>= 1;
      ++trailing;
    }
    scale = std::max(scale, 24 - exponent - trailing);
  }
  return scale == INT_MIN ? 0 : scale;
}

// The integer plan for sums of `taps` · levels, each standing for the
// single (sum × unit × 2^-scale), when the filter's finishing step over
// every reachable sum has one of the two integer forms.
std::optional<IntegerPlan> fit_finishing(const Neighbourhood &filter,
                                         const std::array<int, 9> &taps, int unit, int scale) {
  IntegerPlan plan;
  int low = 0;
  int high = 0;
  for (std::size_t i = 0; i < taps.size(); ++i) {
    plan.taps[i] = static_cast<std::int16_t>(taps[i]);
    (taps[i] < 0 ? low : high) += 255 * taps[i];
  }

  // The byte of every reachable sum, finished exactly as the general walk
  // finishes the same (exact) single.
  static_assert(2 * max_sum + 1 <= 65536, "finished bytes fit the table");
  std::uint8_t finished[2 * max_sum + 1];
  const int count = high - low + 1;
  for (int i = 0; i < count; ++i) {
    const double sum = std::ldexp(static_cast<double>(low + i) * unit, -scale);
    finished[i] = finish_sum(filter, to_single(sum));
  }
  const auto at = [&](int sum) { return static_cast<int>(finished[sum - low]); };

  // Black and white with one white band (edge maps), or none.
  bool band = true;
  int white_lo = 1;
  int white_hi = 0;
  for (int sum = low; sum <= high && band; ++sum) {
    if (at(sum) == 255) {
      if (white_lo > white_hi) {
        white_lo = white_hi = sum;
      } else if (white_hi == sum - 1) {
        white_hi = sum;
      } else {
        band = false;
      }
    } else if (at(sum) != 0) {
      band = false;
    }
  }
  if (band) {
    plan.band = true;
    plan.lo = static_cast<std::int16_t>(white_lo);
    plan.hi = static_cast<std::int16_t>(white_hi);
    return plan;
  }

  // Rounding by a power of two: steps of 1 every 2^shift sums.
  int bias = 0;
  int shift = 0;
  if (count == 1) {
    bias = at(low) - low;
  } else {
    int first = INT_MIN;
    int second = INT_MIN;
    for (int sum = low + 1; sum <= high && second == INT_MIN; ++sum) {
      if (at(sum) != at(sum - 1)) {
        (first == INT_MIN ? first : second) = sum;
      }
    }
    if (second == INT_MIN) {
      return std::nullopt;
    }
    const int step = second - first;
    while ((1 << shift) < step) {
      ++shift;
    }
    if ((1 << shift) != step) {
      return std::nullopt;
    }
    bias = at(first) * step - first;
  }
  if (low + bias < INT16_MIN || high + bias > INT16_MAX) {
    return std::nullopt;
  }
  for (int sum = low; sum <= high; ++sum) {
    const int level = std::clamp((sum + bias) >> shift, 0, 255);
    if (level != at(sum)) {
      return std::nullopt;
    }
  }
  plan.bias = static_cast<std::int16_t>(bias);
  plan.shift = shift;
  return plan;
}

std::optional<IntegerPlan> integer_plan(const Neighbourhood &filter) {
  const auto scale = integer_scale(filter.weights);
  // Far above 2^100 the sums would leave the range of singles.
  if (!scale || *scale < -100) {
    return std::nullopt;
  }
  std::array<int, 9> taps{};
  int total = 0;
  int divisor = 0;
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const double tap = std::ldexp(static_cast<double>(filter.weights[i]), *scale);
    if (std::fabs(tap) > max_tap_total) {
      return std::nullopt;
    }
    taps[i] = static_cast<int>(tap);
    total += std::abs(taps[i]);
    divisor = std::gcd(divisor, taps[i]);
  }
  // Every partial sum is (integer of at most 32640) × 2^-scale: exact in
  // single and in double, in any order.
  if (total > max_tap_total) {
    return std::nullopt;
  }
  const int common = std::max(divisor, 1);
  // A finishing step that falls as the sum grows (negative weights with a
  // negative divisor) rises in the negated sum.
  for (const int sign : {1, -1}) {
    std::array<int, 9> reduced{};
    for (std::size_t i = 0; i < taps.size(); ++i) reduced[i] = sign * taps[i] / common;
    auto plan = fit_finishing(filter, reduced, sign * common, *scale);
    if (plan) {
      return plan;
    }
  }
  return std::nullopt;
}

// One source row into a ring slot, channel by channel, padded by the border
// pixel on either side.
template <typename Level>
VEK_INLINE void load_row(const Tk_PhotoImageBlock &in, int row, int channels,
                         Level *const *levels) {
  const int width = in.width;
  const std::uint8_t *src = in.pixelPtr + static_cast<std::ptrdiff_t>(row) * in.pitch;
  if (is_rgba_block(in) && channels == 3) {
    Level *red = levels[0] + 1;
    Level *green = levels[1] + 1;
    Level *blue = levels[2] + 1;
    for (int x = 0; x < width; ++x) {
      red[x] = static_cast<Level>(src[4 * x]);
      green[x] = static_cast<Level>(src[4 * x + 1]);
      blue[x] = static_cast<Level>(src[4 * x + 2]);
    }
  } else if (is_rgba_block(in)) {
    Level *red = levels[0] + 1;
    for (int x = 0; x < width; ++x) {
      red[x] = static_cast<Level>(src[4 * x]);
    }
  } else {
    const int step = in.pixelSize;
    for (int c = 0; c < channels; ++c) {
      const std::uint8_t *byte = src + in.offset[c];
      Level *level = levels[c] + 1;
      for (int x = 0; x < width; ++x) {
        level[x] = static_cast<Level>(byte[static_cast<std::ptrdiff_t>(x) * step]);
      }
    }
  }
  for (int c = 0; c < channels; ++c) {
    levels[c][0] = levels[c][1];
    levels[c][width + 1] = levels[c][width];
  }
}

// Integer sums of one channel with the finishing step. Entry x of a row is
// column x - 1, so column x's neighbourhood is entries x, x + 1, x + 2.
template <bool band>
VEK_INLINE void integer_row(const std::int16_t *above, const std::int16_t *own,
                            const std::int16_t *below, const IntegerPlan &plan, int width,
                            std::uint8_t *out) {
  const auto &t = plan.taps;
  const std::int16_t t00 = t[0], t01 = t[1], t02 = t[2];
  const std::int16_t t10 = t[3], t11 = t[4], t12 = t[5];
  const std::int16_t t20 = t[6], t21 = t[7], t22 = t[8];
  const std::int16_t bias = plan.bias, lo = plan.lo, hi = plan.hi;
  const int shift = plan.shift;
  for (int x = 0; x < width; ++x) {
    const auto sum = static_cast<std::int16_t>(
        t00 * above[x] + t10 * own[x] + t20 * below[x] + t01 * above[x + 1] + t11 * own[x + 1] +
        t21 * below[x + 1] + t02 * above[x + 2] + t12 * own[x + 2] + t22 * below[x + 2]);
    if constexpr (band) {
      out[x] = sum >= lo && sum <= hi ? 255 : 0;
    } else {
      const int level = static_cast<std::int16_t>(sum + bias) >> shift;
      out[x] = static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
    }
  }
}

// The general walk for `channels` channels at once (independent sums, which
// keeps more of them in flight): left column top to bottom, then the middle
// and the right one, each product and addition in double, each running sum
// stored as a single.
using GeneralRows = void (*)(const double *const (*rows)[3], const std::array<float, 9> &weights,
                             int width, float *const *sums);

template <int channels>
void general_rows(const double *const (*rows)[3], const std::array<float, 9> &weights, int width,
                  float *const *sums) {
  const double w00 = weights[0], w01 = weights[1], w02 = weights[2];
  const double w10 = weights[3], w11 = weights[4], w12 = weights[5];
  const double w20 = weights[6], w21 = weights[7], w22 = weights[8];
  const double *above[channels];
  const double *own[channels];
  const double *below[channels];
  for (int c = 0; c < channels; ++c) {
    above[c] = rows[c][0];
    own[c] = rows[c][1];
    below[c] = rows[c][2];
  }
  for (int x = 0; x < width; ++x) {
    float s[channels];
    // The sum starts at 0, and 0 + p is p but for the sign of a zero,
    // which no later step can tell apart.
    for (int c = 0; c < channels; ++c) s[c] = to_single(above[c][x] * w00);
    for (int c = 0; c < channels; ++c) s[c] = to_single(s[c] + own[c][x] * w10);
    for (int c = 0; c < channels; ++c) s[c] = to_single(s[c] + below[c][x] * w20);
    for (int c = 0; c < channels; ++c) s[c] = to_single(s[c] + above[c][x + 1] * w01);
    for (int c = 0; c < channels; ++c) s[c] = to_single(s[c] + own[c][x + 1] * w11);
    for (int c = 0; c < channels; ++c) s[c] = to_single(s[c] + below[c][x + 1] * w21);
    for (int c = 0; c < channels; ++c) s[c] = to_single(s[c] + above[c][x + 2] * w02);
    for (int c = 0; c < channels; ++c) s[c] = to_single(s[c] + own[c][x + 2] * w12);
    for (int c = 0; c < channels; ++c) s[c] = to_single(s[c] + below[c][x + 2] * w22);
    for (int c = 0; c < channels; ++c) sums[c][x] = s[c];
  }
}

#ifdef VEK_AVX2_CLONE
__attribute__((target("avx2"))) VEK_INLINE __m256d round_to_single(__m256d sum) {
  return _mm256_cvtps_pd(_mm256_cvtpd_ps(sum));
}

// The general walk in AVX2: lanes of four doubles, each lane a pixel, and
// four vectors of every channel at once, since each sum is a chain of nine
// dependent roundings.
template <int channels>
__attribute__((target("avx2"))) void general_rows_avx2(const double *const (*rows)[3],
                                                       const std::array<float, 9> &weights,
                                                       int width, float *const *sums) {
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
        if (i == 0 && j == 0) continue;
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
#pragma GCC unroll 3
    for (int c = 0; c < channels; ++c) {
#pragma GCC unroll 4
      for (int u = 0; u < vectors; ++u)
        _mm_storeu_ps(sums[c] + x + 4 * u, _mm256_cvtpd_ps(s[c][u]));
    }
  }
}
#endif

// channel_round over a row. The compiler's own vectors for it spend more
// than the whole walk on masks and blends, so SSE2 (every x86-64) does it:
// its max and min return the second operand for a value that is not a
// number, which is the rule's 0. floor(2v) - floor(v) is v + 1/2 truncated.
void round_row(const float *sums, int width, std::uint8_t *out) {
  int x = 0;
#if defined(__SSE2__)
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
#endif
  for (; x < width; ++x) out[x] = channel_round(sums[x]);
}

#ifdef VEK_AVX2_CLONE
// The same in eight lanes.
__attribute__((target("avx2"))) void round_row_avx2(const float *sums, int width,
                                                    std::uint8_t *out) {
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
#endif

using RoundRow = void (*)(const float *sums, int width, std::uint8_t *out);

// The divisor step in place, then the byte of each sum.
VEK_INLINE void finish_row(const Neighbourhood &filter, float *sums, int width, std::uint8_t *out,
                           RoundRow round) {
  const float d = filter.divisor;
  if (filter.divide && d == 0.0f) {
    for (int x = 0; x < width; ++x) sums[x] = sums[x] + 128.0f;
  } else if (filter.divide) {
    for (int x = 0; x < width; ++x) sums[x] = sums[x] / d;
  }
  if (filter.edge_map) {
    const double t = filter.threshold;
    for (int x = 0; x < width; ++x) out[x] = edge_level(sums[x], t);
  } else {
    round(sums, width, out);
  }
}

// Writes one output row: the source row with red, green and blue replaced
// (an edge map writes its one result to all three).
VEK_INLINE void store_row(const Tk_PhotoImageBlock &in, int row, int channels,
                          const std::uint8_t *const *results, std::uint8_t *out) {
  const int width = in.width;
  const std::uint8_t *src = in.pixelPtr + static_cast<std::ptrdiff_t>(row) * in.pitch;
  std::uint8_t *dst = out + static_cast<std::ptrdiff_t>(row) * in.pitch;
  const std::uint8_t *red = results[0];
  const std::uint8_t *green = results[channels == 3 ? 1 : 0];
  const std::uint8_t *blue = results[channels == 3 ? 2 : 0];
  if (is_rgba_block(in) && in.pitch == 4 * width) {
    // Whole pixels: the copy of alpha is made here, not in a pass before.
    for (int x = 0; x < width; ++x) {
      dst[4 * x] = red[x];
      dst[4 * x + 1] = green[x];
      dst[4 * x + 2] = blue[x];
      dst[4 * x + 3] = src[4 * x + 3];
    }
    return;
  }
  for (int x = 0; x < width; ++x) {
    std::uint8_t *pixel = dst + static_cast<std::ptrdiff_t>(x) * in.pixelSize;
    pixel[in.offset[0]] = red[x];
    pixel[in.offset[1]] = green[x];
    pixel[in.offset[2]] = blue[x];
  }
}

// The general walk of one row for three channels and for one, and the
// channel rounding of a row.
struct GeneralKernels {
  GeneralRows three;
  GeneralRows one;
  RoundRow round;
};

VEK_INLINE void walk(const Tk_PhotoImageBlock &in, std::uint8_t *out, const Neighbourhood &filter,
                     const IntegerPlan *plan, const Workspace &ws, const GeneralKernels &general) {
  const int channels = filter.edge_map ? 1 : 3;
  const int width = in.width;
  const int height = in.height;
  int slot_row[ring_rows] = {-1, -1, -1};
  for (int y = 0; y < height; ++y) {
    const int rows[3] = {std::max(y - 1, 0), y, std::min(y + 1, height - 1)};
    int slots[3];
    for (int i = 0; i < 3; ++i) {
      const int slot = rows[i] % ring_rows;
      slots[i] = slot;
      if (slot_row[slot] != rows[i]) {
        if (plan != nullptr) {
          load_row(in, rows[i], channels, ws.levels16[slot]);
        } else {
          load_row(in, rows[i], channels, ws.levels[slot]);
        }
        slot_row[slot] = rows[i];
      }
    }
    if (plan != nullptr) {
      for (int c = 0; c < channels; ++c) {
        const std::int16_t *above = ws.levels16[slots[0]][c];
        const std::int16_t *own = ws.levels16[slots[1]][c];
        const std::int16_t *below = ws.levels16[slots[2]][c];
        if (plan->band) {
          integer_row<true>(above, own, below, *plan, width, ws.results[c]);
        } else {
          integer_row<false>(above, own, below, *plan, width, ws.results[c]);
        }
      }
    } else {
      const double *row_set[max_channels][3];
      for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < 3; ++i) row_set[c][i] = ws.levels[slots[i]][c];
      }
      (channels == 3 ? general.three : general.one)(row_set, filter.weights, width, ws.sums);
      for (int c = 0; c < channels; ++c) {
        finish_row(filter, ws.sums[c], width, ws.results[c], general.round);
      }
    }
    store_row(in, y, channels, ws.results, out);
  }
}

void walk_baseline(const Tk_PhotoImageBlock &in, std::uint8_t *out, const Neighbourhood &filter,
                   const IntegerPlan *plan, const Workspace &ws) {
  walk(in, out, filter, plan, ws, GeneralKernels{general_rows<3>, general_rows<1>, round_row});
}

#ifdef VEK_AVX2_CLONE
// The same code compiled for AVX2, taken where the processor has it.
__attribute__((target("avx2"))) void walk_avx2(const Tk_PhotoImageBlock &in, std::uint8_t *out,
                                               const Neighbourhood &filter, const IntegerPlan *plan,
                                               const Workspace &ws) {
  walk(in, out, filter, plan, ws,
       GeneralKernels{general_rows_avx2<3>, general_rows_avx2<1>, round_row_avx2});
}

bool has_avx2() {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
}
#endif

}  // namespace

bool integer_path_applies(const Neighbourhood &filter) {
  return integer_plan(filter).has_value();
}

std::optional<int> neighbourhood_scratch_bytes(int width) {
  if (width < 0) {
    return std::nullopt;
  }
  const std::int64_t bytes = row_length(width) * bytes_per_entry + scratch_alignment;
  if (bytes > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(bytes);
}

void filter_block(const Tk_PhotoImageBlock &in, std::uint8_t *out, const Neighbourhood &filter,
                  SumPath path, std::uint8_t *scratch) {
  if (in.width <= 0 || in.height <= 0) {
    return;
  }
  if (!(is_rgba_block(in) && in.pitch == 4 * in.width)) {
    // Bytes the filter does not write keep their source values.
    std::memcpy(out, in.pixelPtr, static_cast<std::size_t>(in.pitch) * in.height);
  }
  const Workspace ws = carve_workspace(scratch, in.width);
  const std::optional<IntegerPlan> plan =
      path == SumPath::fastest ? integer_plan(filter) : std::nullopt;
  const IntegerPlan *integer = plan ? &*plan : nullptr;
#ifdef VEK_AVX2_CLONE
  if (has_avx2()) {
    walk_avx2(in, out, filter, integer, ws);
    return;
  }
#endif
  walk_baseline(in, out, filter, integer, ws);
}

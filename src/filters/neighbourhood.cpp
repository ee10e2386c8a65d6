// The neighbourhood walk. Each source row is read once into a ring of three
// rows padded by its border pixels, so that no sample needs clamping; lanes
// of the vector loops are pixels. Three ways to the same bytes: integer sums
// where every running sum is exact (integer_plan.cpp), screening with the
// exact walk of what it leaves open (walk_avx2.cpp), and the general walk in
// double rounded to single after every sample.
#include "filters/neighbourhood.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "filters/walk.h"
#include "photo/photo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using walk::IntegerPlan;
using walk::max_channels;
using walk::ring_rows;
using walk::Screening;
using walk::Workspace;

namespace {

// Entries of one padded row: the border pixel on either side, then spare
// entries so that vector loops may run whole vectors (up to 16 pixels) past
// the last pixel. A multiple of 64 keeps every array 64-byte aligned.
std::int64_t row_length(int width) {
  return (std::int64_t{width} + 2 + 16 + 63) / 64 * 64;
}

// Bytes per row entry: int16, single and double ring rows, float sums, byte
// results, and the list of columns that screening leaves undecided.
constexpr std::int64_t bytes_per_entry =
    ring_rows * max_channels * (sizeof(std::int16_t) + sizeof(float) + sizeof(double)) +
    max_channels * (sizeof(float) + sizeof(std::uint8_t)) + sizeof(std::uint8_t) + sizeof(int);
constexpr std::int64_t scratch_alignment = 64;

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
      ws.levels32[slot][c] = reinterpret_cast<float *>(take(length * sizeof(float)));
      ws.levels[slot][c] = reinterpret_cast<double *>(take(length * sizeof(double)));
    }
  }
  for (int c = 0; c < max_channels; ++c) {
    ws.sums[c] = reinterpret_cast<float *>(take(length * sizeof(float)));
    ws.results[c] = take(length);
  }
  ws.open_masks = take(length);
  ws.undecided = reinterpret_cast<int *>(take(length * sizeof(int)));
  // The spare entries are read by whole vectors, never used.
  std::memset(scratch, 0, static_cast<std::size_t>(next - scratch));
  return ws;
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

// channel_round over a row. The compiler's own vectors for it cost as much
// as the walk itself in masks and blends, so SSE2 (every x86-64) does it:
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

// Screening of one output row, every channel.
using ScreenedRows = void (*)(const float *const (*rows)[3], const Neighbourhood &filter,
                              const Screening &screen, int width, int channels,
                              const Workspace &ws);

// The row kernels of one build: the general walk for three channels and for
// one, channel rounding, and screening (null where there is none).
struct GeneralKernels {
  GeneralRows three;
  GeneralRows one;
  RoundRow round;
  ScreenedRows screened;  // null where there is no screening
};

VEK_INLINE void walk_rows(const Tk_PhotoImageBlock &in, std::uint8_t *out,
                          const Neighbourhood &filter, const IntegerPlan *plan,
                          const Screening *screen, const Workspace &ws,
                          const GeneralKernels &general) {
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
        } else if (screen != nullptr) {
          load_row(in, rows[i], channels, ws.levels32[slot]);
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
    } else if (screen != nullptr) {
      const float *row_set[max_channels][3];
      for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < 3; ++i) row_set[c][i] = ws.levels32[slots[i]][c];
      }
      general.screened(row_set, filter, *screen, width, channels, ws);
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
  walk_rows(in, out, filter, plan, nullptr, ws,
            GeneralKernels{general_rows<3>, general_rows<1>, round_row, nullptr});
}

#ifdef VEK_AVX2_CLONE
// The same code compiled for AVX2, taken where the processor has it.
VEK_AVX2 void walk_avx2(const Tk_PhotoImageBlock &in, std::uint8_t *out,
                        const Neighbourhood &filter, const IntegerPlan *plan,
                        const Screening *screen, const Workspace &ws) {
  walk_rows(in, out, filter, plan, screen, ws,
            GeneralKernels{walk::general_rows_avx2<3>, walk::general_rows_avx2<1>,
                           walk::round_row_avx2, walk::screened_rows});
}
#endif

}  // namespace

bool integer_path_applies(const Neighbourhood &filter) {
  return walk::integer_plan(filter).has_value();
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
      path == SumPath::fastest ? walk::integer_plan(filter) : std::nullopt;
  const IntegerPlan *integer = plan ? &*plan : nullptr;
#ifdef VEK_AVX2_CLONE
  if (walk::has_avx2()) {
    const std::optional<Screening> screen =
        path == SumPath::fastest && !plan ? walk::screening_plan(filter) : std::nullopt;
    walk_avx2(in, out, filter, integer, screen ? &*screen : nullptr, ws);
    return;
  }
#endif
  walk_baseline(in, out, filter, integer, ws);
}

// The band walk itself, the same templates for every build: the baseline
// walk (filters/neighbourhood.cpp) and its AVX2 build (filters/walk_avx2.cpp)
// instantiate them with their own row kernels (filters/ only).
#pragma once

#include <tk.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/cpu_features.h"
#include "filters/neighbourhood.h"
#include "filters/walk.h"
#include "photo/photo.h"

namespace walk {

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

// The general walk of one row for `channels` channels at once.
using GeneralRows = void (*)(const double *const (*rows)[3], const std::array<float, 9> &weights,
                             int width, float *const *sums);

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

// What one call does with every row, fixed before the first: the row path,
// and for integer sums which finishing step.
enum class Policy { integer_round, integer_band, screened, exact };

inline Policy policy_of(const WalkPlan &plan) {
  switch (plan.path) {
    case RowPath::integer:
      return plan.integer.band ? Policy::integer_band : Policy::integer_round;
    case RowPath::screened:
      return Policy::screened;
    case RowPath::exact:
      break;
  }
  return Policy::exact;
}

// The ring slots of the policy's row type.
template <Policy policy>
VEK_INLINE auto ring_of(const Workspace &ws, int slot) {
  if constexpr (policy == Policy::integer_round || policy == Policy::integer_band) {
    return ws.levels16[slot];
  } else if constexpr (policy == Policy::screened) {
    return ws.levels32[slot];
  } else {
    return ws.levels[slot];
  }
}

// Output rows [begin, end). Each band loads the rows beside its own from
// the block, which the filter never writes, so bands are independent.
template <Policy policy>
VEK_INLINE void walk_band(const Tk_PhotoImageBlock &in, std::uint8_t *out,
                          const Neighbourhood &filter, const WalkPlan &plan, const Workspace &ws,
                          const GeneralKernels &general, int begin, int end) {
  const int channels = plan.channels;
  const int width = in.width;
  const int height = in.height;
  int slot_row[ring_rows] = {-1, -1, -1};
  for (int y = begin; y < end; ++y) {
    const int rows[3] = {std::max(y - 1, 0), y, std::min(y + 1, height - 1)};
    int slots[3];
    for (int i = 0; i < 3; ++i) {
      const int slot = rows[i] % ring_rows;
      slots[i] = slot;
      if (slot_row[slot] != rows[i]) {
        load_row(in, rows[i], channels, ring_of<policy>(ws, slot));
        slot_row[slot] = rows[i];
      }
    }
    if constexpr (policy == Policy::integer_round || policy == Policy::integer_band) {
      for (int c = 0; c < channels; ++c) {
        integer_row<policy == Policy::integer_band>(
            ws.levels16[slots[0]][c], ws.levels16[slots[1]][c], ws.levels16[slots[2]][c],
            plan.integer, width, ws.results[c]);
      }
    } else if constexpr (policy == Policy::screened) {
      const float *row_set[max_channels][3];
      for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < 3; ++i) row_set[c][i] = ws.levels32[slots[i]][c];
      }
      general.screened(row_set, filter, plan.screen, width, channels, ws);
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

// The band under the call's policy, with one build's kernels. Only the AVX2
// build has screening, and only an AVX2 plan screens (WalkPlan).
template <bool with_screening>
VEK_INLINE void walk_policy(const Tk_PhotoImageBlock &in, std::uint8_t *out,
                            const Neighbourhood &filter, const WalkPlan &plan, const Workspace &ws,
                            const GeneralKernels &general, int begin, int end) {
  switch (policy_of(plan)) {
    case Policy::integer_round:
      walk_band<Policy::integer_round>(in, out, filter, plan, ws, general, begin, end);
      return;
    case Policy::integer_band:
      walk_band<Policy::integer_band>(in, out, filter, plan, ws, general, begin, end);
      return;
    case Policy::screened:
      if constexpr (with_screening) {
        walk_band<Policy::screened>(in, out, filter, plan, ws, general, begin, end);
      }
      return;
    case Policy::exact:
      walk_band<Policy::exact>(in, out, filter, plan, ws, general, begin, end);
      return;
  }
}

}  // namespace walk

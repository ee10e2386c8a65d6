// The neighbourhood walk. Each source row is read once into a ring of three
// rows padded by its border pixels, so that no sample needs clamping; lanes
// of the vector loops are pixels. Three row paths to the same bytes, one
// chosen per call (plan_walk): integer sums where every running sum is exact
// (integer_plan.cpp), screening with the exact walk of what it leaves open
// (walk_avx2.cpp), and the general walk in double rounded to single after
// every sample; scripts/bench.sh prints what the paths cost. The rows are
// cut into bands, one a worker thread, each with its own work space.
#include "filters/neighbourhood.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <thread>

#include "filters/walk.h"
#include "filters/walk_band.h"
#include "parallel/parallel.h"
#include "photo/photo.h"

using walk::ring_rows;
using walk::Workspace;

namespace {

// Entries of one padded row: the border pixel on either side, then spare
// entries so that vector loops may run whole vectors (up to 16 pixels) past
// the last pixel. A multiple of 64 keeps every array 64-byte aligned.
std::int64_t row_length(int width) {
  return (std::int64_t{width} + 2 + 16 + 63) / 64 * 64;
}

constexpr std::int64_t scratch_alignment = 64;

// Bytes per row entry on each row path: its ring rows, then the sums and
// results of one row; screening adds its masks and the list of columns it
// leaves undecided.
std::int64_t bytes_per_entry(const WalkPlan &plan) {
  const std::int64_t channels = plan.channels;
  switch (plan.path) {
    case RowPath::integer:
      return ring_rows * channels * std::int64_t{sizeof(std::int16_t)} + channels;
    case RowPath::screened:
      return ring_rows * channels * std::int64_t{sizeof(float)} +
             channels * std::int64_t{sizeof(float) + 1} + 1 + std::int64_t{sizeof(int)};
    case RowPath::exact:
      break;
  }
  return ring_rows * channels * std::int64_t{sizeof(double)} +
         channels * std::int64_t{sizeof(float) + 1};
}

Workspace carve_workspace(std::uint8_t *scratch, int width, const WalkPlan &plan) {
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
    for (int c = 0; c < plan.channels; ++c) {
      if (plan.path == RowPath::integer) {
        ws.levels16[slot][c] =
            reinterpret_cast<std::int16_t *>(take(length * sizeof(std::int16_t)));
      } else if (plan.path == RowPath::screened) {
        ws.levels32[slot][c] = reinterpret_cast<float *>(take(length * sizeof(float)));
      } else {
        ws.levels[slot][c] = reinterpret_cast<double *>(take(length * sizeof(double)));
      }
    }
  }
  for (int c = 0; c < plan.channels; ++c) {
    if (plan.path != RowPath::integer) {
      ws.sums[c] = reinterpret_cast<float *>(take(length * sizeof(float)));
    }
    ws.results[c] = take(length);
  }
  if (plan.path == RowPath::screened) {
    ws.open_masks = take(length);
    ws.undecided = reinterpret_cast<int *>(take(length * sizeof(int)));
  }
  // The spare entries are read by whole vectors, never used.
  std::memset(scratch, 0, static_cast<std::size_t>(next - scratch));
  return ws;
}

// The general walk for `channels` channels at once (independent sums, which
// keeps more of them in flight): left column top to bottom, then the middle
// and the right one, each product and addition in double, each running sum
// stored as a single.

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

// channel_round over a row: the SSE2 rows where the processor has them
// (every x86-64), the plain loop for the rest.
void round_row(const float *sums, int width, std::uint8_t *out) {
  int x = 0;
#if defined(VEK_HAVE_SSE2)
  x = walk::round_row_sse2(sums, width, out);
#endif
  for (; x < width; ++x) out[x] = channel_round(sums[x]);
}

void walk_baseline(const Tk_PhotoImageBlock &in, std::uint8_t *out, const Neighbourhood &filter,
                   const WalkPlan &plan, const Workspace &ws, int begin, int end) {
  walk::walk_policy<false>(
      in, out, filter, plan, ws,
      walk::GeneralKernels{general_rows<3>, general_rows<1>, round_row, nullptr}, begin, end);
}

// Rough nanoseconds a pixel on each row path on one core, for the workers'
// threshold.
std::int64_t pixel_cost(RowPath path) {
  switch (path) {
    case RowPath::integer:
      return 2;
    case RowPath::screened:
      return 5;
    case RowPath::exact:
      break;
  }
  return 7;
}

// Rows are handed to the workers in stripes of this many: a band loads the
// two rows beside it as well, which thinner stripes would pay too often for.
constexpr int stripe_rows = 16;

// Most work spaces one call takes, however many threads there are.
constexpr int max_work_spaces = 64;

int stripe_count(int height) {
  return (height + stripe_rows - 1) / stripe_rows;
}

// The work spaces of one call: a band takes a free one for as long as it
// runs. There are as many as bands can run at once, so one is always free;
// were there fewer, a band would wait for one to come back.
struct WorkSpaces {
  std::uint8_t *scratch;
  std::ptrdiff_t bytes_each;
  int count;
  std::array<std::atomic<bool>, max_work_spaces> taken{};

  int take() {
    for (;;) {
      for (int k = 0; k < count; ++k) {
        bool expected = false;
        if (!taken[k].load(std::memory_order_relaxed) &&
            taken[k].compare_exchange_strong(expected, true, std::memory_order_acquire)) {
          return k;
        }
      }
      std::this_thread::yield();
    }
  }
  void give_back(int k) { taken[k].store(false, std::memory_order_release); }
};

}  // namespace

WalkPlan plan_walk(const Neighbourhood &filter, SumPath path) {
  const int channels = filter.edge_map ? 1 : 3;
  bool avx2 = false;
#ifdef VEK_CPU_CLONES
  avx2 = cpu_has_avx2();
#endif
  if (path == SumPath::fastest) {
    if (const auto integer = walk::integer_plan(filter)) {
      return WalkPlan(RowPath::integer, avx2, channels, *integer, Screening{});
    }
#ifdef VEK_CPU_CLONES
    if (avx2) {
      if (const auto screen = walk::screening_plan(filter)) {
        return WalkPlan(RowPath::screened, true, channels, IntegerPlan{}, *screen);
      }
    }
#endif
  }
  return WalkPlan(RowPath::exact, avx2, channels, IntegerPlan{}, Screening{});
}

bool integer_path_applies(const Neighbourhood &filter) {
  return walk::integer_plan(filter).has_value();
}

std::optional<int> band_scratch_bytes(const WalkPlan &plan, int width) {
  if (width < 0) {
    return std::nullopt;
  }
  const std::int64_t bytes = row_length(width) * bytes_per_entry(plan) + scratch_alignment;
  if (bytes > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(bytes);
}

void filter_rows(const Tk_PhotoImageBlock &in, std::uint8_t *out, const Neighbourhood &filter,
                 const WalkPlan &plan, std::uint8_t *scratch, int begin, int end) {
  begin = std::max(begin, 0);
  end = std::min(end, in.height);
  if (in.width <= 0 || begin >= end) {
    return;
  }
  if (!(is_rgba_block(in) && in.pitch == 4 * in.width)) {
    // Bytes the filter does not write keep their source values.
    const auto first = static_cast<std::ptrdiff_t>(begin) * in.pitch;
    std::memcpy(out + first, in.pixelPtr + first,
                static_cast<std::size_t>(in.pitch) * (end - begin));
  }
  const Workspace ws = carve_workspace(scratch, in.width, plan);
#ifdef VEK_CPU_CLONES
  if (plan.avx2) {
    walk::walk_avx2(in, out, filter, plan, ws, begin, end);
    return;
  }
#endif
  walk_baseline(in, out, filter, plan, ws, begin, end);
}

int filter_work_spaces(int height) {
  return std::max(1, std::min({worker_count(), stripe_count(height), max_work_spaces}));
}

void filter_block(const Tk_PhotoImageBlock &in, std::uint8_t *out, const Neighbourhood &filter,
                  const WalkPlan &plan, std::uint8_t *scratch, int spaces) {
  if (in.width <= 0 || in.height <= 0 || spaces <= 0) {
    return;
  }
  WorkSpaces work{scratch, *band_scratch_bytes(plan, in.width), std::min(spaces, max_work_spaces)};
  const int height = in.height;
  const std::int64_t stripe_cost = std::int64_t{in.width} * stripe_rows * pixel_cost(plan.path);
  // Stripes [begin, end) are rows of one piece: one walk over them.
  parallel_for(stripe_count(height), stripe_cost, [&](int begin, int end) {
    const int space = work.take();
    filter_rows(in, out, filter, plan, work.scratch + space * work.bytes_each, begin * stripe_rows,
                std::min(end * stripe_rows, height));
    work.give_back(space);
  });
}

// The neighbourhood walk that every filter shares: nine weighted samples of
// the clamped 3×3 block around each pixel, summed column by column with each
// running sum rounded to single precision, then the filter's finishing step.
#pragma once

#include <tk.h>

#include <array>
#include <cstdint>
#include <optional>

#include "base/outcome.h"

// One filter: its kernel and what becomes of each sum.
struct Neighbourhood {
  // Row by row as the weights lie over the image: entry 3 × row + column,
  // row 0 above the pixel, column 0 left of it.
  std::array<float, 9> weights{};
  // The divisor step runs (smooth, edge maps); sharpen has none.
  bool divide = false;
  float divisor = 0.0f;
  // One sum, on red, made black or white by the threshold and written to
  // red, green and blue; otherwise red, green and blue each have their own.
  bool edge_map = false;
  double threshold = 0.0;
};

// The single nearest to v; beyond the largest single, infinity (IEEE).
inline float to_single(double v) {
  return static_cast<float>(v);
}

// s + 128 for a zero divisor, else s / d. One operation on two singles in
// single precision equals the same operation in double rounded to single.
inline float divisor_step(float s, float d) {
  return d == 0.0f ? s + 128.0f : s / d;
}

// 0 below 0, 255 from 255 on, else v + 0.5 (in double) truncated; a value
// that is not a number gives 0. Computed as floor(2v) - floor(v), which is
// the same for v >= 0 and needs neither double nor a branch, so that loops
// over it run in vector lanes.
inline std::uint8_t channel_round(float v) {
  const float twice = 2.0f * v;
  const float level = v > 0.0f ? v : 0.0f;
  const float twice_level = twice > 0.0f ? twice : 0.0f;
  const int whole = static_cast<int>(level < 255.0f ? level : 255.0f);
  const int doubled = static_cast<int>(twice_level < 510.0f ? twice_level : 510.0f);
  return static_cast<std::uint8_t>(doubled - whole);
}

// White where t <= v <= 255 - t, compared in double; black elsewhere.
inline std::uint8_t edge_level(float v, double threshold) {
  const double level = v;
  const bool white = (threshold <= level) & (level <= 255.0 - threshold);
  return white ? 255 : 0;
}

// The byte a filter writes for the finished sum s.
inline std::uint8_t finish_sum(const Neighbourhood &filter, float s) {
  const float v = filter.divide ? divisor_step(s, filter.divisor) : s;
  return filter.edge_map ? edge_level(v, filter.threshold) : channel_round(v);
}

enum class SumPath {
  fastest,  // integer sums or screening where they give the same bytes
  general,  // the general walk, always
};

// How one call walks every row, chosen once for the whole block.
enum class RowPath {
  integer,   // integer sums: every running sum is exact (integer_plan.cpp)
  screened,  // single-precision sums, the undecided pixels walked exactly
  exact,     // the general walk in double, rounded to single per sample
};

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

// Screening's bound on |screened value + 1/2 - (walk's value + 1/2)|, the
// divisor step and the rounding of the test included (walk.h says why).
struct Screening {
  float margin = 0.0f;
};

struct WalkPlan;

// The fastest row path that gives the general walk's bytes on this
// processor, or the general walk itself.
WalkPlan plan_walk(const Neighbourhood &filter, SumPath path);

// One call's walk: its row path with what that path needs, the kernels'
// build (AVX2 or the baseline), and the channels summed (1 for edge maps).
// Only plan_walk makes one, and fixed: screening has AVX2 kernels alone, so
// a screened plan for the baseline build cannot be had.
struct WalkPlan {
  const RowPath path;
  const bool avx2;
  const int channels;
  const IntegerPlan integer;
  const Screening screen;

 private:
  WalkPlan(RowPath row_path, bool with_avx2, int summed, const IntegerPlan &integer_sums,
           const Screening &screening)
      : path(row_path),
        avx2(with_avx2),
        channels(summed),
        integer(integer_sums),
        screen(screening) {}
  friend WalkPlan plan_walk(const Neighbourhood &filter, SumPath path);
};

// True when every running sum of this filter is exact in single precision
// and its finishing step has a form the integer path computes, so that the
// integer path gives the bytes of the general walk.
bool integer_path_applies(const Neighbourhood &filter);

// Bytes of work space that one band of this width needs on the plan's row
// path, or nothing when the count does not fit in a signed 32-bit integer.
std::optional<int> band_scratch_bytes(const WalkPlan &plan, int width);

// Writes rows [begin, end) of `out` (rows of in.pitch bytes): a byte copy of
// the block's rows whose red, green and blue are the filter's results. Reads
// the rows beside them from `in`, so that bands give the bytes of one walk
// over the whole block. `scratch` has band_scratch_bytes(plan, in.width)
// bytes. Touches neither Tcl nor Tk.
void filter_rows(const Tk_PhotoImageBlock &in, std::uint8_t *out, const Neighbourhood &filter,
                 const WalkPlan &plan, std::uint8_t *scratch, int begin, int end);

// How many work spaces filter_block takes for a block of this height: one
// for each band that can run at once.
int filter_work_spaces(int height);

// The whole block in row bands on the worker threads; `scratch` holds
// `spaces` band scratches one after the other, each band using a free one.
void filter_block(const Tk_PhotoImageBlock &in, std::uint8_t *out, const Neighbourhood &filter,
                  const WalkPlan &plan, std::uint8_t *scratch, int spaces);

// The kernels of filters 1 and 2 for their parameter (defaults applied).
Neighbourhood sharpen_kernel(double strength);
Neighbourhood smooth_kernel(double scale);

// The photo round trip of one filter: read the block, take the buffers,
// filter, put the block. no_memory or too_large when a buffer cannot be had
// (the photo is left as it was), tk_refused when Tk refuses.
Outcome filter_photo(Tk_PhotoHandle photo, const Neighbourhood &filter);

// Pieces of the neighbourhood walk that its files share (filters/ only):
// the work space, the integer plan, screening, the AVX2 row kernels and
// the SSE2 rounding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/cpu_features.h"
#include "filters/neighbourhood.h"

namespace walk {

constexpr int ring_rows = 3;
constexpr int max_channels = 3;

// The work space of one band, carved from its scratch: the ring rows of
// the band's row path alone (the others stay null), the sums and results
// of one row, and what screening lists.
struct Workspace {
  // [ring slot][channel]; entry 0 holds column -1, entry width + 1 column
  // width, both repeating the border pixel.
  std::int16_t *levels16[ring_rows][max_channels];
  float *levels32[ring_rows][max_channels];
  double *levels[ring_rows][max_channels];
  float *sums[max_channels];
  std::uint8_t *results[max_channels];
  std::uint8_t *open_masks;  // one a group of eight columns
  int *undecided;
};

// The integer form of the filter, when every partial sum is exact in
// single precision and the finishing step has one of the two forms.
std::optional<IntegerPlan> integer_plan(const Neighbourhood &filter);

// Screening, for sums that are not exact: the sum in single precision alone
// (each product and each addition rounded to single, no double step) set
// against the walk's, which rounds each of its nine running sums to single.
// Every product and partial sum is at most R = 255 × (sum of |weight|), so
// each rounding moves it by at most 2^-24 × R: 9 products and 8 additions
// on the screened side, 9 running sums on the walk's, 26 in all. The bound
// taken is 32 × 2^-24 × R, the power of two above 26, which also covers the
// walk's additions in double (2^-53 each) and the rounding of R itself.
// Where the screened value lies farther than that from every point at which
// the byte changes, it gives the walk's byte; the other pixels are walked
// exactly.
#if defined(VEK_HAVE_SSE2)
// channel_round over the row's first columns, sixteen at a time; returns
// how many are done.
int round_row_sse2(const float *sums, int width, std::uint8_t *out);
#endif

#ifdef VEK_CPU_CLONES
// Screening where its bound leaves the bytes decidable (and no overflow
// is possible); nothing otherwise.
std::optional<Screening> screening_plan(const Neighbourhood &filter);

// The general walk of one row, `channels` channels at once.
template <int channels>
VEK_TARGET_AVX2 void general_rows_avx2(const double *const (*rows)[3],
                                       const std::array<float, 9> &weights, int width,
                                       float *const *sums);

// channel_round over a row.
VEK_TARGET_AVX2 void round_row_avx2(const float *sums, int width, std::uint8_t *out);

// One output row of every channel by screening, then the undecided pixels
// by the walk itself; results in ws.results.
VEK_TARGET_AVX2 void screened_rows(const float *const (*rows)[3], const Neighbourhood &filter,
                                   const Screening &screen, int width, int channels,
                                   const Workspace &ws);

// Output rows [begin, end) of the plan's row path with these kernels.
VEK_TARGET_AVX2 void walk_avx2(const Tk_PhotoImageBlock &in, std::uint8_t *out,
                               const Neighbourhood &filter, const WalkPlan &plan,
                               const Workspace &ws, int begin, int end);
#endif

}  // namespace walk

// Pieces of the neighbourhood walk that its files share (filters/ only):
// the work space, the integer plan, screening and the AVX2 row kernels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "filters/neighbourhood.h"

// VEK_NO_AVX2_CLONE builds the baseline alone (a test of it on any machine).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(VEK_NO_AVX2_CLONE)
#define VEK_AVX2_CLONE 1
#define VEK_AVX2 __attribute__((target("avx2")))
#endif

#if defined(__GNUC__)
#define VEK_INLINE inline __attribute__((always_inline))
#else
#define VEK_INLINE inline
#endif

namespace walk {

constexpr int ring_rows = 3;
constexpr int max_channels = 3;

// The work space of one filter call, carved from one buffer.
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

// The integer form of the filter, when every partial sum is exact in
// single precision and the finishing step has one of the two forms.
std::optional<IntegerPlan> integer_plan(const Neighbourhood &filter);

// Screening, for sums that are not exact: the sum in single precision alone
// (each product and addition rounded to single, no double step) differs
// from the walk's by at most 9 roundings of each, 18 × 2^-24 × R, where R =
// 255 × (sum of |weight|) bounds every partial sum. Where the screened value
// lies farther than that from every point at which the byte changes, it
// gives the walk's byte; the other pixels are walked exactly.
struct Screening {
  // Bound on |screened value + 1/2 - (walk's value + 1/2)|, the divisor
  // step and the rounding of the test included.
  float margin = 0.0f;
};

#ifdef VEK_AVX2_CLONE
bool has_avx2();

// Screening where its bound leaves the bytes decidable (and no overflow
// is possible); nothing otherwise.
std::optional<Screening> screening_plan(const Neighbourhood &filter);

// The general walk of one row, `channels` channels at once.
template <int channels>
VEK_AVX2 void general_rows_avx2(const double *const (*rows)[3], const std::array<float, 9> &weights,
                                int width, float *const *sums);

// channel_round over a row.
VEK_AVX2 void round_row_avx2(const float *sums, int width, std::uint8_t *out);

// One output row of every channel by screening, then the undecided pixels
// by the walk itself; results in ws.results.
VEK_AVX2 void screened_rows(const float *const (*rows)[3], const Neighbourhood &filter,
                            const Screening &screen, int width, int channels, const Workspace &ws);
#endif

}  // namespace walk

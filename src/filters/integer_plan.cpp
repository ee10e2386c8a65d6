// The integer form of a kernel: when every weight is an integer multiple of
// one power of two, small enough that no partial sum leaves 16 bits, every
// running sum of the walk is exact, and integer sums with the finishing
// step in integer form give the same bytes, in a fraction of the general
// walk's time.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "filters/walk.h"

namespace walk {
namespace {

// Integer sums stay within 16 bits: 255 × (sum of |tap|) <= 32640.
constexpr int max_tap_total = 128;
constexpr int max_sum = 255 * max_tap_total;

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

}  // namespace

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

}  // namespace walk

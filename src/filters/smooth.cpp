// Smooth: weights a, 2a, 4a in a 1-2-1 by 1-2-1 pattern, divided by their
// own sum, so every scale gives the same mean up to single rounding.
#include "filters/filters.h"
#include "filters/neighbourhood.h"

Neighbourhood smooth_kernel(double scale) {
  const float a = to_single(scale);
  const float a2 = to_single(2.0 * static_cast<double>(a));
  const float a4 = to_single(4.0 * static_cast<double>(a));
  Neighbourhood filter;
  filter.weights = {a, a2, a, a2, a4, a2, a, a2, a};
  // Summed in storage order, rounded to single after each addition.
  float divisor = 0.0f;
  for (const float w : filter.weights) {
    divisor = to_single(static_cast<double>(divisor) + static_cast<double>(w));
  }
  filter.divide = true;
  filter.divisor = divisor;
  return filter;
}

Outcome img_filter_smooth(Tk_PhotoHandle photo, double scale) {
  return filter_photo(photo, smooth_kernel(scale));
}

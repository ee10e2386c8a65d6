// Sharpen: every neighbour weighs -x and the pixel 8x + 1, so the weights sum
// to 1 and a uniform area keeps its value. No divisor.
#include "filters/filters.h"
#include "filters/neighbourhood.h"

Neighbourhood sharpen_kernel(double strength) {
  const float n = to_single(-strength);
  const float c = to_single(8.0 * static_cast<double>(to_single(strength)) + 1.0);
  Neighbourhood filter;
  filter.weights = {n, n, n, n, c, n, n, n, n};
  return filter;
}

Outcome img_filter_sharpen(Tk_PhotoHandle photo, double strength) {
  return filter_photo(photo, sharpen_kernel(strength));
}

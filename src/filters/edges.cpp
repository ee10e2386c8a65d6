// Edge maps: the gray photo under one of four kernels whose weights sum to 0;
// black where the response is strong in either direction, white elsewhere.
#include <array>

#include "filters/filters.h"
#include "filters/neighbourhood.h"
#include "tone/tone.h"

namespace {

// Filters 3 to 6, row by row as they lie over the image (row above first).
constexpr std::array<std::array<float, 9>, 4> edge_kernels = {{
    // 3: the row above against the row below.
    {-1, -1, -1, 0, 0, 0, 1, 1, 1},
    // 4: the upper-left against the lower-right neighbour.
    {-3, 0, 0, 0, 0, 0, 0, 0, 3},
    // 5: the corners above against the corners below.
    {-3, 0, -3, 0, 0, 0, 3, 0, 3},
    // 6: above against below, and left against right in the own row.
    {-4, -1, -4, -3, 0, 3, 4, 1, 4},
}};

}  // namespace

Outcome img_filter_edges(int number, Tk_PhotoHandle photo, double threshold) {
  if (number < 3 || number > 6) {
    return StatusCode::ok;
  }
  Neighbourhood filter;
  filter.weights = edge_kernels[static_cast<std::size_t>(number - 3)];
  filter.divide = true;
  filter.divisor = 0.0f;
  filter.edge_map = true;
  filter.threshold = threshold;

  // A round trip of its own: the photo stays gray whatever happens next.
  // Without it the red bytes hold no gray levels, so there is no edge map.
  const Outcome gray = img_gray(photo);
  if (failed(gray)) {
    return gray;
  }
  return filter_photo(photo, filter);
}

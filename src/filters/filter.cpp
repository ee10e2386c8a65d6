// The filter stage's entry: picks the filter by number and supplies each
// filter's default where filter_data is exactly 0.
#include "filters/filter_defaults.h"
#include "filters/filters.h"

namespace {

// 0 means the default; the rest is held to 0..255, fractions kept.
double edge_threshold(double filter_data) {
  if (filter_data == 0.0) {
    return edge_threshold_default.value;
  }
  if (filter_data < 0.0) {
    return 0.0;
  }
  if (filter_data > 255.0) {
    return 255.0;
  }
  return filter_data;
}

}  // namespace

Outcome img_filter(Tk_PhotoHandle photo, int number, double filter_data) {
  switch (number) {
    case 1:
      return img_filter_sharpen(photo, filter_data == 0.0 ? sharpen_default.value : filter_data);
    case 2:
      return img_filter_smooth(photo, filter_data == 0.0 ? smooth_default.value : filter_data);
    case 3:
    case 4:
    case 5:
    case 6:
      return img_filter_edges(number, photo, edge_threshold(filter_data));
    default:
      return StatusCode::ok;
  }
}

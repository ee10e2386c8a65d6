#include "geometry/geometry.h"
#include "photo/photo.h"

Outcome img_scale_percent(Tk_PhotoHandle photo, int percent, int algo) {
  return img_scale_percent_xy(photo, percent, percent, algo);
}

Outcome img_scale_percent_xy(Tk_PhotoHandle photo, int percent_x, int percent_y, int algo) {
  const Tk_PhotoImageBlock block = photo_block(photo);
  const auto width = percent_of(block.width, percent_x);
  const auto height = percent_of(block.height, percent_y);
  if (!width || !height) {
    return StatusCode::too_large;
  }
  return img_resize(photo, *width, *height, algo);
}

/*
 * Fills a separate buffer through the walk and puts it over the photo only when no earlier step
 * has failed.
 */
#include "geometry/resize_round_trip.h"

#include <cstring>

#include "photo/photo.h"

Outcome resize_round_trip(Tk_PhotoHandle photo, int width, int height, ResizeWalk walk) {
  const Tk_PhotoImageBlock in = photo_block(photo);
  const auto shape = output_shape(in.pixelSize, width, height);
  if (!shape) {
    return StatusCode::too_large;
  }
  PixelBuffer buffer = attempt_pixels(shape->bytes);
  if (!buffer) {
    return StatusCode::no_memory;
  }
  if (in.width == 0 || in.height == 0) {
    std::memset(buffer.get(), 0, static_cast<std::size_t>(shape->bytes));
  } else if (width > 0 && height > 0) {
    // A zero target side skips the walk, which may divide by it; the put below still runs.
    const Outcome walked = walk(in, width, height, buffer.get());
    if (failed(walked)) {
      return walked;
    }
  }
  return put_reshaped(photo, in, *shape, buffer.get());
}

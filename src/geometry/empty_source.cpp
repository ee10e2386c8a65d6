/*
 * Clears one buffer of the result's size and puts it, so a resize needs no source samples.
 */
#include "geometry/empty_source.h"

#include <cstring>

#include "photo/photo.h"

Outcome fill_empty_source(Tk_PhotoHandle photo, const Tk_PhotoImageBlock &in,
                          const OutputShape &shape) {
  PixelBuffer buffer = attempt_pixels(shape.bytes);
  // Returns before put_reshaped, so the photo stays as it was.
  if (!buffer) {
    return Outcome::no_memory;
  }
  std::memset(buffer.get(), 0, static_cast<std::size_t>(shape.bytes));
  return put_reshaped(photo, in, shape, buffer.get());
}

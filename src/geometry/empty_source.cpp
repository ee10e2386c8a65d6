#include "geometry/empty_source.h"

#include <cstring>

#include "photo/photo.h"

int fill_empty_source(Tk_PhotoHandle photo, const Tk_PhotoImageBlock &in, int width, int height) {
  const auto out_pitch = checked_bytes(in.pixelSize, width);
  const auto out_bytes = checked_bytes(in.pixelSize, width, height);
  if (!out_pitch || !out_bytes) {
    return 1;
  }
  PixelBuffer buffer = attempt_pixels(*out_bytes);
  if (!buffer) {
    return 1;
  }
  std::memset(buffer.get(), 0, static_cast<std::size_t>(*out_bytes));
  Tk_PhotoImageBlock out = in;
  out.pixelPtr = buffer.get();
  out.width = width;
  out.height = height;
  out.pitch = *out_pitch;
  if (!photo_set_size(photo, width, height) || !photo_put(photo, out)) {
    return 1;
  }
  return 0;
}

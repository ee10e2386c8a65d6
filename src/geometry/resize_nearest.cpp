// Nearest-neighbour resize: every result pixel copies the source pixel at
// its column and row scaled by old size over new size, truncated.
#include <cstring>
#include <vector>

#include "geometry/empty_source.h"
#include "geometry/geometry.h"
#include "photo/photo.h"

namespace {

void copy_pixel(const unsigned char *src, unsigned char *dst, const Tk_PhotoImageBlock &in) {
  dst[in.offset[0]] = src[in.offset[0]];
  dst[in.offset[1]] = src[in.offset[1]];
  dst[in.offset[2]] = src[in.offset[2]];
  if (in.pixelSize == 4) {
    dst[3] = src[3];
  }
}

}  // namespace

Outcome img_resize_nearest(Tk_PhotoHandle photo, int width, int height) {
  const Tk_PhotoImageBlock in = photo_block(photo);
  const int s = in.pixelSize;
  const auto shape = output_shape(s, width, height);
  if (!shape) {
    return Outcome::too_large;
  }
  if (in.width == 0 || in.height == 0) {
    return fill_empty_source(photo, in, *shape);
  }
  const std::ptrdiff_t out_pitch = shape->pitch;
  // Double factors and double products, truncated: 49 × (2 / 98) falls just
  // short of 1 and must pick column 0.
  const double kx = static_cast<double>(in.width) / width;
  const double ky = static_cast<double>(in.height) / height;

  PixelBuffer buffer = attempt_pixels(shape->bytes);
  if (!buffer) {
    return Outcome::no_memory;
  }
  std::vector<int> col_offset(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    col_offset[x] = static_cast<int>(x * kx) * s;
  }

  const bool rgba = is_rgba_block(in);
  int previous_v = -1;
  for (int y = 0; y < height; ++y) {
    const int v = static_cast<int>(y * ky);
    unsigned char *out_row = buffer.get() + y * out_pitch;
    if (v == previous_v) {
      // An enlarged row repeats the one above it byte for byte.
      std::memcpy(out_row, out_row - out_pitch, static_cast<std::size_t>(out_pitch));
      continue;
    }
    previous_v = v;
    const unsigned char *src_row = in.pixelPtr + static_cast<std::ptrdiff_t>(v) * in.pitch;
    if (rgba) {
      for (int x = 0; x < width; ++x) {
        std::memcpy(out_row + 4 * x, src_row + col_offset[x], 4);
      }
    } else {
      for (int x = 0; x < width; ++x) {
        copy_pixel(src_row + col_offset[x], out_row + x * s, in);
      }
    }
  }

  return put_reshaped(photo, in, *shape, buffer.get());
}

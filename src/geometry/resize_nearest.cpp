// Nearest-neighbour resize: every result pixel copies the source pixel at
// its column and row scaled by old size over new size, truncated.
#include <cstring>

#include "geometry/geometry.h"
#include "geometry/pixel_walks.h"
#include "geometry/resize_round_trip.h"
#include "parallel/parallel.h"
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

void resize_nearest_pixels(const Tk_PhotoImageBlock &in, int width, int height, unsigned char *out,
                           int *col_offset, PixelPath path) {
  const int s = in.pixelSize;
  const std::ptrdiff_t out_pitch = std::ptrdiff_t{s} * width;
  // Double factors and double products, truncated: 49 × (2 / 98) falls just
  // short of 1 and must pick column 0.
  const double kx = static_cast<double>(in.width) / width;
  const double ky = static_cast<double>(in.height) / height;
  parallel_for(width, 1, [&](int begin, int end) {
    for (int x = begin; x < end; ++x) {
      col_offset[x] = static_cast<int>(x * kx) * s;
    }
  });

  const bool rgba = path == PixelPath::fastest && is_rgba_block(in);
  // About a nanosecond a pixel on one core; a repeated row costs less.
  parallel_for(height, width + 1, [&](int begin, int end) {
    int previous_v = -1;
    for (int y = begin; y < end; ++y) {
      const int v = static_cast<int>(y * ky);
      unsigned char *out_row = out + y * out_pitch;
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
  });
}

namespace {

Outcome nearest_walk(const Tk_PhotoImageBlock &in, int width, int height, unsigned char *out) {
  // One int a result column: at most the result's own size.
  const WorkBuffer<int> columns = attempt_work<int>(width);
  if (!columns) {
    return StatusCode::no_memory;
  }
  resize_nearest_pixels(in, width, height, out, columns.get());
  return StatusCode::ok;
}

}  // namespace

Outcome img_resize_nearest(Tk_PhotoHandle photo, int width, int height) {
  return resize_round_trip(photo, width, height, nearest_walk);
}

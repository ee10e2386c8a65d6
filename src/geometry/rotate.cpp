// Quarter and half turns: every pixel moves whole, with its alpha; no value
// changes. A quarter turn swaps width and height.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geometry/geometry.h"
#include "geometry/pixel_walks.h"
#include "geometry/rotate_blocks.h"
#include "parallel/parallel.h"
#include "photo/photo.h"

namespace {

// Source pixel (r, c) lands at byte start + r × row_step + c × col_step of
// the output.
struct Landing {
  std::ptrdiff_t start;
  std::ptrdiff_t row_step;
  std::ptrdiff_t col_step;
};

Landing landing_for(int angle, int w, int h, std::ptrdiff_t s, std::ptrdiff_t out_pitch) {
  switch (angle) {
    case 90:  // output row c, column h - 1 - r
      return {(h - 1) * s, -s, out_pitch};
    case 180:  // output row h - 1 - r, column w - 1 - c
      return {(h - 1) * out_pitch + (w - 1) * s, -out_pitch, -s};
    case 270:  // output row w - 1 - c, column r
      return {(w - 1) * out_pitch, s, -out_pitch};
    default:
      return {0, out_pitch, s};
  }
}

// Quarter turns write the output a column at a time: square tiles keep the
// source rows and the output rows of one tile in the L1 cache together.
constexpr int tile_side = 32;

// The source pixels of rows [r_begin, r_end) and columns [c_begin, c_end).
struct Area {
  int r_begin, r_end;
  int c_begin, c_end;
};

template <typename CopyPixel>
void walk_tiles(const Tk_PhotoImageBlock &in, unsigned char *out, const Landing &to, int tile_rows,
                int tile_cols, const Area &area, CopyPixel copy_pixel) {
  const std::ptrdiff_t s = in.pixelSize;
  for (int r0 = area.r_begin; r0 < area.r_end; r0 += tile_rows) {
    const int r_end = std::min(area.r_end, r0 + tile_rows);
    for (int c0 = area.c_begin; c0 < area.c_end; c0 += tile_cols) {
      const int c_end = std::min(area.c_end, c0 + tile_cols);
      for (int r = r0; r < r_end; ++r) {
        const unsigned char *src = in.pixelPtr + r * static_cast<std::ptrdiff_t>(in.pitch) + c0 * s;
        std::ptrdiff_t at = to.start + r * to.row_step + c0 * to.col_step;
        for (int c = c0; c < c_end; ++c, src += s, at += to.col_step) {
          copy_pixel(src, out + at);
        }
      }
    }
  }
}

// Splits the walk among the cores so that each band writes whole output
// rows of its own: column tiles for quarter turns, rows otherwise.
template <typename CopyPixel>
void walk_bands(const Tk_PhotoImageBlock &in, unsigned char *out, const Landing &to, bool quarter,
                CopyPixel copy_pixel) {
  if (quarter) {
    const int tiles = (in.width + tile_side - 1) / tile_side;
    // About 2.5 nanoseconds a pixel on one core.
    parallel_for(tiles, std::int64_t{5 * tile_side / 2} * in.height, [&](int begin, int end) {
      const Area area{0, in.height, begin * tile_side, std::min(in.width, end * tile_side)};
      walk_tiles(in, out, to, tile_side, tile_side, area, copy_pixel);
    });
    return;
  }
  // About a nanosecond a pixel.
  parallel_for(in.height, in.width + 1, [&](int begin, int end) {
    walk_tiles(in, out, to, in.height, in.width, Area{begin, end, 0, in.width}, copy_pixel);
  });
}

#ifdef VEK_CPU_CLONES
// Quarter turns of Tk's layout: the blocks of 8 × 8 pixels in AVX2, the
// rows and columns beyond them pixel by pixel.
void turn_quarter_avx2(const Tk_PhotoImageBlock &in, int angle, unsigned char *out, int out_pitch,
                       const Landing &to) {
  const auto copy_pixel = [](const unsigned char *src, unsigned char *dst) {
    std::memcpy(dst, src, 4);
  };
  const int tiles = (in.width + tile_side - 1) / tile_side;
  const int r8_end = in.height / 8 * 8;
  parallel_for(tiles, std::int64_t{tile_side} * in.height, [&](int begin, int end) {
    const int c_begin = begin * tile_side;
    const int c_end = std::min(in.width, end * tile_side);
    const int c8_end = c_begin + (c_end - c_begin) / 8 * 8;
    if (c8_end > c_begin && r8_end > 0) {
      turn_blocks_avx2(in, out, out_pitch, angle == 90, BlockArea{0, r8_end, c_begin, c8_end});
    }
    walk_tiles(in, out, to, tile_side, tile_side, Area{0, in.height, c8_end, c_end}, copy_pixel);
    walk_tiles(in, out, to, tile_side, tile_side, Area{r8_end, in.height, c_begin, c8_end},
               copy_pixel);
  });
}
#endif

}  // namespace

void rotate_pixels(const Tk_PhotoImageBlock &in, int angle, unsigned char *out, int out_pitch,
                   PixelPath path) {
  const Landing to = landing_for(angle, in.width, in.height, in.pixelSize, out_pitch);
  const bool quarter = angle == 90 || angle == 270;
  if (path == PixelPath::fastest && is_rgba_block(in)) {
#ifdef VEK_CPU_CLONES
    if (quarter && cpu_has_avx2()) {
      turn_quarter_avx2(in, angle, out, out_pitch, to);
      return;
    }
#endif
    walk_bands(in, out, to, quarter,
               [](const unsigned char *src, unsigned char *dst) { std::memcpy(dst, src, 4); });
    return;
  }
  const int red = in.offset[0], green = in.offset[1], blue = in.offset[2];
  const bool has_alpha = in.pixelSize == 4;
  walk_bands(in, out, to, quarter, [=](const unsigned char *src, unsigned char *dst) {
    dst[red] = src[red];
    dst[green] = src[green];
    dst[blue] = src[blue];
    if (has_alpha) {
      dst[3] = src[3];
    }
  });
}

Outcome img_rotate(Tk_PhotoHandle photo, int angle) {
  const Tk_PhotoImageBlock in = photo_block(photo);
  const bool quarter = angle == 90 || angle == 270;
  const int out_width = quarter ? in.height : in.width;
  const int out_height = quarter ? in.width : in.height;
  // Every output row is packed, the half turn's too, so the buffer always
  // holds exactly what the output block describes.
  const auto shape = output_shape(in.pixelSize, out_width, out_height);
  if (!shape) {
    return StatusCode::too_large;
  }
  PixelBuffer buffer = attempt_pixels(shape->bytes);
  if (!buffer) {
    return StatusCode::no_memory;
  }
  if (shape->bytes > 0) {
    rotate_pixels(in, angle, buffer.get(), shape->pitch);
  }
  return put_reshaped(photo, in, *shape, buffer.get());
}

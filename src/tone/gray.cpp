// Grayscale: one byte a pixel, (r + g + b) / 3 composited over white by
// alpha, all in integers with truncation.
#include <cstddef>
#include <cstdint>
#include <thread>

#include "base/cpu_features.h"
#include "parallel/parallel.h"
#include "photo/photo.h"
#include "tone/gray_row.h"
#include "tone/tone.h"
#include "tone/tone_kernels.h"

namespace {

void gray_rgba_row(const unsigned char *__restrict src, unsigned char *__restrict out, int width) {
  gray_rgba_pixels(src, out, width);
}

// Any layout: the offsets are read once, not per pixel (writes through
// `out` could otherwise alias them).
void gray_general_row(const unsigned char *src, unsigned char *out, int width,
                      const Tk_PhotoImageBlock &in) {
  const int pixel_size = in.pixelSize;
  const int red_at = in.offset[0];
  const int green_at = in.offset[1];
  const int blue_at = in.offset[2];
  const bool has_alpha = pixel_size == 4;
  for (int x = 0; x < width; ++x, src += pixel_size) {
    out[x] = gray_level(src[red_at], src[green_at], src[blue_at], has_alpha ? src[3] : 255u);
  }
}

using GrayRow = void (*)(const unsigned char *__restrict src, unsigned char *__restrict out,
                         int width);

}  // namespace

void gray_pixels(const Tk_PhotoImageBlock &in, unsigned char *out) {
  // The plan, made once: the row of Tk's own layout for this processor
  // (none for other layouts), and whether the workers give their rows back.
  GrayRow rgba_row = is_rgba_block(in) ? gray_rgba_row : nullptr;
  [[maybe_unused]] bool give_back = false;
#ifdef VEK_CPU_CLONES
  if (rgba_row != nullptr && cpu_has_avx2()) {
    rgba_row = gray_rgba_row_avx2;
  }
  give_back = cpu_has_clflushopt() && in.width > 0;
#endif
  [[maybe_unused]] const auto caller = std::this_thread::get_id();
  // The calling thread's put writes over these pixels next. A pixel row
  // that a worker has read is in that worker's caches, and each line of
  // it must be taken from there first: the worker gives its rows back
  // at once, which brings the put close to the cost of the put alone
  // (scripts/bench.sh). The pass itself: roughly a third of a nanosecond a
  // pixel on one core.
  parallel_for(in.height, in.width / 3 + 1, [&](int begin, int end) {
    [[maybe_unused]] const bool worker = std::this_thread::get_id() != caller;
    for (int y = begin; y < end; ++y) {
      const unsigned char *src_row = in.pixelPtr + static_cast<std::ptrdiff_t>(y) * in.pitch;
      unsigned char *out_row = out + static_cast<std::ptrdiff_t>(y) * in.width;
      if (rgba_row != nullptr) {
        rgba_row(src_row, out_row, in.width);
      } else {
        gray_general_row(src_row, out_row, in.width, in);
      }
#ifdef VEK_CPU_CLONES
      if (give_back && worker) {
        evict_lines(src_row, static_cast<std::ptrdiff_t>(in.width) * in.pixelSize);
      }
#endif
    }
  });
}

Outcome img_gray(Tk_PhotoHandle photo) {
  const Tk_PhotoImageBlock in = photo_block(photo);
  const auto out_bytes = checked_bytes(in.width, in.height);
  if (!out_bytes) {
    return StatusCode::too_large;
  }
  PixelBuffer buffer = attempt_pixels(*out_bytes);
  if (!buffer) {
    return StatusCode::no_memory;
  }
  gray_pixels(in, buffer.get());
  return photo_put(photo, one_byte_block(buffer.get(), in.width, in.height));
}

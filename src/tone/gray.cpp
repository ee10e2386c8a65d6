// Grayscale: one byte a pixel, (r + g + b) / 3 composited over white by
// alpha, all in integers with truncation.
#include <cstddef>
#include <cstdint>
#include <thread>

#include "base/cpu_features.h"
#include "parallel/parallel.h"
#include "photo/photo.h"
#include "tone/tone.h"
#include "tone/tone_kernels.h"

#ifdef VEK_CPU_CLONES
#include <immintrin.h>
#endif

namespace {

// Every intermediate fits in 16 unsigned bits (the sum is at most 765, the
// product at most 65025), which lets the compiler divide whole vectors by 3
// and by 255 with 16-bit multiply-high instructions.
inline unsigned char gray_level(unsigned r, unsigned g, unsigned b, unsigned a) {
  const auto m = static_cast<std::uint16_t>(static_cast<std::uint16_t>(r + g + b) / 3);
  const auto k = static_cast<std::uint16_t>(static_cast<std::uint16_t>((255 - m) * a) / 255);
  return static_cast<unsigned char>(255 - k);
}

inline void gray_rgba_pixels(const unsigned char *__restrict src, unsigned char *__restrict out,
                             int width) {
  for (int x = 0; x < width; ++x) {
    const unsigned char *pixel = src + 4 * x;
    out[x] = gray_level(pixel[0], pixel[1], pixel[2], pixel[3]);
  }
}

void gray_rgba_row(const unsigned char *__restrict src, unsigned char *__restrict out, int width) {
  gray_rgba_pixels(src, out, width);
}

#ifdef VEK_CPU_CLONES
// The same loop, vectorised by the compiler over twice as many pixels.
VEK_TARGET_AVX2 void gray_rgba_row_avx2(const unsigned char *__restrict src,
                                        unsigned char *__restrict out, int width) {
  gray_rgba_pixels(src, out, width);
}
#endif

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

#ifdef VEK_CPU_CLONES
// Takes the lines of `bytes` bytes from `row` on out of every cache.
VEK_TARGET_CLFLUSHOPT void evict(const unsigned char *row, std::ptrdiff_t bytes) {
  auto *first = const_cast<unsigned char *>(row);
  for (std::ptrdiff_t at = 0; at < bytes; at += 64) {
    _mm_clflushopt(first + at);
  }
  _mm_clflushopt(first + bytes - 1);
}
#endif

}  // namespace

void gray_pixels(const Tk_PhotoImageBlock &in, unsigned char *out) {
  const bool rgba = is_rgba_block(in);
#ifdef VEK_CPU_CLONES
  const bool avx2 = cpu_has_avx2();
#else
  const bool avx2 = false;
#endif
  [[maybe_unused]] const auto caller = std::this_thread::get_id();
  // The calling thread's put writes over these pixels next. A pixel row
  // that a worker has read is in that worker's caches, and each line of
  // it must be taken from there first: the worker gives its rows back
  // at once, which brings the put close to the cost of the put alone
  // (scripts/bench.sh). The pass itself: roughly a third of a nanosecond a
  // pixel on one core.
  parallel_for(in.height, in.width / 3 + 1, [&](int begin, int end) {
#ifdef VEK_CPU_CLONES
    const bool give_back = cpu_has_clflushopt() && std::this_thread::get_id() != caller;
#endif
    for (int y = begin; y < end; ++y) {
      const unsigned char *src_row = in.pixelPtr + static_cast<std::ptrdiff_t>(y) * in.pitch;
      unsigned char *out_row = out + static_cast<std::ptrdiff_t>(y) * in.width;
      if (rgba && avx2) {
#ifdef VEK_CPU_CLONES
        gray_rgba_row_avx2(src_row, out_row, in.width);
#endif
      } else if (rgba) {
        gray_rgba_row(src_row, out_row, in.width);
      } else {
        gray_general_row(src_row, out_row, in.width, in);
      }
#ifdef VEK_CPU_CLONES
      if (give_back && in.width > 0) {
        evict(src_row, static_cast<std::ptrdiff_t>(in.width) * in.pixelSize);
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

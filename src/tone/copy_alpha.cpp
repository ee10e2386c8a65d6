// Alpha copy: the destination's colours with the source's alpha, made in a
// buffer of our own and put over the destination. Writing into Tk's
// storage would change the photo before Tk had agreed to the put, and Tk
// copies a block that lies in its storage anyway (the same memory, taken
// later, where running out of it left the alpha changed and the call
// failed).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "parallel/parallel.h"
#include "photo/photo.h"
#include "tone/tone.h"

namespace {

// Whole pixels at a time: keep the destination's first three bytes, take
// the source's fourth.
void copy_alpha_row(const unsigned char *src, const unsigned char *colours, unsigned char *dst,
                    int width) {
  constexpr unsigned char keep[4] = {0xff, 0xff, 0xff, 0};
  std::uint32_t keep_mask = 0;
  std::memcpy(&keep_mask, keep, 4);
  for (int x = 0; x < width; ++x) {
    std::uint32_t s = 0;
    std::uint32_t d = 0;
    std::memcpy(&s, src + 4 * x, 4);
    std::memcpy(&d, colours + 4 * x, 4);
    d = (d & keep_mask) | (s & ~keep_mask);
    std::memcpy(dst + 4 * x, &d, 4);
  }
}

}  // namespace

Outcome img_copy_alpha(Tk_PhotoHandle source, Tk_PhotoHandle destination) {
  const Tk_PhotoImageBlock dst = photo_block(destination);
  const Tk_PhotoImageBlock src = photo_block(source);
  if (dst.pixelSize != 4 || src.pixelSize != 4) {
    return StatusCode::ok;
  }
  const auto bytes = checked_bytes(4, dst.width, dst.height);
  if (!bytes) {
    return StatusCode::too_large;
  }
  PixelBuffer buffer = attempt_pixels(*bytes);
  if (!buffer) {
    return StatusCode::no_memory;
  }
  const Tk_PhotoImageBlock out = rgba_block(buffer.get(), dst.width, dst.height);
  // Source and destination may be the same photo: both are only read.
  parallel_for(dst.height, dst.width / 3 + 1, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const unsigned char *src_row = src.pixelPtr + static_cast<std::ptrdiff_t>(y) * src.pitch;
      const unsigned char *dst_row = dst.pixelPtr + static_cast<std::ptrdiff_t>(y) * dst.pitch;
      copy_alpha_row(src_row, dst_row, out.pixelPtr + static_cast<std::ptrdiff_t>(y) * out.pitch,
                     dst.width);
    }
  });
  return photo_put(destination, out);
}

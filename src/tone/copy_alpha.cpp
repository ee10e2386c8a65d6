// Alpha copy: the alpha of every source pixel goes into the destination
// photo's own storage, which is then put back so that Tk takes note of the
// new transparency. No buffer is allocated.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "parallel/parallel.h"
#include "photo/photo.h"
#include "tone/tone.h"

namespace {

// Whole pixels at a time: keep the destination's first three bytes, take
// the source's fourth.
void copy_alpha_row(const unsigned char *src, unsigned char *dst, int width) {
  constexpr unsigned char keep[4] = {0xff, 0xff, 0xff, 0};
  std::uint32_t keep_mask = 0;
  std::memcpy(&keep_mask, keep, 4);
  for (int x = 0; x < width; ++x) {
    std::uint32_t s = 0;
    std::uint32_t d = 0;
    std::memcpy(&s, src + 4 * x, 4);
    std::memcpy(&d, dst + 4 * x, 4);
    d = (d & keep_mask) | (s & ~keep_mask);
    std::memcpy(dst + 4 * x, &d, 4);
  }
}

}  // namespace

Outcome img_copy_alpha(Tk_PhotoHandle source, Tk_PhotoHandle destination) {
  const Tk_PhotoImageBlock dst = photo_block(destination);
  const Tk_PhotoImageBlock src = photo_block(source);
  if (dst.pixelSize != 4 || src.pixelSize != 4) {
    return Outcome::ok;
  }
  // Source and destination may be the same photo: each band reads and
  // writes its own rows only.
  parallel_for(dst.height, dst.width / 3 + 1, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const unsigned char *src_row = src.pixelPtr + static_cast<std::ptrdiff_t>(y) * src.pitch;
      unsigned char *dst_row = dst.pixelPtr + static_cast<std::ptrdiff_t>(y) * dst.pitch;
      copy_alpha_row(src_row, dst_row, dst.width);
    }
  });
  return photo_put(destination, dst);
}

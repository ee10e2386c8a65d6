// Grayscale: one byte a pixel, (r + g + b) / 3 composited over white by
// alpha, all in integers with truncation.
#include "tone/tone.h"

#include "photo/photo.h"

namespace {

inline unsigned char gray_level(int r, int g, int b, int a) {
  const int m = (r + g + b) / 3;
  const int k = ((255 - m) * a) / 255;
  return static_cast<unsigned char>(255 - k);
}

}  // namespace

void img_gray(Tk_PhotoHandle photo) {
  const Tk_PhotoImageBlock in = photo_block(photo);
  const auto out_bytes = checked_bytes(in.width, in.height);
  if (!out_bytes) {
    return;
  }
  PixelBuffer buffer = attempt_pixels(*out_bytes);
  if (!buffer) {
    return;
  }

  const int s = in.pixelSize;
  const bool has_alpha = s == 4;
  for (int y = 0; y < in.height; ++y) {
    const unsigned char *src = in.pixelPtr + static_cast<std::ptrdiff_t>(y) * in.pitch;
    unsigned char *out = buffer.get() + static_cast<std::ptrdiff_t>(y) * in.width;
    for (int x = 0; x < in.width; ++x, src += s) {
      out[x] = gray_level(src[in.offset[0]], src[in.offset[1]], src[in.offset[2]],
                          has_alpha ? src[3] : 255);
    }
  }

  // One byte serves as red, green and blue; the offset of alpha lies
  // outside the pixel, so the block carries none and Tk makes it opaque.
  Tk_PhotoImageBlock out{};
  out.pixelPtr = buffer.get();
  out.width = in.width;
  out.height = in.height;
  out.pitch = in.width;
  out.pixelSize = 1;
  out.offset[0] = out.offset[1] = out.offset[2] = 0;
  out.offset[3] = 1;
  photo_put(photo, out);
}

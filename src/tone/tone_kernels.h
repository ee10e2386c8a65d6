// The pixel loops of gray and black and white on any block layout, kept
// apart from the Tk round trips so that unit tests can run them on blocks
// that Tk never hands out.
#pragma once

#include <tk.h>

#include <functional>

// The one-byte block of gray and black and white: the byte serves as red,
// green and blue; alpha's offset lies outside the pixel, so Tk makes every
// pixel opaque.
inline Tk_PhotoImageBlock one_byte_block(unsigned char *pixels, int width, int height) {
  Tk_PhotoImageBlock block{};
  block.pixelPtr = pixels;
  block.width = width;
  block.height = height;
  block.pitch = width;
  block.pixelSize = 1;
  block.offset[0] = block.offset[1] = block.offset[2] = 0;
  block.offset[3] = 1;
  return block;
}

// Writes the gray level of every pixel of `in` to `out` (width × height
// bytes, rows packed): red, green and blue through the block's offsets,
// alpha at +3 of a four-byte pixel, every other pixel size opaque.
void gray_pixels(const Tk_PhotoImageBlock &in, unsigned char *out);

// Error diffusion over width × height bytes, rows packed: from the gray
// levels in `gray` to 0 or 255 for every pixel in `out`, which may be
// `gray` itself. Each working value is clamped to a byte as it takes its
// shares, as if it lived in the photo. `beside`, when given, runs on the
// calling thread while the workers diffuse; it may read `gray`, since
// `out` is written only once it has returned.
void diffuse_bw(const unsigned char *gray, unsigned char *out, int width, int height,
                const std::function<void()> &beside = {});

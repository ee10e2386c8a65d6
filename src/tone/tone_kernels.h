// The pixel loops of gray and black and white on any block layout, kept
// apart from the Tk round trips so that unit tests can run them on blocks
// that Tk never hands out.
#pragma once

#include <tk.h>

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

// Error diffusion over the first byte of every pixel of `work`, which holds
// the working values and receives the shares in place; writes 0 or 255 for
// every pixel to `out` (width × height bytes, rows packed).
void diffuse_bw(const Tk_PhotoImageBlock &work, unsigned char *out);

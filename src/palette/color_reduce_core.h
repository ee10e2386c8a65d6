// Palette reduction on a plain pixel block through the platform's bitmap
// copy. It needs no Tcl or Tk, so that the same code also runs on Windows.
#pragma once

#include <functional>

#include "palette/reduce_status.h"

// Red, green and blue of pixel (x, y) are the bytes at first + y × pitch +
// x × pixel_size + 0, 1 and 2. Any further byte of a pixel is left alone.
struct ReducePixels {
  unsigned char *first;
  int width;
  int height;
  int pitch;
  int pixel_size;
};

// Gives every pixel the colour the platform picks for it from the table of
// bpp (1: black and white; 4: the stock default palette; 8: a halftone
// palette). `written` runs once the new colours are in the pixels, while
// the platform objects are still held. Any status but ReduceStatus::ok leaves
// the pixels as they were. Nothing is printed: the command reports.
ReduceOutcome color_reduce_pixels(const ReducePixels &pixels, int bpp,
                                  const std::function<void()> &written);

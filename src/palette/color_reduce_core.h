// Palette reduction on a plain pixel block through the platform's bitmap
// copy. It needs no Tcl or Tk, so that the same code also runs on Windows.
#pragma once

#include <functional>

#include "base/outcome.h"

// Red, green and blue of pixel (x, y) are the bytes at source + y × pitch
// + x × pixel_size + 0, 1 and 2; the reduced colours go to the same places
// at target, which may be source. A further byte of a pixel is copied from
// source to target; the bytes between rows are neither read nor written.
struct ReducePixels {
  const unsigned char *source;
  unsigned char *target;
  int width;
  int height;
  int pitch;
  int pixel_size;
};

// How the layer's work is done. Step by step is the platform's way: the
// 24-bit bitmap filled from the pixels, the copy into the bitmap of bpp
// bits, and a GetPixel for every pixel. Where our layer stands in for the
// platform, fused passes match straight from the pixels into the target,
// with the same calls, failure points and statuses and the same bytes; on
// Windows the platform's calls are made step by step either way.
enum class ReducePasses { fused, step_by_step };

// Gives every pixel the colour the platform picks for it from the table of
// bpp (1: black and white; 4: the stock default palette; 8: a halftone
// palette). `written` runs once the new colours are in the target, while
// the platform objects are still held. Any status but StatusCode::ok
// leaves the target as it was. Nothing is printed: the command reports.
Outcome color_reduce_pixels(const ReducePixels &pixels, int bpp,
                            const std::function<void()> &written,
                            ReducePasses passes = ReducePasses::fused);

// Our layer's GetPixel, inline: the read-back calls it for every pixel of
// the photo, so its few loads are worth having in the caller's loop. Only
// gdi.h includes this, off Windows.
#pragma once

#include <cstddef>

// A memory context keeps a copy of what GetPixel needs of the bitmap it
// holds, one step closer than the bitmap itself. The screen holds none.
struct GdiContext {
  GdiBitmap *surface = nullptr;
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  const unsigned char *top_row = nullptr;
  std::ptrdiff_t row_step = 0;
  const COLORREF *colour_refs = nullptr;
};

// The colour of pixel (x, y) of the bitmap the context holds, or
// CLR_INVALID outside it. It reads the context alone, never the layer's
// registry, so that the worker threads may call it.
inline COLORREF GetPixel(HDC context, int x, int y) {
  if (context == nullptr) {
    return CLR_INVALID;
  }
  // Every field is read before any test: in a caller's loop over a row
  // the loads then do not depend on a branch and move out of the loop.
  const int width = context->width;
  const int height = context->height;
  const int bits_per_pixel = context->bits_per_pixel;
  const unsigned char *const top_row = context->top_row;
  const std::ptrdiff_t row_step = context->row_step;
  const COLORREF *const colour_refs = context->colour_refs;
  // Tests rather than a switch, the row's first: a caller's loop over a
  // row can then be split into one loop per depth.
  if (static_cast<unsigned>(y) >= static_cast<unsigned>(height) ||
      static_cast<unsigned>(x) >= static_cast<unsigned>(width)) {
    return CLR_INVALID;
  }
  const unsigned char *row = top_row + y * row_step;
  if (bits_per_pixel == 8) {
    return colour_refs[row[x]];
  }
  if (bits_per_pixel == 4) {
    return colour_refs[(row[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 15];
  }
  if (bits_per_pixel == 1) {
    return colour_refs[(row[x >> 3] >> (7 - (x & 7))) & 1];
  }
  const unsigned char *bgr = row + 3 * static_cast<std::ptrdiff_t>(x);
  return COLORREF{bgr[2]} | COLORREF{bgr[1]} << 8 | COLORREF{bgr[0]} << 16;
}

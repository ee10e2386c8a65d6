// The graphics layer's own objects behind the handles of gdi.h. Only the
// layer itself sees them; the reduction core knows the handles alone.
#pragma once

#include <cstddef>

#include "gdi/gdi.h"

struct GdiBitmap {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  // Row y of the picture starts at top_row + y * row_step, whichever way
  // the rows lie in memory.
  unsigned char *top_row = nullptr;
  std::ptrdiff_t row_step = 0;
  int colour_count = 0;
  RGBQUAD colours[256] = {};
  COLORREF colour_refs[256] = {};
  GdiContext *selected_into = nullptr;
  unsigned char *memory = nullptr;
  std::size_t memory_bytes = 0;
  bool mapped = false;
  bool stock = false;
};

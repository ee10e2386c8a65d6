// The read-back of a row: its colours from the platform's GetPixel into
// the photo, shared by the plain loop (palette/color_reduce_core.cpp) and
// its AVX2 build (palette/read_back_avx2.cpp), which inline it each for
// their own instruction set.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/cpu_features.h"
#include "gdi/gdi.h"

// Colours of a piece of a row into the target: red, green and blue in
// bytes 0, 1 and 2 of each pixel, a fourth byte from the source.
VEK_INLINE void store_colours(const COLORREF *colours, int n, int size, const unsigned char *source,
                              unsigned char *pixel) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (size == 4) {
    // A colour's three low bytes are red, green and blue in memory order:
    // one word per pixel takes the fourth byte and vectorises.
    for (int x = 0; x < n; ++x, source += 4, pixel += 4) {
      std::uint32_t old = 0;
      std::memcpy(&old, source, sizeof old);
      const std::uint32_t merged = (old & 0xff000000u) | (colours[x] & 0x00ffffffu);
      std::memcpy(pixel, &merged, sizeof merged);
    }
    return;
  }
#endif
  for (int x = 0; x < n; ++x, source += size, pixel += size) {
    const COLORREF colour = colours[x];
    if (size == 4) {
      pixel[3] = source[3];
    }
    pixel[0] = static_cast<unsigned char>(colour & 0xff);
    pixel[1] = static_cast<unsigned char>((colour >> 8) & 0xff);
    pixel[2] = static_cast<unsigned char>((colour >> 16) & 0xff);
  }
}

// The colours of a row a piece at a time, pixel by pixel in column order.
// They go to a buffer on the stack first, which no other pointer reaches:
// the inline GetPixel's loads of the context then stay out of the loop,
// where stores into the photo would make them be repeated for every pixel.
VEK_INLINE void read_back_pieces(HDC context, int y, int width, int size,
                                 const unsigned char *source, unsigned char *pixel) {
  constexpr int piece = 512;
  COLORREF colours[piece];
  // The caller's context is never null; telling the compiler so lets the
  // null test, and with it the context's loads, leave the loop.
  if (context == nullptr) {
    return;
  }
  for (int x = 0; x < width; x += piece) {
    const int n = std::min(piece, width - x);
    for (int i = 0; i < n; ++i) {
      colours[i] = gdi::GetPixel(context, x + i, y);
    }
    store_colours(colours, n, size, source, pixel);
    source += static_cast<std::ptrdiff_t>(n) * size;
    pixel += static_cast<std::ptrdiff_t>(n) * size;
  }
}

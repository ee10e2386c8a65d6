// The palette reduction's one plan: the fill of the 24-bit bitmap, the
// read-back of its colours and the layer's colour match, each the fast
// kernel this processor runs or the plain loop, chosen together in one
// place, once a process (VEKPHOTO_PLAIN_PATHS=1 leaves every plain loop).
// The fast kernels live in the files named by their instruction set.
#pragma once

#include <cstdint>

#include "base/cpu_features.h"
#include "gdi/gdi.h"
#ifndef _WIN32
#include "palette/colour_match.h"
#endif

// Red, green and blue of `width` 4-byte pixels as blue, green, red; returns
// how many pixels are done, the plain loop does the rest.
using FillRowKernel = int (*)(const unsigned char *src, int width, unsigned char *bgr);
// The colours of row y of the context into the target (see read_back_row.h).
using ReadBackKernel = void (*)(HDC context, int y, int width, int size,
                                const unsigned char *source, unsigned char *pixel);
#ifndef _WIN32
// The match's kernels (colour_match.h): each returns how many pixels are
// done, the plain loop does the rest.
using MatchCellsKernel = int (*)(const ColourMatch &match, const unsigned char *bgr, int n,
                                 unsigned char *indices);
using MatchPixelsCellsKernel = int (*)(const PixelMatch &match, const unsigned char *from, int n,
                                       unsigned char *to);
using MatchPixelsSplitKernel = int (*)(const ColourSplit &split, const std::uint32_t *colours,
                                       const unsigned char *from, int n, unsigned char *to);
#endif

// The plain read-back (palette/color_reduce_core.cpp).
void read_back_row_plain(HDC context, int y, int width, int size, const unsigned char *source,
                         unsigned char *pixel);

#ifdef VEK_CPU_CLONES
// palette/fill_row_ssse3.cpp
VEK_TARGET_SSSE3 int fill_row_ssse3(const unsigned char *src, int width, unsigned char *bgr);
// palette/read_back_avx2.cpp
VEK_TARGET_AVX2 void read_back_row_avx2(HDC context, int y, int width, int size,
                                        const unsigned char *source, unsigned char *pixel);
#ifndef _WIN32
// palette/colour_match_avx2.cpp
VEK_TARGET_AVX2 int match_cells_avx2(const ColourMatch &match, const unsigned char *bgr, int n,
                                     unsigned char *indices);
VEK_TARGET_AVX2 int match_pixels_cells_avx2(const PixelMatch &match, const unsigned char *from,
                                            int n, unsigned char *to);
VEK_TARGET_AVX2 int match_pixels_split_avx2(const ColourSplit &split, const std::uint32_t *colours,
                                            const unsigned char *from, int n, unsigned char *to);
#endif
#endif

// Null where no fast kernel is taken: the plain loop does every pixel.
struct PaletteKernels {
  FillRowKernel fill_rgba = nullptr;
  ReadBackKernel read_back = read_back_row_plain;
#ifndef _WIN32
  // The 4-byte pixels' match; the cells' only where the match has cell tables.
  MatchCellsKernel match_cells = nullptr;
  MatchPixelsCellsKernel match_pixels_cells = nullptr;
  MatchPixelsSplitKernel match_pixels_split = nullptr;
#endif
};

inline const PaletteKernels &palette_kernels() {
  static const PaletteKernels kernels = [] {
    PaletteKernels chosen;
#ifdef VEK_CPU_CLONES
    if (cpu_has_ssse3()) {
      chosen.fill_rgba = fill_row_ssse3;
    }
    if (cpu_has_avx2()) {
      chosen.read_back = read_back_row_avx2;
#ifndef _WIN32
      chosen.match_cells = match_cells_avx2;
      chosen.match_pixels_cells = match_pixels_cells_avx2;
      chosen.match_pixels_split = match_pixels_split_avx2;
#endif
    }
#endif
    return chosen;
  }();
  return kernels;
}

// The quarter turns' block kernel in AVX2 (geometry/ only).
#pragma once

#include <tk.h>

#include <algorithm>
#include <cstddef>

#include "base/cpu_features.h"

// Source rows [r_begin, r_end) by columns [c_begin, c_end), both spans
// multiples of 8.
struct BlockArea {
  int r_begin, r_end;
  int c_begin, c_end;
};

// Blocks of 8 source rows taken together down one strip of 8 columns: the
// source lines and output rows of a tile stay in the L1 cache.
constexpr int block_rows_per_tile = 8;

#ifdef VEK_CPU_CLONES
// Writes the pixels of `area` of `in` (Tk's layout) turned a quarter turn
// clockwise or counter-clockwise into `out`, whose rows lie `out_pitch`
// bytes apart.
VEK_TARGET_AVX2 void turn_blocks_avx2(const Tk_PhotoImageBlock &in, unsigned char *out,
                                      int out_pitch, bool clockwise, const BlockArea &area);
#endif

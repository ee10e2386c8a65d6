// The pixel walks of the geometry operations without their photo round trips,
// so that unit tests can run them on block layouts that Tk never hands out.
#pragma once

#include <tk.h>

// `fastest` lets a walk take its fast path where the block allows one;
// `general` forces the plain path, which must give the same bytes.
enum class PixelPath { fastest, general };

// Writes `in` turned by `angle` (90 clockwise, 180, 270; any other angle
// copies every pixel to its own place) into `out`, whose rows lie
// `out_pitch` bytes apart. Reads no alpha unless the pixel has 4 bytes.
void rotate_pixels(const Tk_PhotoImageBlock &in, int angle, unsigned char *out, int out_pitch,
                   PixelPath path = PixelPath::fastest);

// Where each band of the bilinear resize keeps its work space: `heap` as
// it should, `stack` as it does when the heap has no room (a test of it).
enum class BandScratch { heap, stack };

// Writes `in` resized by bilinear interpolation to width × height (both at
// least 1; `in` not empty) into `out`, whose rows lie s × width bytes apart.
void resize_bilinear_pixels(const Tk_PhotoImageBlock &in, int width, int height, unsigned char *out,
                            PixelPath path = PixelPath::fastest,
                            BandScratch scratch = BandScratch::heap);

// Writes `in` resized by nearest neighbour to width × height (both at least
// 1; `in` not empty) into `out`, whose rows lie s × width bytes apart.
// `col_offset` is room for width ints, the walk's column table.
void resize_nearest_pixels(const Tk_PhotoImageBlock &in, int width, int height, unsigned char *out,
                           int *col_offset, PixelPath path = PixelPath::fastest);

// Operations that change a photo's size or orientation. A failed one (its
// size does not fit in 32 bits, its buffer cannot be had, Tk refuses the
// result) leaves the photo unchanged.
#pragma once

#include <tk.h>

#include "base/outcome.h"

Outcome img_resize_nearest(Tk_PhotoHandle photo, int width, int height);
Outcome img_resize_bilinear(Tk_PhotoHandle photo, int width, int height);

// Turns the photo clockwise by 90, by 180 or by 270 degrees; any other angle
// puts every pixel back in its place.
Outcome img_rotate(Tk_PhotoHandle photo, int angle);

// The resize that the option -algo selects: 2 is bilinear, anything else
// nearest-neighbour.
inline Outcome img_resize(Tk_PhotoHandle photo, int width, int height, int algo) {
  return algo == 2 ? img_resize_bilinear(photo, width, height)
                   : img_resize_nearest(photo, width, height);
}

// Resize to percent of each side, rounded to the nearest pixel; algo 2 is
// bilinear, anything else nearest-neighbour. Fails as the resize, or
// too_large when a side × percent does not fit in 32 bits.
Outcome img_scale_percent(Tk_PhotoHandle photo, int percent, int algo);
Outcome img_scale_percent_xy(Tk_PhotoHandle photo, int percent_x, int percent_y, int algo);

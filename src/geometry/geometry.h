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

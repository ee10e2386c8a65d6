// Operations that change pixel values without moving pixels. A failed one
// leaves the photo as it was, except where its comment says otherwise.
#pragma once

#include <tk.h>

#include "base/outcome.h"

// Turns the photo gray in place: the mean of red, green and blue laid over
// white by alpha. Afterwards the photo is opaque with red = green = blue.
// Fails when the byte count does not fit in 32 bits, memory runs out or Tk
// refuses the put.
Outcome img_gray(Tk_PhotoHandle photo);

// Turns the photo black and white in place by error diffusion, after gray.
// Afterwards every pixel is opaque black or opaque white. Fails unchanged
// when its byte count does not fit in 32 bits, memory runs out or Tk
// refuses the gray put; fails with the photo left gray when Tk refuses the
// final put.
Outcome img_bw(Tk_PhotoHandle photo);

// Writes the alpha of every pixel of `source` into the pixel at the same
// place in `destination`, whose red, green and blue stay, through a buffer
// of 4 bytes a pixel put over the destination. The caller makes sure that
// the sizes match; nothing happens unless both have four bytes a pixel.
// Fails, with the destination as it was, when the byte count does not fit
// in 32 bits, memory runs out or Tk refuses the put.
Outcome img_copy_alpha(Tk_PhotoHandle source, Tk_PhotoHandle destination);

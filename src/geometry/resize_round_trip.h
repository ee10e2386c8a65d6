// The photo round trip that both resizes share; only their pixel walks
// differ.
#pragma once

#include <tk.h>

#include "base/outcome.h"

// Writes `in` (not empty) resized to width × height (both at least 1) into
// `out`, rows s × width bytes apart; no_memory when its working memory
// cannot be had.
using ResizeWalk = Outcome (*)(const Tk_PhotoImageBlock &in, int width, int height,
                               unsigned char *out);

// Gives the photo width × height pixels made by `walk`. A photo without
// pixels has nothing to sample: it takes the new size fully transparent,
// as Tk itself fills a photo that grows.
Outcome resize_round_trip(Tk_PhotoHandle photo, int width, int height, ResizeWalk walk);

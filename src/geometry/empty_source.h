// Shared by the resizes: a photo without pixels has nothing to sample.
#pragma once

#include <tk.h>

#include "photo/photo.h"

// Gives the empty photo the requested shape with fully transparent pixels,
// as Tk itself fills a photo that grows.
Outcome fill_empty_source(Tk_PhotoHandle photo, const Tk_PhotoImageBlock &in,
                          const OutputShape &shape);

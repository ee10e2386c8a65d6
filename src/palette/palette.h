// Palette reduction: what the rest of the library may call.
#pragma once

#include <tk.h>

#include "base/outcome.h"

// Reduces the photo's colours to the table of bpp (1, 4 or 8) through the
// graphics layer, in place; alpha and size stay. A failed reduction (see
// the statuses of the reduction's platform steps, memory for a copy of the
// pixels, and Tk's put) leaves the photo as it was.
Outcome img_color_reduce(Tk_PhotoHandle photo, int bpp);

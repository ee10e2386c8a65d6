// The 3×3 neighbourhood filters of the filter stage. One that fails (its
// buffers cannot be had, Tk refuses the result) leaves the photo unchanged,
// except that the edge maps have already turned it gray.
#pragma once

#include <tk.h>

#include "base/outcome.h"

// Filter 1 sharpens, 2 smooths, 3 to 6 draw edge maps; filter_data 0 picks
// each filter's default. Any other number does nothing and succeeds.
Outcome img_filter(Tk_PhotoHandle photo, int number, double filter_data);

// Neighbours weigh -strength, the pixel 8 × strength + 1.
Outcome img_filter_sharpen(Tk_PhotoHandle photo, double strength);

// The 1-2-1 by 1-2-1 mean, with weights and divisor scaled by `scale`.
Outcome img_filter_smooth(Tk_PhotoHandle photo, double scale);

// Gray first, then black where filter 3 to 6 responds beyond the threshold
// (0 to 255) and white elsewhere.
Outcome img_filter_edges(int number, Tk_PhotoHandle photo, double threshold);

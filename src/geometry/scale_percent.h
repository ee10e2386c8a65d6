// The percentage sizes of ::VEK::imgtransform's size and enlargement stages,
// free of Tcl and Tk: the tool's helper runs the same arithmetic.
#pragma once

#include <optional>

// (side × percent + 50) / 100 in signed 32-bit integers: halves round up.
// Nothing when the product does not fit.
std::optional<int> percent_of(int side, int percent);

struct PhotoSize {
  int width;
  int height;
};

// WIDTH × HEIGHT at percent_x of the width and percent_y of the height, or
// nothing when a side does not fit.
std::optional<PhotoSize> scaled_size(int width, int height, int percent_x, int percent_y);

/*
 * Scales both sides by percentages; one side out of range voids the whole size.
 */
#include "geometry/scale_percent.h"

#include <climits>
#include <cstdint>

std::optional<int> percent_of(int side, int percent) {
  const std::int64_t scaled = std::int64_t{side} * percent + 50;
  // Tested before the division: 21474837 at 100 percent makes 2147483750 and is refused, though
  // the quotient would fit.
  if (scaled > INT_MAX || scaled < INT_MIN) {
    return std::nullopt;
  }
  return static_cast<int>(scaled / 100);
}

std::optional<PhotoSize> scaled_size(int width, int height, int percent_x, int percent_y) {
  const auto new_width = percent_of(width, percent_x);
  const auto new_height = percent_of(height, percent_y);
  if (!new_width || !new_height) {
    return std::nullopt;
  }
  return PhotoSize{*new_width, *new_height};
}

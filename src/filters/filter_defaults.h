// What filter_data 0 stands for in each filter. The tool's usage text, its
// stage rules and the manual pages show these numbers (the build prints them
// for the tool; scripts/check-sources.sh holds the manual pages to them).
#pragma once

struct FilterDefault {
  const char *filter;
  double value;
  // The decimals the texts show it with.
  int decimals;
};

inline constexpr FilterDefault sharpen_default = {"sharpen", 0.5, 1};
inline constexpr FilterDefault smooth_default = {"smooth", 1.0, 1};
inline constexpr FilterDefault edge_threshold_default = {"edges", 30.0, 0};

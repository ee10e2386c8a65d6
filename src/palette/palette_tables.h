// The three fixed palettes the reduction matches against, index by index:
// black and white (1 bit), the platform's 16 default colours (4 bits) and
// its halftone palette (8 bits). The graphics stand-in and the unit tests
// read these, and the build prints them for the Tcl tests.
#pragma once

#include <array>
#include <cstddef>

struct PaletteColour {
  unsigned char r;
  unsigned char g;
  unsigned char b;
};

inline constexpr std::array<PaletteColour, 2> black_and_white_palette = {{
    {0, 0, 0},
    {255, 255, 255},
}};

inline constexpr std::array<PaletteColour, 16> default_palette = {{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {192, 192, 192},
    {128, 128, 128},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

namespace palette_detail {

// The 6 x 6 x 6 cube, entry 36r + 6g + b = (51r, 51g, 51b), then the 40
// grays k x 255 / 41 rounded to nearest for k = 1 to 40.
constexpr std::array<PaletteColour, 256> halftone() {
  std::array<PaletteColour, 256> entries{};
  std::size_t at = 0;
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        entries[at++] = {static_cast<unsigned char>(51 * r), static_cast<unsigned char>(51 * g),
                         static_cast<unsigned char>(51 * b)};
      }
    }
  }
  for (int k = 1; k <= 40; ++k) {
    const auto level = static_cast<unsigned char>((k * 255 * 2 + 41) / 82);
    entries[at++] = {level, level, level};
  }
  return entries;
}

}  // namespace palette_detail

inline constexpr std::array<PaletteColour, 256> halftone_palette = palette_detail::halftone();

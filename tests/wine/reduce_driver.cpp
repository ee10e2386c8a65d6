// Runs the palette reduction's core on Windows (under Wine here) for every
// case of wine_cases.h and prints what the platform gave, for
// wine_compare to set beside our layer:
//   palette 4|8 COUNT then r g b flags for each entry the platform reports
//   case INDEX STATUS then the case's bytes afterwards, in hexadecimal
#include <windows.h>

#include <cstdio>
#include <vector>

#include "palette/color_reduce_core.h"
#include "wine/wine_cases.h"

namespace {

void print_palette(int bpp, HPALETTE palette) {
  const UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
  std::vector<PALETTEENTRY> entries(count);
  GetPaletteEntries(palette, 0, count, entries.data());
  std::printf("palette %d %u", bpp, count);
  for (const PALETTEENTRY &e : entries) {
    std::printf(" %d %d %d %d", e.peRed, e.peGreen, e.peBlue, e.peFlags);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  print_palette(4, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
  HDC screen = GetDC(nullptr);
  HPALETTE halftone = CreateHalftonePalette(screen);
  print_palette(8, halftone);
  DeleteObject(halftone);
  ReleaseDC(nullptr, screen);

  const std::vector<WineCase> &cases = wine_cases();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const WineCase &c = cases[k];
    std::vector<unsigned char> bytes = case_pixels(c);
    const ReducePixels pixels{bytes.data(), bytes.data(),  c.width,
                              c.height,     case_pitch(c), c.pixel_size};
    const int status = static_cast<int>(color_reduce_pixels(pixels, c.bpp, [] {}).code);
    std::printf("case %u %d ", static_cast<unsigned>(k), status);
    for (unsigned char value : bytes) {
      std::printf("%02x", value);
    }
    std::printf("\n");
  }
  return 0;
}

// Sets what Wine's graphics device interface made of the cases of
// wine_cases.h (the output of reduce_driver.exe, on standard input) beside
// our layer:
//   bpp 1: the bytes must be the same as our reduction's.
//   bpp 4, 8: our matching is given Wine's colour table, and the pixels
//     where it picks another colour than Wine are counted and shown.
//   Every reduction at 1, 4 and 8 must succeed on both and give only
//   colours of its table, with the bytes beyond red, green and blue kept.
// Other depths are reported for information. Exits 1 on a difference that
// must not be, 0 otherwise.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "palette/color_reduce_core.h"
#include "wine/wine_cases.h"

namespace {

// A colour without its flags or alpha, ordered so that it can be kept in a std::set.
struct Colour {
  int red;
  int green;
  int blue;
  bool operator<(const Colour &o) const {
    return red != o.red ? red < o.red : green != o.green ? green < o.green : blue < o.blue;
  }
  bool operator==(const Colour &o) const {
    return red == o.red && green == o.green && blue == o.blue;
  }
};

std::string text(const Colour &c) {
  return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
         std::to_string(c.blue) + ")";
}

// The squared distance, with no root taken, since only comparisons matter. The largest value is 3
// × 255² = 195075, well within an int.
int distance(const Colour &a, const Colour &b) {
  const int dr = a.red - b.red;
  const int dg = a.green - b.green;
  const int db = a.blue - b.blue;
  return dr * dr + dg * dg + db * db;
}

// Takes red, green and blue from the first three bytes of the pixel, so the pixel size must be at
// least 3.
Colour colour_at(const std::vector<unsigned char> &bytes, const WineCase &c, int x, int y) {
  const unsigned char *p = &bytes[static_cast<std::size_t>(y * case_pitch(c) + x * c.pixel_size)];
  return {p[0], p[1], p[2]};
}

// The bytes that are no red, green or blue of a pixel must stay as they were.
bool others_kept(const std::vector<unsigned char> &before, const std::vector<unsigned char> &after,
                 const WineCase &c) {
  for (std::size_t k = 0; k < before.size(); ++k) {
    // The position within the row tells padding from pixels. With 9 pixels of 3 bytes and 2 of
    // padding the pitch is 29, so byte 56 is at 27 in its row, the first padding byte. In 4-byte
    // pixels the remainder 3 is the fourth byte. An empty case never gets here, so the pitch is
    // not 0.
    const int in_row = static_cast<int>(k % static_cast<std::size_t>(case_pitch(c)));
    const bool colour = in_row < c.width * c.pixel_size && in_row % c.pixel_size < 3;
    if (!colour && before[k] != after[k]) {
      return false;
    }
  }
  return true;
}

// Our layer's bit-block copy into a bitmap with Wine's colour table: the
// colour our matching gives each pixel of the case.
std::vector<Colour> our_matching(const std::vector<unsigned char> &bytes, const WineCase &c,
                                 const std::vector<PALETTEENTRY> &table) {
  // BITMAPINFO itself declares room for one colour only, so this struct puts a full table of 256
  // behind the header.
  struct Info {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } indexed{}, direct{};
  direct.header.biSize = sizeof(BITMAPINFOHEADER);
  direct.header.biWidth = c.width;
  // A negative height makes the rows run from the top down, in the same order as the case's rows.
  direct.header.biHeight = -c.height;
  direct.header.biPlanes = 1;
  direct.header.biBitCount = 24;
  indexed.header = direct.header;
  // The colour count in the header stays 0 from the initialiser, which stands for the full table
  // of the depth: 16 entries at 4 bits, 256 at 8.
  indexed.header.biBitCount = static_cast<WORD>(c.bpp);
  for (std::size_t k = 0; k < table.size() && k < 256; ++k) {
    indexed.colours[k] = RGBQUAD{table[k].peBlue, table[k].peGreen, table[k].peRed, 0};
  }
  HDC from = CreateCompatibleDC(nullptr);
  HDC to = CreateCompatibleDC(nullptr);
  void *bits = nullptr;
  void *unused = nullptr;
  HBITMAP source = CreateDIBSection(from, reinterpret_cast<BITMAPINFO *>(&direct), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  HBITMAP target = CreateDIBSection(to, reinterpret_cast<BITMAPINFO *>(&indexed), DIB_RGB_COLORS,
                                    &unused, nullptr, 0);
  // Rows of a DIB are padded to a multiple of four bytes: 5 pixels take 15 bytes and a stride of
  // 16, 7 pixels take 21 and a stride of 24.
  const int stride = (3 * c.width + 3) / 4 * 4;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const Colour p = colour_at(bytes, c, x, y);
      // DIB pixels are stored blue first, so the channels are swapped on the way in.
      unsigned char *bgr = static_cast<unsigned char *>(bits) + y * stride + 3 * x;
      bgr[0] = static_cast<unsigned char>(p.blue);
      bgr[1] = static_cast<unsigned char>(p.green);
      bgr[2] = static_cast<unsigned char>(p.red);
    }
  }
  HGDIOBJ old_from = SelectObject(from, source);
  HGDIOBJ old_to = SelectObject(to, target);
  // The copy from 24 bits to the indexed bitmap is where the matching happens: each pixel has to
  // become an entry of the target's table.
  BitBlt(to, 0, 0, c.width, c.height, from, 0, 0, SRCCOPY);
  std::vector<Colour> result;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      // A COLORREF holds red in its lowest byte, then green, then blue. Reading the pixel back
      // gives the table's colour, not the index.
      const COLORREF got = GetPixel(to, x, y);
      result.push_back({static_cast<int>(got & 0xff), static_cast<int>((got >> 8) & 0xff),
                        static_cast<int>((got >> 16) & 0xff)});
    }
  }
  // The old bitmaps go back first, because a bitmap should not be deleted while it is selected
  // into a device context.
  SelectObject(from, old_from);
  SelectObject(to, old_to);
  DeleteObject(source);
  DeleteObject(target);
  DeleteDC(from);
  DeleteDC(to);
  return result;
}

// Two digits make a byte, so "0aff" gives 10 and 255. An empty string gives no bytes, and
// std::stoi throws on a pair that does not start with a hexadecimal digit.
std::vector<unsigned char> from_hex(const std::string &hex) {
  std::vector<unsigned char> bytes(hex.size() / 2);
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    bytes[k] = static_cast<unsigned char>(std::stoi(hex.substr(2 * k, 2), nullptr, 16));
  }
  return bytes;
}

// Prints how the two palettes differ, for information only: nothing here counts as a fault.
void report_palette(int bpp, const std::vector<PALETTEENTRY> &wine) {
  // Ours, as our layer hands them out.
  std::vector<PALETTEENTRY> ours(256);
  UINT count = 0;
  if (bpp == 4) {
    // A stock object belongs to the system and is not deleted, unlike the halftone palette below.
    auto *stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    count = GetPaletteEntries(stock, 0, 256, ours.data());
  } else {
    HDC screen = GetDC(nullptr);
    HPALETTE halftone = CreateHalftonePalette(screen);
    count = GetPaletteEntries(halftone, 0, 256, ours.data());
    DeleteObject(halftone);
    ReleaseDC(nullptr, screen);
  }
  // Only the entries that the depth can address are compared, so further ones in a longer palette
  // are ignored.
  const std::size_t used = bpp == 4 ? 16 : 256;
  int differ = 0;
  std::string examples;
  for (std::size_t k = 0; k < used && k < wine.size(); ++k) {
    const Colour w{wine[k].peRed, wine[k].peGreen, wine[k].peBlue};
    const Colour o{ours[k].peRed, ours[k].peGreen, ours[k].peBlue};
    if (!(w == o)) {
      ++differ;
      if (differ <= 6) {
        examples += " " + std::to_string(k) + ": Wine " + text(w) + " ours " + text(o) + ";";
      }
    }
  }
  std::printf("bpp %d palette: Wine reports %zu entries, ours %u; of the %zu used, %d differ%s\n",
              bpp, wine.size(), count, used, differ, examples.c_str());
}

}  // namespace

int main() {
  // Keyed by depth and by case index, so the order of the input lines does not matter and a
  // repeated line replaces the earlier one.
  std::map<int, std::vector<PALETTEENTRY>> palettes;
  std::map<std::size_t, std::pair<int, std::vector<unsigned char>>> results;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "palette") {
      int bpp = 0;
      std::size_t count = 0;
      words >> bpp >> count;
      std::vector<PALETTEENTRY> entries(count);
      for (PALETTEENTRY &e : entries) {
        int r = 0, g = 0, b = 0, f = 0;
        words >> r >> g >> b >> f;
        e = PALETTEENTRY{static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b),
                         static_cast<BYTE>(f)};
      }
      palettes[bpp] = entries;
    } else if (kind == "case") {
      std::size_t index = 0;
      int status = 0;
      std::string hex;
      // The empty case has no digits on its line. Reading them then fails, but index and status
      // are already in and the string stays empty.
      words >> index >> status >> hex;
      results[index] = {status, from_hex(hex)};
    }
  }
  const std::vector<WineCase> &cases = wine_cases();
  if (palettes.size() != 2 || results.size() != cases.size()) {
    std::printf("the driver's output is incomplete: %zu palettes, %zu of %zu cases\n",
                palettes.size(), results.size(), cases.size());
    return 1;
  }
  report_palette(4, palettes[4]);
  report_palette(8, palettes[8]);

  int faults = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const WineCase &c = cases[k];
    // Generated again from the case's seed, these are the same bytes that the driver started from.
    const std::vector<unsigned char> before = case_pixels(c);
    const int wine_status = results[k].first;
    const std::vector<unsigned char> &wine = results[k].second;
    // The reduction works in place, so it gets a copy and the original pixels remain for the
    // distances below.
    std::vector<unsigned char> ours = before;
    const int our_status =
        static_cast<int>(color_reduce_pixels(ReducePixels{ours.data(), ours.data(), c.width,
                                                          c.height, case_pitch(c), c.pixel_size},
                                             c.bpp, [] {})
                             .code);
    const std::string name = "bpp " + std::to_string(c.bpp) + " " + c.name + " " +
                             std::to_string(c.width) + "x" + std::to_string(c.height);
    // Depths such as 2, 16 and 24 and the empty case only get a line of report, whatever their
    // status.
    if ((c.bpp != 1 && c.bpp != 4 && c.bpp != 8) || c.width == 0 || c.height == 0) {
      std::printf("%s: status Wine %d, ours %d; %s\n", name.c_str(), wine_status, our_status,
                  wine == before                 ? "Wine left the pixels as they were"
                  : wine.size() == before.size() ? "Wine changed the pixels"
                                                 : "Wine's bytes are missing");
      continue;
    }
    // The size is tested before others_kept, which indexes both buffers up to the length of the
    // first.
    if (wine_status != 0 || our_status != 0 || wine.size() != before.size() ||
        !others_kept(before, wine, c)) {
      std::printf("%s: FAILED: status Wine %d, ours %d, or bytes beyond the colours changed\n",
                  name.c_str(), wine_status, our_status);
      ++faults;
      continue;
    }
    if (c.bpp == 1) {
      // At 1 bit the whole buffers are compared, padding and fourth bytes included.
      const bool same = wine == ours;
      std::printf(
          "%s: %s\n", name.c_str(),
          same ? "Wine and our layer give the same bytes" : "FAILED: Wine and our layer differ");
      faults += same ? 0 : 1;
      continue;
    }
    const std::vector<PALETTEENTRY> &entries = palettes[c.bpp];
    const std::size_t used = c.bpp == 4 ? 16 : 256;
    // Entries with the same colour merge here, which does no harm as only membership is asked.
    std::set<Colour> table;
    for (std::size_t e = 0; e < used && e < entries.size(); ++e) {
      table.insert({entries[e].peRed, entries[e].peGreen, entries[e].peBlue});
    }
    const std::vector<Colour> matched = our_matching(before, c, entries);
    int outside = 0;
    int ties = 0;
    int farther = 0;
    int nearer = 0;
    int differ_own = 0;
    std::string examples;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const Colour w = colour_at(wine, c, x, y);
        const Colour o = matched[static_cast<std::size_t>(y * c.width + x)];
        const Colour p = colour_at(before, c, x, y);
        outside += table.count(w) == 0;
        // Compares with our full reduction, which uses our own palette. This count is printed but
        // never fails a case.
        differ_own += !(colour_at(ours, c, x, y) == w);
        if (w == o) {
          continue;
        }
        // Both choices are measured from the original pixel. For (60,60,60), black is at 10800 and
        // (128,128,128) at 13872, so if Wine took the gray and we took black, the pixel counts as
        // farther.
        const int dw = distance(p, w);
        const int d_ours = distance(p, o);
        ties += dw == d_ours;
        farther += dw > d_ours;
        nearer += dw < d_ours;
        // Shows the first three disagreements of any kind and also the first three where Wine's
        // choice is farther, so at most six. The counters already include this pixel.
        if (ties + farther + nearer <= 3 || (dw > d_ours && farther <= 3)) {
          examples += " " + text(p) + ": Wine " + text(w) + " at " + std::to_string(dw) +
                      ", ours " + text(o) + " at " + std::to_string(d_ours) + ";";
        }
      }
    }
    std::printf(
        "%s: with Wine's table our matching picks another colour in %d of %d pixels (equally "
        "near: %d, Wine's farther: %d)%s; with our own palette %d pixels differ\n",
        name.c_str(), ties + farther + nearer, c.width * c.height, ties, farther, examples.c_str(),
        differ_own);
    // Ours is the nearest entry: Wine can never have found a nearer one.
    if (outside > 0 || nearer > 0) {
      std::printf(
          "%s: FAILED: %d pixels of Wine's result are not in its table, %d are nearer "
          "than ours\n",
          name.c_str(), outside, nearer);
      // Ties and farther choices by Wine are tolerated. A case adds one fault however many of its
      // pixels are wrong.
      ++faults;
    }
  }
  return faults == 0 ? 0 : 1;
}

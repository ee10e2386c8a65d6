// The palette reduction's core and the graphics layer under it, on blocks
// and tables that Tk never hands out: 3-byte pixels with padded rows, other
// pixel sizes, every failing call, and the matching against the plain rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/fault_point.h"
#include "blocks.h"
#include "gdi/gdi.h"
#include "gdi/gdi_live.h"
#include "palette/color_reduce_core.h"
#include "palette/colour_match.h"
#include "palette/palette_tables.h"

namespace {

template <std::size_t N>
std::vector<TableColour> table_of(const std::array<PaletteColour, N> &palette) {
  std::vector<TableColour> table;
  for (const PaletteColour &c : palette) {
    table.push_back({c.r, c.g, c.b});
  }
  return table;
}

std::vector<TableColour> black_and_white() {
  return table_of(black_and_white_palette);
}

std::vector<TableColour> default_colours() {
  return table_of(default_palette);
}

std::vector<TableColour> halftone() {
  return table_of(halftone_palette);
}

// Channels lie in lo to lo + span - 1. A small span crowds the entries: span 3 allows only 27
// colours, so 64 entries must repeat some.
std::vector<TableColour> random_table(int size, unsigned seed, int lo = 0, int span = 256) {
  std::mt19937 random(seed);
  std::vector<TableColour> table;
  for (int k = 0; k < size; ++k) {
    // Braces evaluate their parts from left to right, which fixes the order of the three draws and
    // so the table that a seed gives.
    table.push_back({lo + static_cast<int>(random() % span), lo + static_cast<int>(random() % span),
                     lo + static_cast<int>(random() % span)});
  }
  return table;
}

// Matches every colour with red r and green in 0..255 and blue in `blues`
// and counts those that differ from the plain rule.
int mismatches(const std::vector<TableColour> &table, const std::vector<int> &blues,
               MatchForm form) {
  const ColourMatch match = make_colour_match(table, form);
  std::vector<unsigned char> bgr;
  std::vector<unsigned char> indices(256 * blues.size());
  int wrong = 0;
  for (int r = 0; r < 256; ++r) {
    bgr.clear();
    for (int g = 0; g < 256; ++g) {
      for (int b : blues) {
        bgr.insert(bgr.end(), {static_cast<unsigned char>(b), static_cast<unsigned char>(g),
                               static_cast<unsigned char>(r)});
      }
    }
    match_row(match, bgr.data(), static_cast<int>(indices.size()), indices.data());
    for (std::size_t k = 0; k < indices.size(); ++k) {
      const unsigned char *p = &bgr[3 * k];
      wrong += indices[k] != nearest_index_plain(table, p[2], p[1], p[0]);
    }
  }
  return wrong;
}

std::vector<int> every_blue() {
  std::vector<int> blues(256);
  for (int b = 0; b < 256; ++b) {
    blues[static_cast<std::size_t>(b)] = b;
  }
  return blues;
}

// Both sides of every cell edge and of the middle.
const std::vector<int> edge_blues = {0,  1,   3,   4,   5,   62,  63,  64,
                                     65, 127, 128, 129, 191, 192, 254, 255};

struct TableCase {
  const char *name;
  std::vector<TableColour> table;
  // True tries all 16,777,216 colours. False keeps every red and green but only the 16 blues of
  // edge_blues, 1,048,576 colours, which keeps the large tables affordable.
  bool every_colour;
};

TEST(ColourMatch, AgreesWithThePlainRule) {
  const std::vector<TableCase> cases = {
      {"black and white", black_and_white(), true},
      {"one entry", {{90, 30, 200}}, true},
      {"one colour twice", {{90, 30, 200}, {90, 30, 200}}, true},
      {"two colours, the far one first", {{250, 250, 250}, {1, 2, 3}}, true},
      {"ties between neighbours", {{10, 10, 10}, {12, 10, 10}, {11, 11, 10}, {10, 10, 10}}, true},
      {"default colours", default_colours(), true},
      {"five random", random_table(5, 1), true},
      {"halftone", halftone(), false},
      {"256 random", random_table(256, 2), false},
      {"256 crowded in one corner", random_table(256, 3, 100, 8), false},
      {"64 crowded, repeats", random_table(64, 4, 0, 3), false},
  };
  // The cells and lists take over where the cell tables cannot be numbered,
  // which no table here reaches: they are made to.
  for (const MatchForm form : {MatchForm::cell_tables, MatchForm::cells_and_lists}) {
    for (const TableCase &c : cases) {
      EXPECT_EQ(mismatches(c.table, c.every_colour ? every_blue() : edge_blues, form), 0)
          << c.name << (form == MatchForm::cells_and_lists ? ", cells and lists" : "");
    }
  }
}

// The fused copy's match gives each pixel the colour of match_row's entry,
// for every way it looks the colour up: the split of two entries, up to 16
// in registers, more by their index or from the mixed cells' colours (and
// without them, as where their memory is not had); 3- and 4-byte pixels,
// rows whose length the AVX2 steps do not divide.
TEST(ColourMatch, MatchPixelsGivesTheColourOfMatchRowsEntry) {
  const std::vector<TableColour> tables[] = {black_and_white(), default_colours(),
                                             random_table(17, 41), halftone(),
                                             random_table(256, 42)};
  std::mt19937 random(43);
  for (const std::vector<TableColour> &table : tables) {
    const ColourMatch &match = cached_colour_match(table);
    std::vector<std::uint32_t> colours;
    for (const TableColour &c : table) {
      colours.push_back(static_cast<std::uint32_t>(c.red | c.green << 8 | c.blue << 16));
    }
    const int entries = static_cast<int>(table.size());
    const std::unique_ptr<std::uint32_t[]> mixed =
        mixed_cell_colours(match, colours.data(), entries);
    EXPECT_EQ(mixed != nullptr, entries > 16) << entries << " entries";
    for (const std::uint32_t *mixed_colours :
         {mixed.get(), static_cast<std::uint32_t *>(nullptr)}) {
      const PixelMatch pixel_match{&match, colours.data(), entries, mixed_colours};
      for (int size : {3, 4}) {
        const int n = 4099;
        std::vector<unsigned char> from(static_cast<std::size_t>(n * size));
        for (unsigned char &byte : from) {
          byte = static_cast<unsigned char>(random());
        }
        std::vector<unsigned char> bgr;
        for (int k = 0; k < n; ++k) {
          const unsigned char *pixel = &from[static_cast<std::size_t>(k * size)];
          bgr.insert(bgr.end(), {pixel[2], pixel[1], pixel[0]});
        }
        std::vector<unsigned char> indices(static_cast<std::size_t>(n));
        match_row(match, bgr.data(), n, indices.data());
        std::vector<unsigned char> want = from;
        for (int k = 0; k < n; ++k) {
          const std::uint32_t colour = colours[indices[static_cast<std::size_t>(k)]];
          for (int c = 0; c < 3; ++c) {
            want[static_cast<std::size_t>(k * size + c)] =
                static_cast<unsigned char>(colour >> (8 * c));
          }
        }
        std::vector<unsigned char> to(from.size(), 0x5a);
        match_pixels(pixel_match, from.data(), size, n, to.data());
        EXPECT_EQ(to, want) << entries << " entries, size " << size
                            << (mixed_colours != nullptr ? ", mixed colours" : "");
        match_pixels(pixel_match, from.data(), size, n, from.data());
        EXPECT_EQ(from, want) << entries << " entries, size " << size << ", in place";
      }
    }
  }
}

TEST(ColourMatch, CacheTellsTablesApart) {
  // The argument is a temporary, and so is the one in the next line. Equal addresses thus show
  // that tables are recognised by their contents and not by where they are stored.
  const ColourMatch &first = cached_colour_match(default_colours());
  EXPECT_EQ(&first, &cached_colour_match(default_colours()));
  std::vector<TableColour> changed = default_colours();
  changed[0] = {250, 250, 250};
  const unsigned char black[3] = {0, 0, 0};
  // A start value that no table here has as an index, so a call that writes nothing fails the
  // check.
  unsigned char index = 99;
  // Maroon, green and navy each differ from black by 128 in a single channel, and the lowest index
  // of the three is expected.
  match_row(cached_colour_match(changed), black, 1, &index);
  EXPECT_EQ(index, 1) << "once black is gone, maroon, green and navy tie";
  // Asking for the first table again must bring back its own answer, not that of the table which
  // differs in one entry.
  match_row(cached_colour_match(default_colours()), black, 1, &index);
  EXPECT_EQ(index, 0);
  // More tables than are kept, asked for in turn, each with its own answers.
  for (int round = 0; round < 3; ++round) {
    for (unsigned seed = 20; seed < 25; ++seed) {
      const std::vector<TableColour> table = random_table(9, seed);
      // In blue, green, red order, so the plain rule below gets red 200, green 90, blue 40.
      const unsigned char colour[3] = {40, 90, 200};
      match_row(cached_colour_match(table), colour, 1, &index);
      EXPECT_EQ(index, nearest_index_plain(table, 200, 90, 40)) << seed;
    }
  }
}

// A block of random pixels of `size` bytes, with `pad` bytes after each
// row, and the reduction's view of it, reduced in place.
struct Block {
  // Owns the bytes that `pixels` points into. Moving a Block keeps the vector's buffer and with it
  // that pointer, so the view lasts as long as the Block does.
  TestBlock test;
  ReducePixels pixels;
};

Block reduce_block(TestBlock test) {
  Block block{std::move(test), {}};
  const Tk_PhotoImageBlock &b = block.test.block;
  block.pixels = ReducePixels{b.pixelPtr, b.pixelPtr, b.width, b.height, b.pitch, b.pixelSize};
  return block;
}

Block reduce_block(int width, int height, int size, int pad, unsigned seed) {
  return reduce_block(random_block(width, height, {size, {0, 1, 2, 3}, pad}, seed));
}

// A photograph's pixels: smooth ramps with a little noise, so that
// neighbours share the cells of the match and its mixed cells are crossed
// often, and alpha that varies.
Block photo_block(int width, int height, int size, int pad, unsigned seed) {
  std::mt19937 random(seed);
  TestBlock test = random_block(width, height, {size, {0, 1, 2, 3}, pad}, seed);
  const Tk_PhotoImageBlock &b = test.block;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char *pixel = pixel_at(b, x, y);
      const int ramp[3] = {255 * x / std::max(1, width - 1), 255 * y / std::max(1, height - 1),
                           (x + 2 * y) % 256};
      for (int c = 0; c < 3; ++c) {
        pixel[c] = static_cast<unsigned char>(
            std::clamp(ramp[c] + static_cast<int>(random() % 9) - 4, 0, 255));
      }
    }
  }
  return reduce_block(std::move(test));
}

const ReducePasses both_passes[] = {ReducePasses::step_by_step, ReducePasses::fused};

const char *passes_name(ReducePasses passes) {
  return passes == ReducePasses::fused ? "fused" : "step by step";
}

// What the reduction must give: each pixel's red, green and blue replaced
// by the nearest entry, every other byte as it was.
std::vector<unsigned char> expected(const Block &block, const std::vector<TableColour> &table) {
  // Works on a copy and reads the photo as it stands, so it has to be called before the reduction
  // overwrites the pixels in place.
  std::vector<unsigned char> bytes = block.test.bytes;
  const Tk_PhotoImageBlock &b = block.test.block;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      // The distance of the pixel from the start of the photo is applied to the copy, which is
      // laid out alike, padding included.
      unsigned char *pixel = bytes.data() + (pixel_at(b, x, y) - b.pixelPtr);
      // The index is found from the old red, green and blue before any of the three is
      // overwritten.
      const TableColour &c =
          table[static_cast<std::size_t>(nearest_index_plain(table, pixel[0], pixel[1], pixel[2]))];
      pixel[0] = static_cast<unsigned char>(c.red);
      pixel[1] = static_cast<unsigned char>(c.green);
      pixel[2] = static_cast<unsigned char>(c.blue);
    }
  }
  return bytes;
}

// True when every context, bitmap, palette and heap block that was taken has been given back; the
// tests end on it to catch leaks on success and failure alike.
bool nothing_held() {
  const GdiLive live = gdi_live();
  return live.contexts == 0 && live.bitmaps == 0 && live.palettes == 0 && live.blocks == 0;
}

TEST(ColorReduce, ReducesEveryLayout) {
  struct Layout {
    int width, height, size, pad;
  };
  const Layout layouts[] = {{5, 3, 3, 0},
                            {6, 4, 3, 5},
                            {7, 2, 3, 1},
                            {1, 1, 3, 0},
                            {5, 3, 4, 0},
                            {6, 5, 4, 8},
                            {7, 7, 4, 0},
                            {33, 2, 4, 3},
                            // Large enough for row bands on the workers and
                            // for rows of several pieces; no even split.
                            {1237, 211, 4, 0},
                            {2051, 97, 3, 3},
                            {13, 611, 4, 0}};
  const std::pair<int, std::vector<TableColour>> tables[] = {
      {1, black_and_white()}, {4, default_colours()}, {8, halftone()}};
  unsigned seed = 0;
  for (const Layout &layout : layouts) {
    for (const auto &table : tables) {
      ++seed;
      for (const ReducePasses passes : both_passes) {
        Block block = reduce_block(layout.width, layout.height, layout.size, layout.pad, seed);
        const std::vector<unsigned char> want = expected(block, table.second);
        int written = 0;
        EXPECT_EQ(color_reduce_pixels(
                      block.pixels, table.first, [&] { ++written; }, passes)
                      .code,
                  StatusCode::ok);
        EXPECT_EQ(block.test.bytes, want)
            << layout.width << "x" << layout.height << " size " << layout.size << " bpp "
            << table.first << ", " << passes_name(passes);
        EXPECT_EQ(written, 1);
        EXPECT_TRUE(nothing_held());
      }
    }
  }
}

// The fused passes against the step-by-step ones, the reference, on
// photographs and random colours: each layout and depth in place and from
// a source into another target, whose bytes between rows stay as they were.
TEST(ColorReduce, FusedPassesGiveTheStepByStepBytes) {
  struct Layout {
    int width, height, size, pad;
  };
  const Layout layouts[] = {{1, 1, 4, 0},     {7, 3, 4, 0},      {9, 5, 3, 0},
                            {31, 9, 4, 5},    {15, 4, 3, 2},     {640, 480, 4, 0},
                            {1001, 77, 3, 1}, {1237, 211, 4, 0}, {4099, 5, 4, 4}};
  unsigned seed = 100;
  for (const Layout &layout : layouts) {
    for (int bpp : {1, 4, 8, 24}) {
      for (const bool photograph : {true, false}) {
        ++seed;
        const auto make = [&] {
          return photograph
                     ? photo_block(layout.width, layout.height, layout.size, layout.pad, seed)
                     : reduce_block(layout.width, layout.height, layout.size, layout.pad, seed);
        };
        Block reference = make();
        const std::vector<unsigned char> source = reference.test.bytes;
        ASSERT_EQ(color_reduce_pixels(
                      reference.pixels, bpp, [] {}, ReducePasses::step_by_step)
                      .code,
                  StatusCode::ok);
        Block in_place = make();
        ASSERT_EQ(color_reduce_pixels(in_place.pixels, bpp, [] {}).code, StatusCode::ok);
        const std::string name = std::to_string(layout.width) + "x" +
                                 std::to_string(layout.height) + " size " +
                                 std::to_string(layout.size) + " bpp " + std::to_string(bpp) +
                                 (photograph ? " photograph" : " random");
        EXPECT_EQ(in_place.test.bytes, reference.test.bytes) << name;
        // Without memory for the mixed cells' colours: the same bytes.
        Block without_mixed = make();
        fault_arm(mixed_colours_point, 1);
        ASSERT_EQ(color_reduce_pixels(without_mixed.pixels, bpp, [] {}).code, StatusCode::ok);
        EXPECT_EQ(without_mixed.test.bytes, reference.test.bytes) << name << ", no mixed colours";
        fault_arm(mixed_colours_point, 0);

        for (const ReducePasses passes : both_passes) {
          Block from = make();
          Block to = reduce_block(layout.width, layout.height, layout.size, layout.pad, 7);
          const std::vector<unsigned char> before = to.test.bytes;
          ReducePixels pixels = from.pixels;
          pixels.target = to.test.block.pixelPtr;
          ASSERT_EQ(color_reduce_pixels(
                        pixels, bpp, [] {}, passes)
                        .code,
                    StatusCode::ok);
          EXPECT_EQ(from.test.bytes, source) << name << ", " << passes_name(passes);
          // Every pixel as the reference's, every byte between rows as before.
          std::vector<unsigned char> want = reference.test.bytes;
          const std::size_t row_bytes = static_cast<std::size_t>(layout.width * layout.size);
          for (std::size_t at = row_bytes; at < want.size(); at += row_bytes + layout.pad) {
            std::copy_n(before.begin() + static_cast<std::ptrdiff_t>(at), layout.pad,
                        want.begin() + static_cast<std::ptrdiff_t>(at));
          }
          EXPECT_EQ(to.test.bytes, want) << name << ", " << passes_name(passes);
        }
        EXPECT_TRUE(nothing_held());
      }
    }
  }
}

TEST(ColorReduce, TrueColourDepthKeepsEveryColour) {
  Block block = reduce_block(9, 4, 4, 2, 77);
  const std::vector<unsigned char> before = block.test.bytes;
  EXPECT_EQ(color_reduce_pixels(block.pixels, 24, [] {}).code, StatusCode::ok);
  EXPECT_EQ(block.test.bytes, before);
}

struct FailureCase {
  const char *point;
  int calls;
  int bpp;
  StatusCode status;
  // The platform's code that the command prints with the two diagnostics
  // (checked for those two only).
  int code;
};

TEST(ColorReduce, EveryFailureLeavesThePixelsAndGivesAllBack) {
  const FailureCase cases[] = {
      {"GetDC", 1, 8, StatusCode::no_screen, 31},
      {"CreateCompatibleDC", 1, 8, StatusCode::no_memory_context, 31},
      {"CreateCompatibleDC", 2, 1, StatusCode::no_memory_context, 31},
      {"CreateDIBSection", 1, 4, StatusCode::no_true_colour_bitmap, -1},
      {"CreateDIBSection", 2, 8, StatusCode::no_palette_bitmap, -1},
      {"HeapAlloc", 1, 8, StatusCode::no_header_block, -1},
      {"SelectObject", 1, 1, StatusCode::copy_failed, -1},
      {"SelectObject", 2, 4, StatusCode::copy_failed, -1},
      {"BitBlt", 1, 8, StatusCode::copy_failed, -1},
      // Memory that runs out in the layer's containers, call by call: the
      // screen, the two contexts, the 24-bit bitmap, the header block, the
      // halftone palette's colours and its registration, the palette
      // bitmap, the copy's colour match and rows.
      {"gdi_memory", 1, 8, StatusCode::no_screen, 8},
      {"gdi_memory", 2, 8, StatusCode::no_memory_context, 8},
      {"gdi_memory", 3, 4, StatusCode::no_memory_context, 8},
      {"gdi_memory", 4, 1, StatusCode::no_true_colour_bitmap, -1},
      {"gdi_memory", 5, 8, StatusCode::no_header_block, -1},
      {"gdi_memory", 6, 8, StatusCode::no_colour_table, -1},
      {"gdi_memory", 7, 8, StatusCode::no_colour_table, -1},
      {"gdi_memory", 8, 8, StatusCode::no_palette_bitmap, -1},
      {"gdi_memory", 9, 8, StatusCode::copy_failed, -1},
      {"gdi_memory", 7, 4, StatusCode::copy_failed, -1},
      {"gdi_memory", 7, 1, StatusCode::copy_failed, -1},
      {"", 0, 2, StatusCode::no_palette_bitmap, -1},
      {"", 0, 16, StatusCode::no_palette_bitmap, -1},
      {"", 0, -1, StatusCode::no_palette_bitmap, -1},
  };
  for (const ReducePasses passes : both_passes) {
    for (const FailureCase &c : cases) {
      Block block = reduce_block(6, 3, 4, 0, 5);
      const std::vector<unsigned char> before = block.test.bytes;
      if (c.calls > 0) {
        fault_arm(c.point, c.calls, 31);
      }
      int written = 0;
      // The core only reports: the command prints.
      testing::internal::CaptureStdout();
      const Outcome outcome = color_reduce_pixels(
          block.pixels, c.bpp, [&] { ++written; }, passes);
      const std::string name =
          std::string(c.point) + " " + std::to_string(c.calls) + ", " + passes_name(passes);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << name;
      EXPECT_EQ(outcome.code, c.status) << name;
      if (c.code >= 0) {
        EXPECT_EQ(outcome.platform_code, c.code) << name;
      }
      EXPECT_EQ(block.test.bytes, before) << name;
      EXPECT_EQ(written, 0) << name;
      EXPECT_TRUE(nothing_held()) << name;
      fault_arm(c.point, 0);
    }
  }
}

TEST(ColorReduce, RefusesOtherPixelSizesBeforeAnyCall) {
  for (int size : {0, 1, 2, 5, 8}) {
    Block block = reduce_block(4, 2, size > 0 ? size : 1, 0, 3);
    block.pixels.pixel_size = size;
    const std::vector<unsigned char> before = block.test.bytes;
    // Armed to fail at once: an unchecked call would report no_screen.
    fault_arm("GetDC", 1, 5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(color_reduce_pixels(block.pixels, 8, [] {}).code, StatusCode::bad_pixel_size);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(block.test.bytes, before);
    fault_arm("GetDC", 0);
  }
}

// The layer itself.

BITMAPINFOHEADER header(int width, int height, int depth) {
  // Clearing the header leaves its colour count at 0, which stands for the full table of the
  // depth. A negative height means that the top row comes first in memory.
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(depth);
  h.biCompression = BI_RGB;
  return h;
}

// BITMAPINFO declares room for one colour only. This has the same layout with space for the 256 of
// the deepest indexed bitmap, and is cast to it for the call.
struct IndexedInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};

TEST(GdiLayer, BitmapsCanGoOnlyOnceNoContextHoldsThem) {
  HDC screen = GetDC(nullptr);
  HDC first = CreateCompatibleDC(screen);
  HDC second = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = header(3, -2, 24);
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(first, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  // The bitmap a new context starts with; it has to be selected again before `bitmap` can be
  // deleted.
  HGDIOBJ previous = SelectObject(first, bitmap);
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(SelectObject(second, bitmap), nullptr) << "held by another context";
  // Deleting must fail while a context still holds the bitmap, and the live count on the next line
  // shows that it was not dropped all the same.
  EXPECT_EQ(DeleteObject(bitmap), 0);
  EXPECT_EQ(gdi_live().bitmaps, 1);
  // Selecting returns what was held until now, and this is the step that frees the bitmap for the
  // deletion that follows.
  EXPECT_EQ(SelectObject(first, previous), bitmap);
  EXPECT_NE(DeleteObject(bitmap), 0);
  EXPECT_EQ(DeleteObject(bitmap), 0) << "already gone";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DeleteDC(screen), 0) << "the screen is released, not deleted";
  EXPECT_NE(DeleteDC(first), 0);
  EXPECT_NE(DeleteDC(second), 0);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_TRUE(nothing_held());
}

TEST(GdiLayer, RefusesBitmapsItCannotMake) {
  struct Refused {
    int width, height, depth;
  };
  // Four bad depths at a good size, then a zero width and a zero height at a good depth, so each
  // refusal has a single cause.
  for (const Refused &r : {Refused{4, 4, 2}, Refused{4, 4, 16}, Refused{4, 4, 32}, Refused{4, 4, 0},
                           Refused{0, 4, 8}, Refused{4, 0, 8}}) {
    IndexedInfo info{};
    info.header = header(r.width, r.height, r.depth);
    // Starts as a non-null pointer, so that the null found afterwards must have been written by
    // the refused call.
    void *bits = &info;
    // Cleared so that the code read below cannot be left over from an earlier call.
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS,
                               &bits, nullptr, 0),
              nullptr)
        << r.width << "x" << r.height << " at " << r.depth;
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_TRUE(nothing_held());
}

// An indexed bitmap of the given depth and colours in a memory context.
struct Surface {
  HDC context;
  HBITMAP bitmap;
  // What the context held before; release() selects it again, as a bitmap still held cannot be
  // deleted.
  HGDIOBJ previous;
  // Points into the bitmap's own memory and is valid only until the bitmap is deleted.
  unsigned char *bits;
};

// The caller must hand the result to release() exactly once; copies of a Surface share the same
// handles. A 24-bit bitmap takes an empty table, and a negative height gives top-down rows.
Surface surface(int width, int height, int depth, const std::vector<TableColour> &table) {
  IndexedInfo info{};
  info.header = header(width, height, depth);
  for (std::size_t k = 0; k < table.size(); ++k) {
    // An RGBQUAD starts with blue, the reverse of a TableColour.
    info.colours[k] = RGBQUAD{static_cast<BYTE>(table[k].blue), static_cast<BYTE>(table[k].green),
                              static_cast<BYTE>(table[k].red), 0};
  }
  Surface s{};
  s.context = CreateCompatibleDC(nullptr);
  void *bits = nullptr;
  s.bitmap = CreateDIBSection(s.context, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS,
                              &bits, nullptr, 0);
  s.bits = static_cast<unsigned char *>(bits);
  s.previous = SelectObject(s.context, s.bitmap);
  return s;
}

void release(const Surface &s) {
  // The bitmap has to leave the context first, or the deletion on the next line is refused and the
  // bitmap stays alive.
  SelectObject(s.context, s.previous);
  DeleteObject(s.bitmap);
  DeleteDC(s.context);
}

// Red is the lowest byte: rgb(20, 0, 0) is 20 and rgb(0, 0, 10) is 10 × 65536.
COLORREF rgb(int r, int g, int b) {
  return static_cast<COLORREF>(r | g << 8 | b << 16);
}

TEST(GdiLayer, BottomUpRowsAndPixelsOutside) {
  // Positive height: the first row in memory is the bottom one.
  Surface s = surface(2, 3, 24, {});
  // Two pixels of 3 bytes make 6, padded to the next multiple of 4.
  const int stride = 8;
  s.bits[0] = 10;                   // bottom row, pixel 0, blue
  s.bits[2 * stride + 3 + 2] = 20;  // top row, pixel 1, red
  // GetPixel counts rows from the top whatever the order in memory, so the first bytes are found
  // at y = 2.
  EXPECT_EQ(GetPixel(s.context, 0, 2), rgb(0, 0, 10));
  EXPECT_EQ(GetPixel(s.context, 1, 0), rgb(20, 0, 0));
  // One step outside each of the four sides: right, bottom, left and top.
  for (const auto &at : {std::pair<int, int>{2, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
    EXPECT_EQ(GetPixel(s.context, at.first, at.second), CLR_INVALID);
  }
  HDC screen = GetDC(nullptr);
  // Neither the screen nor a null context has pixels to read here, and both answer as a point
  // outside does.
  EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(nullptr, 0, 0), CLR_INVALID);
  ReleaseDC(nullptr, screen);
  release(s);
  EXPECT_TRUE(nothing_held());
}

// A copy into an indexed bitmap at a column that does not start a byte
// changes exactly the pixels of the rectangle, clipped to both bitmaps.
TEST(GdiLayer, CopiesAreClippedAndLeaveNeighboursAlone) {
  const std::vector<TableColour> table = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
  for (int depth : {1, 4, 8}) {
    // One bit can only address two colours, so depth 1 gets black and white alone.
    const std::vector<TableColour> colours(table.begin(), table.begin() + (depth == 1 ? 2 : 4));
    Surface to = surface(13, -3, depth, colours);
    Surface from = surface(6, -2, 24, {});
    // Source: white everywhere, red in row 1 (where the table has red).
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 6; ++x) {
        // Six pixels of 3 bytes make 18, padded to a stride of 20.
        unsigned char *p = from.bits + y * 20 + 3 * x;
        // Clearing blue and green while red stays at 255 turns white into red. At depth 1 the row
        // stays white, as the table has no red.
        p[0] = y == 1 && depth > 1 ? 0 : 255;
        p[1] = y == 1 && depth > 1 ? 0 : 255;
        p[2] = 255;
      }
    }
    // From source column 1 on, to destination column 3 and row 1; the
    // source ends first.
    EXPECT_NE(BitBlt(to.context, 3, 1, 9, 5, from.context, 1, 0, SRCCOPY), 0);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 13; ++x) {
        const bool inside = y >= 1 && x >= 3 && x < 8;
        // Pixels outside are black because a new bitmap starts as zeros and entry 0 is black; row
        // 2 of the destination is row 1 of the source.
        const COLORREF want = !inside               ? rgb(0, 0, 0)
                              : y == 2 && depth > 1 ? rgb(255, 0, 0)
                                                    : rgb(255, 255, 255);
        EXPECT_EQ(GetPixel(to.context, x, y), want) << depth << ": " << x << "," << y;
      }
    }
    // Any raster operation other than a plain copy is refused.
    EXPECT_EQ(BitBlt(to.context, 0, 0, 1, 1, from.context, 0, 0, SRCCOPY + 1), 0);
    release(to);
    release(from);
  }
  EXPECT_TRUE(nothing_held());
}

// A copy within one bitmap reads every pixel before it is written, also in
// rows longer than the pieces the copy works in, in every direction.
TEST(GdiLayer, CopiesWithinOneBitmapReadBeforeTheyWrite) {
  const std::vector<TableColour> table = random_table(256, 9);
  for (int depth : {8, 24}) {
    Surface s = surface(2600, -7, depth, depth == 8 ? table : std::vector<TableColour>{});
    // Both strides are multiples of 4 already, so there is no padding and the loop below fills
    // pixels only.
    const std::ptrdiff_t stride = depth == 8 ? 2600 : 7800;
    std::mt19937 random(3);
    for (std::ptrdiff_t k = 0; k < stride * 7; ++k) {
      s.bits[k] = static_cast<unsigned char>(random());
    }
    struct Shift {
      int dx, dy, sx, sy;
    };
    // To the right, to the left, down with a small step to the left, and up with a large step to
    // the right: the overlap calls for a different reading order in each.
    for (const Shift &shift :
         {Shift{5, 0, 0, 0}, Shift{0, 0, 1030, 0}, Shift{0, 2, 3, 0}, Shift{1100, 0, 0, 1}}) {
      // Taken anew for every shift, since the bitmap still holds the result of the copy before.
      std::vector<COLORREF> before(2600 * 7);
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 2600; ++x)
          before[static_cast<std::size_t>(y * 2600 + x)] = GetPixel(s.context, x, y);
      }
      ASSERT_NE(
          BitBlt(s.context, shift.dx, shift.dy, 2600, 7, s.context, shift.sx, shift.sy, SRCCOPY),
          0);
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 2600; ++x) {
          const int from_x = x - shift.dx + shift.sx;
          const int from_y = y - shift.dy + shift.sy;
          // Only pixels whose source lies inside the bitmap change. With sx = 1030, column 1569
          // takes column 2599, while column 1570 and those after it keep what they had.
          const bool copied = x >= shift.dx && y >= shift.dy && from_x < 2600 && from_y < 7;
          const COLORREF want =
              before[static_cast<std::size_t>(copied ? from_y * 2600 + from_x : y * 2600 + x)];
          ASSERT_EQ(GetPixel(s.context, x, y), want)
              << depth << ": " << x << "," << y << " shift " << shift.dx << " " << shift.sx;
        }
      }
    }
    release(s);
  }
  EXPECT_TRUE(nothing_held());
}

// The layer's copy with its read-back in one pass gives what BitBlt from
// a 24-bit bitmap of the same pixels and GetPixel on every pixel give:
// tables of one entry, two (the split), up to 16 (kept in registers), more
// (looked up), at each depth they fit, 3- and 4-byte pixels.
TEST(GdiLayer, CopyWithReadBackAsBitBltAndGetPixel) {
  struct TableAt {
    int depth;
    std::vector<TableColour> table;
  };
  const TableAt tables[] = {
      {1, black_and_white()},    {1, random_table(2, 31)}, {8, random_table(1, 32)},
      {4, random_table(3, 33)},  {4, default_colours()},   {8, random_table(16, 34)},
      {8, random_table(17, 35)}, {8, halftone()},          {8, random_table(256, 36)}};
  const int width = 37;
  const int height = 5;
  for (const TableAt &t : tables) {
    IndexedInfo info{};
    info.header = header(width, -height, t.depth);
    info.header.biClrUsed = static_cast<DWORD>(t.table.size());
    for (std::size_t k = 0; k < t.table.size(); ++k) {
      info.colours[k] =
          RGBQUAD{static_cast<BYTE>(t.table[k].blue), static_cast<BYTE>(t.table[k].green),
                  static_cast<BYTE>(t.table[k].red), 0};
    }
    HDC context = CreateCompatibleDC(nullptr);
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(context, reinterpret_cast<BITMAPINFO *>(&info),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(context, bitmap);
    for (int size : {3, 4}) {
      Block block = reduce_block(width, height, size, 3, static_cast<unsigned>(t.table.size()));
      const Tk_PhotoImageBlock &b = block.test.block;
      Surface from = surface(width, -height, 24, {});
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const unsigned char *pixel = pixel_at(b, x, y);
          unsigned char *bgr = from.bits + y * ((3 * width + 3) / 4 * 4) + 3 * x;
          bgr[0] = pixel[2];
          bgr[1] = pixel[1];
          bgr[2] = pixel[0];
        }
      }
      ASSERT_NE(BitBlt(context, 0, 0, width, height, from.context, 0, 0, SRCCOPY), 0);
      std::vector<unsigned char> want = block.test.bytes;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const COLORREF colour = GetPixel(context, x, y);
          unsigned char *pixel = want.data() + (pixel_at(b, x, y) - b.pixelPtr);
          pixel[0] = static_cast<unsigned char>(colour & 0xff);
          pixel[1] = static_cast<unsigned char>((colour >> 8) & 0xff);
          pixel[2] = static_cast<unsigned char>((colour >> 16) & 0xff);
        }
      }
      std::memset(bits, 0, static_cast<std::size_t>(height) * ((width * t.depth + 31) / 32 * 4));
      const LayerPixels pixels{b.pixelPtr, b.pixelPtr, width, height, b.pitch, size};
      ASSERT_NE(BitBltReadBack(context, from.context, pixels), 0);
      EXPECT_EQ(block.test.bytes, want) << t.table.size() << " entries, size " << size;
      release(from);
    }
    SelectObject(context, previous);
    DeleteObject(bitmap);
    DeleteDC(context);
  }
  EXPECT_TRUE(nothing_held());
}

// Refused before any pixel is written: bitmaps of another size than the
// pixels, a source that is not 24 bits, other pixel sizes, and the copy's
// own failure points.
TEST(GdiLayer, CopyWithReadBackRefusesWhatBitBltWouldNot) {
  Surface to = surface(6, -2, 8, halftone());
  Surface from = surface(6, -2, 24, {});
  Surface small = surface(5, -2, 24, {});
  Surface indexed = surface(6, -2, 8, halftone());
  Block block = reduce_block(6, 2, 4, 0, 3);
  const std::vector<unsigned char> before = block.test.bytes;
  const Tk_PhotoImageBlock &b = block.test.block;
  const LayerPixels pixels{b.pixelPtr, b.pixelPtr, 6, 2, b.pitch, 4};
  LayerPixels taller = pixels;
  taller.height = 3;
  LayerPixels two_bytes = pixels;
  two_bytes.pixel_size = 2;
  struct Refused {
    const char *what;
    HDC destination;
    HDC source;
    LayerPixels pixels;
    DWORD code;
  };
  const Refused cases[] = {{"smaller source", to.context, small.context, pixels, 87},
                           {"taller pixels", to.context, from.context, taller, 87},
                           {"indexed source", to.context, indexed.context, pixels, 87},
                           {"two-byte pixels", to.context, from.context, two_bytes, 87},
                           {"no context", nullptr, from.context, pixels, 6}};
  for (const Refused &r : cases) {
    SetLastError(0);
    EXPECT_EQ(BitBltReadBack(r.destination, r.source, r.pixels), 0) << r.what;
    EXPECT_EQ(GetLastError(), r.code) << r.what;
  }
  for (const char *point : {"BitBlt", "gdi_memory"}) {
    fault_arm(point, 1, 5);
    EXPECT_EQ(BitBltReadBack(to.context, from.context, pixels), 0) << point;
    fault_arm(point, 0);
  }
  EXPECT_EQ(block.test.bytes, before);
  EXPECT_NE(BitBltReadBack(to.context, from.context, pixels), 0);
  EXPECT_NE(block.test.bytes, before);
  for (const Surface &s : {to, from, small, indexed}) {
    release(s);
  }
  EXPECT_TRUE(nothing_held());
}

TEST(GdiLayer, ColourTablesAndPalettes) {
  Surface indexed = surface(2, 1, 4, default_colours());
  const RGBQUAD fresh[5] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}};
  // The table has 16 entries, so of five from 14 on only two fit, and the call returns the number
  // it set.
  EXPECT_EQ(SetDIBColorTable(indexed.context, 14, 5, fresh), 2u);
  // The high half of the byte is the left pixel: index 14 for column 0 and 15 for column 1, the
  // two entries just replaced. Their bytes 1, 2, 3 are blue, green, red, which reads back as
  // rgb(3, 2, 1).
  indexed.bits[0] = 0xEF;
  EXPECT_EQ(GetPixel(indexed.context, 0, 0), rgb(3, 2, 1));
  EXPECT_EQ(GetPixel(indexed.context, 1, 0), rgb(6, 5, 4));
  Surface direct = surface(2, 1, 24, {});
  // A 24-bit bitmap has no colour table, so no entry is set.
  EXPECT_EQ(SetDIBColorTable(direct.context, 0, 2, fresh), 0u);
  release(indexed);
  release(direct);

  auto *stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  // Without a buffer the call only reports how many entries there are.
  EXPECT_EQ(GetPaletteEntries(stock, 0, 0, nullptr), 16u);
  PALETTEENTRY entries[256] = {};
  // Sixteen are asked for from entry 12 on, but only 12 to 15 exist: entries[0] is then blue and
  // entries[3] white.
  EXPECT_EQ(GetPaletteEntries(stock, 12, 16, entries), 4u);
  EXPECT_EQ(entries[0].peBlue, 255);
  EXPECT_EQ(entries[3].peRed + entries[3].peGreen + entries[3].peBlue, 3 * 255);
  EXPECT_NE(DeleteObject(stock), 0) << "deleting the stock palette does nothing";
  EXPECT_EQ(GetPaletteEntries(stock, 0, 16, entries), 16u);
  EXPECT_EQ(GetStockObject(DEFAULT_PALETTE + 1), nullptr);

  HDC screen = GetDC(nullptr);
  HPALETTE palette = CreateHalftonePalette(screen);
  // The request exceeds the array's 256 places, which holds only because the palette has no more
  // than 256 entries to give.
  ASSERT_EQ(GetPaletteEntries(palette, 0, 300, entries), 256u);
  const std::vector<TableColour> want = halftone();
  for (std::size_t k = 0; k < 256; ++k) {
    EXPECT_EQ(entries[k].peRed, want[k].red) << k;
    EXPECT_EQ(entries[k].peGreen, want[k].green) << k;
    EXPECT_EQ(entries[k].peBlue, want[k].blue) << k;
    EXPECT_EQ(entries[k].peFlags, 0) << k;
  }
  // The stock palette does not count as held; only the one created here does.
  EXPECT_EQ(gdi_live().palettes, 1);
  EXPECT_NE(DeleteObject(palette), 0);
  ReleaseDC(nullptr, screen);
  EXPECT_TRUE(nothing_held());
}

// A call whose containers cannot get memory is refused as the platform
// refuses one, and keeps nothing.
TEST(GdiLayer, CallsWithoutMemoryAreRefused) {
  HDC screen = GetDC(nullptr);
  Surface to = surface(4, 1, 8, halftone());
  Surface from = surface(4, 1, 24, {});
  // Armed after the surfaces exist, so that the copy's own request is the one to fail. A fault
  // strikes once and has to be armed again for each call below.
  fault_arm("gdi_memory", 1);
  SetLastError(0);
  EXPECT_EQ(BitBlt(to.context, 0, 0, 4, 1, from.context, 0, 0, SRCCOPY), 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  fault_arm("gdi_memory", 1);
  EXPECT_EQ(CreateHalftonePalette(screen), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  fault_arm("gdi_memory", 1);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 16), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // With no fault left, the same copy succeeds, so the refused one did no lasting harm to either
  // surface.
  EXPECT_NE(BitBlt(to.context, 0, 0, 4, 1, from.context, 0, 0, SRCCOPY), 0);
  release(to);
  release(from);
  ReleaseDC(nullptr, screen);
  EXPECT_TRUE(nothing_held());
}

// Large bitmaps' pages are kept for later ones when they go: whatever the
// earlier bitmap held, a new one reads as zeros, at the same size, a
// smaller or a larger one, bottom-up or top-down, and with several at once.
TEST(GdiLayer, BitmapsReadAsZerosAndKeepTheirPages) {
  struct Size {
    int width, height, depth;
  };
  const Size sizes[] = {{2048, 1100, 8}, {2048, 1100, 8},  {2000, 700, 8}, {1500, 700, 24},
                        {1600, 720, 24}, {2048, -1400, 8}, {4100, 1100, 4}};
  std::vector<Surface> alive;
  for (int round = 0; round < 2; ++round) {
    for (const Size &size : sizes) {
      Surface s = surface(size.width, size.height, size.depth, black_and_white());
      ASSERT_NE(s.bits, nullptr);
      // A row's bits are rounded up to whole 32-bit words of 4 bytes: 4100 pixels at 4 bits are
      // 16,400 bits, 513 words or 2052 bytes. The height may be negative, hence its absolute
      // value.
      const std::size_t bytes =
          static_cast<std::size_t>((static_cast<std::ptrdiff_t>(size.width) * size.depth + 31) /
                                   32 * 4 * std::abs(size.height));
      EXPECT_EQ(std::count(s.bits, s.bits + bytes, 0), static_cast<std::ptrdiff_t>(bytes))
          << size.width << "x" << size.height << " at " << size.depth << ", round " << round;
      // Dirties the memory before it is given back, so that a later bitmap handed the same pages
      // without clearing would fail the count above.
      std::memset(s.bits, 0xa5, bytes);
      // The second round holds two bitmaps at a time.
      if (round == 1 && alive.empty()) {
        // Keeps the first bitmap of the second round while the other six come and go; its handles
        // are released in the last loop only.
        alive.push_back(s);
      } else {
        release(s);
      }
    }
  }
  // Its pages went to no other bitmap meanwhile.
  for (const Surface &s : alive) {
    // The one kept is the first size, 2048 × 1100 at 8 bits, whose rows need no padding.
    const std::size_t bytes = std::size_t{2048} * 1100;
    EXPECT_EQ(std::count(s.bits, s.bits + bytes, 0xa5), static_cast<std::ptrdiff_t>(bytes));
    release(s);
  }
  EXPECT_TRUE(nothing_held());
}

TEST(GdiLayer, HeapBlocksAreZeroedAndFreedOnce) {
  auto *block = static_cast<unsigned char *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 1064));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(block, block + 1064), std::vector<unsigned char>(1064, 0));
  EXPECT_EQ(gdi_live().blocks, 1);
  EXPECT_NE(HeapFree(GetProcessHeap(), 0, block), 0);
  // The second release of the same block is refused rather than carried out.
  EXPECT_EQ(HeapFree(GetProcessHeap(), 0, block), 0);
  fault_arm("HeapAlloc", 1, 8);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 16), nullptr);
  // The code given when arming is what GetLastError reports after the failure.
  EXPECT_EQ(GetLastError(), 8u);
  EXPECT_TRUE(nothing_held());
}

}  // namespace

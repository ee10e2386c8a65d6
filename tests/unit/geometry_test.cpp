// The geometry pixel walks on block layouts that Tk never hands out (3-byte
// pixels, other channel offsets, padded rows), and their fast paths against
// the plain ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "blocks.h"
#include "geometry/pixel_walks.h"

namespace {

// The 4-byte layout with no padding, so a block's bytes are exactly the packed output of a walk
// that moves nothing.
constexpr BlockLayout rgba = tk_layout;
// In a 3-byte pixel, offset 3 already lies in the next pixel. The helpers below therefore go by
// the pixel size, not by this offset, to tell whether there is an alpha byte.
constexpr BlockLayout rgb{3, {0, 1, 2, 3}, 0};
// Padding makes the pitch differ from the packed row: 37 pixels take 148 bytes in a pitch of 160,
// so a walk that steps by width × pixel size drifts from the second row on.
constexpr BlockLayout bgra_padded{4, {2, 1, 0, 3}, 12};
constexpr BlockLayout rgb_padded{3, {0, 1, 2, 3}, 5};

// The same pixels as 4-byte RGBA, alpha 255 where the layout has none.
TestBlock as_rgba(const TestBlock &photo) {
  const Tk_PhotoImageBlock &in = photo.block;
  // The new block owns its bytes and has no padding; each one of them is overwritten below, so the
  // fill value never shows.
  TestBlock out = filled_block(in.width, in.height, rgba, 0);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const unsigned char *src = pixel_at(in, x, y);
      unsigned char *dst = pixel_at(out.block, x, y);
      dst[0] = src[in.offset[0]];
      dst[1] = src[in.offset[1]];
      dst[2] = src[in.offset[2]];
      // The alpha byte is taken at position 3, which is where both 4-byte layouts keep it. The 255
      // for 3-byte photos never reaches a comparison, as the callers then ask channels_of for
      // three channels only.
      dst[3] = in.pixelSize == 4 ? src[3] : 255;
    }
  }
  return out;
}

// Packed output pixels in the layout's byte order, read back as RGB(A).
std::vector<int> channels_of(const std::vector<unsigned char> &bytes, const BlockLayout &layout,
                             bool with_alpha) {
  std::vector<int> channels;
  // Trailing bytes too few for a whole pixel are skipped, but 16 guard bytes would pass for
  // pixels, so callers cut the vector to its pixel bytes first.
  for (std::size_t at = 0; at + layout.pixel_size <= bytes.size(); at += layout.pixel_size) {
    for (int c = 0; c < (with_alpha ? 4 : 3); ++c) {
      // For an offset table of {2, 1, 0, 3} the bytes 30, 20, 10, 99 are read back as 10, 20, 30,
      // 99.
      channels.push_back(bytes[at + (c == 3 ? 3 : layout.offsets[c])]);
    }
  }
  return channels;
}

constexpr unsigned char guard = 0xa5;

// Output of w × h pixels of `s` bytes, then guard bytes that must survive.
std::vector<unsigned char> output_for(int width, int height, int s) {
  // The pixel bytes start out as guard values too, so a byte that one path writes and another
  // leaves out tends to show up when the two outputs are compared. The cast comes first to have
  // the whole product computed in size_t.
  return std::vector<unsigned char>(static_cast<std::size_t>(s) * width * height + 16, guard);
}

// `used` is the number of leading bytes a walk may write; everything from there to the end must
// still hold the guard value.
bool guards_intact(const std::vector<unsigned char> &out, std::size_t used) {
  for (std::size_t i = used; i < out.size(); ++i) {
    if (out[i] != guard) {
      return false;
    }
  }
  return true;
}

struct Size {
  int width;
  int height;
};

}  // namespace

TEST(RotatePixels, FastPathGivesThePlainBytes) {
  // Sides of 1, and sides just below, on and just above 8 and 64, so that full blocks of pixels as
  // well as leftovers at the right and bottom edges are walked.
  for (const Size size :
       {Size{70, 45}, Size{1, 33}, Size{33, 1}, Size{64, 64}, Size{1, 1}, Size{8, 8}, Size{7, 7},
        Size{9, 17}, Size{17, 9}, Size{72, 8}, Size{8, 72}, Size{65, 71}}) {
    const TestBlock photo = random_block(size.width, size.height, rgba, 7);
    for (const int angle : {90, 180, 270, 0, 45}) {
      // A quarter turn swaps the sides: a 70 × 45 photo gives rows of 45 pixels, hence an output
      // pitch of 180 bytes. Any other angle keeps the width.
      const bool quarter = angle == 90 || angle == 270;
      const int out_width = quarter ? size.height : size.width;
      auto fast = output_for(size.width, size.height, 4);
      auto plain = output_for(size.width, size.height, 4);
      rotate_pixels(photo.block, angle, fast.data(), 4 * out_width, PixelPath::fastest);
      rotate_pixels(photo.block, angle, plain.data(), 4 * out_width, PixelPath::general);
      EXPECT_EQ(fast, plain) << size.width << " x " << size.height << " at " << angle;
      // The comparison above covers the guard bytes as well, but two paths that overrun alike
      // would still be equal, so one of them is checked on its own.
      EXPECT_TRUE(guards_intact(fast, 4u * size.width * size.height));
      if (angle == 0 || angle == 45) {
        // Not a turn: every pixel goes back to its own place.
        EXPECT_TRUE(std::equal(photo.bytes.begin(), photo.bytes.end(), fast.begin()));
      }
    }
  }
}

TEST(RotatePixels, OtherLayoutsMoveTheSamePixels) {
  for (const BlockLayout &layout : {rgb, bgra_padded, rgb_padded}) {
    const TestBlock photo = random_block(37, 11, layout, 3);
    // The same photo in the plain layout goes through the same walk; turning and then reading the
    // channels must equal converting first and then turning.
    const TestBlock reference = as_rgba(photo);
    const bool alpha = layout.pixel_size == 4;
    for (const int angle : {90, 180, 270}) {
      // Only the half turn keeps rows of 37 pixels; both quarter turns give 37 rows of 11.
      const int out_width = angle == 180 ? 37 : 11;
      const std::size_t used = static_cast<std::size_t>(layout.pixel_size) * 37 * 11;
      auto out = output_for(37, 11, layout.pixel_size);
      // The output is packed whatever the photo's padding, so its pitch is the pixel size times
      // the output width: 33 bytes for 11 pixels of 3 bytes.
      rotate_pixels(photo.block, angle, out.data(), layout.pixel_size * out_width);
      auto expected = output_for(37, 11, 4);
      rotate_pixels(reference.block, angle, expected.data(), 4 * out_width);
      EXPECT_TRUE(guards_intact(out, used));
      // The guards have to be checked before this cut, which removes them so that channels_of sees
      // pixels only.
      out.resize(used);
      expected.resize(4u * 37 * 11);
      EXPECT_EQ(channels_of(out, layout, alpha), channels_of(expected, rgba, alpha))
          << "pixel size " << layout.pixel_size << " at " << angle;
    }
  }
}

TEST(ResizeBilinearPixels, FastPathGivesThePlainBytes) {
  const Size cases[][2] = {
      {{40, 30}, {40, 30}},
      {{40, 30}, {80, 60}},
      {{40, 30}, {20, 15}},
      {{40, 30}, {10, 8}},
      {{40, 30}, {9, 7}},
      {{40, 30}, {123, 5}},
      {{1, 1}, {6, 4}},
      {{1, 1}, {1, 1}},
      {{1, 9}, {3, 20}},
      {{9, 1}, {20, 1}},
      {{7, 5}, {1, 1}},
      {{97, 3}, {13, 11}},
      {{5, 60}, {5, 3}},
      {{3, 3}, {7, 6}},
      {{33, 17}, {65, 35}},
      {{33, 17}, {34, 18}},
      // Large enough to be split among threads; wider than a strip of
      // columns, and tall.
      {{1500, 40}, {2100, 90}},
      {{701, 333}, {350, 167}},
      {{33, 2049}, {7, 4100}},
      {{2100, 5}, {4201, 9}},
      {{9000, 3}, {4501, 4}},
      // Fractions in whole 128ths on both sides (the integer sums), on
      // one side only, and large enough to be split.
      {{33, 17}, {66, 34}},
      {{64, 48}, {16, 12}},
      {{50, 40}, {200, 160}},
      {{7, 3}, {56, 48}},
      {{64, 48}, {16, 13}},
      {{1600, 120}, {800, 60}},
      {{1001, 300}, {4004, 600}},
  };
  for (const auto &sizes : cases) {
    const TestBlock photo = random_block(sizes[0].width, sizes[0].height, rgba, 11);
    const int width = sizes[1].width, height = sizes[1].height;
    auto plain = output_for(width, height, 4);
    // The plain result is computed once for each pair of sizes and serves as the yardstick for
    // both kinds of scratch memory.
    resize_bilinear_pixels(photo.block, width, height, plain.data(), PixelPath::general);
    for (const BandScratch scratch : {BandScratch::heap, BandScratch::stack}) {
      auto fast = output_for(width, height, 4);
      resize_bilinear_pixels(photo.block, width, height, fast.data(), PixelPath::fastest, scratch);
      EXPECT_EQ(fast, plain) << sizes[0].width << " x " << sizes[0].height << " to " << width
                             << " x " << height
                             << (scratch == BandScratch::stack ? " (stack)" : "");
      EXPECT_TRUE(guards_intact(fast, 4u * width * height));
    }
  }
}

// Where the four samples are one pixel, or equal, the weights add up to
// about 1 and the order of the sums decides whether the byte stays or
// falls one short: uniform photos at every level show that order.
TEST(ResizeBilinearPixels, UniformPhotosKeepTheOrderOfTheSums) {
  const Size cases[][2] = {
      {{3, 2}, {7, 7}}, {{2, 3}, {7, 7}}, {{2, 2}, {7, 7}}, {{5, 4}, {13, 11}}, {{1, 1}, {5, 1}}};
  for (const auto &sizes : cases) {
    const int width = sizes[1].width, height = sizes[1].height;
    // Differing levels are counted and reported once for each pair of sizes, instead of up to 256
    // separate failures.
    int differing = 0;
    for (int level = 0; level < 256; ++level) {
      const TestBlock photo =
          filled_block(sizes[0].width, sizes[0].height, rgba, static_cast<unsigned char>(level));
      auto fast = output_for(width, height, 4);
      auto plain = output_for(width, height, 4);
      resize_bilinear_pixels(photo.block, width, height, fast.data(), PixelPath::fastest);
      resize_bilinear_pixels(photo.block, width, height, plain.data(), PixelPath::general);
      // The bool adds 0 or 1; the comparison includes the guard bytes of both outputs.
      differing += fast != plain;
    }
    EXPECT_EQ(differing, 0) << sizes[0].width << " x " << sizes[0].height << " to " << width
                            << " x " << height;
  }
}

TEST(ResizeBilinearPixels, OtherLayoutsMixTheSameChannels) {
  for (const BlockLayout &layout : {rgb, bgra_padded, rgb_padded}) {
    const TestBlock photo = random_block(23, 17, layout, 5);
    const TestBlock reference = as_rgba(photo);
    const bool alpha = layout.pixel_size == 4;
    // One size grows in width and shrinks in height, one keeps the height of 17, and one shrinks
    // both ways.
    for (const Size size : {Size{50, 9}, Size{7, 17}, Size{3, 2}}) {
      const std::size_t used =
          static_cast<std::size_t>(layout.pixel_size) * size.width * size.height;
      auto out = output_for(size.width, size.height, layout.pixel_size);
      resize_bilinear_pixels(photo.block, size.width, size.height, out.data());
      auto expected = output_for(size.width, size.height, 4);
      resize_bilinear_pixels(reference.block, size.width, size.height, expected.data());
      EXPECT_TRUE(guards_intact(out, used));
      out.resize(used);
      expected.resize(4u * size.width * size.height);
      // Each channel has to be mixed independently of its place in the pixel, so the result in
      // this layout equals that of the RGBA copy, channel by channel.
      EXPECT_EQ(channels_of(out, layout, alpha), channels_of(expected, rgba, alpha))
          << "pixel size " << layout.pixel_size << " to " << size.width << " x " << size.height;
    }
  }
}

namespace {

// Sizes large enough for the walks to be split among threads, with sides
// that no band, tile or strip divides evenly.
constexpr Size large_sizes[] = {{1401, 667}, {2050, 301}, {33, 8193}};

}  // namespace

TEST(RotatePixels, LargePhotosFollowTheRulePixelByPixel) {
  for (const Size size : large_sizes) {
    const TestBlock photo = random_block(size.width, size.height, rgba, 17);
    const int w = size.width, h = size.height;
    for (const int angle : {90, 180, 270}) {
      const int out_width = angle == 180 ? w : h;
      auto out = output_for(w, h, 4);
      rotate_pixels(photo.block, angle, out.data(), 4 * out_width);
      EXPECT_TRUE(guards_intact(out, 4u * w * h));
      // Wrong pixels are counted, since an expectation for each of the 934,467 pixels of the first
      // size could flood the log.
      int wrong = 0;
      for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
          // A turn by 90 is clockwise: source column becomes output row and source row counts back
          // from the last output column, so pixel (0, 0) of the 1401 × 667 photo lands in row 0,
          // column 666. At 270 it lands in the last row, column 0.
          const int row = angle == 90 ? c : angle == 180 ? h - 1 - r : w - 1 - c;
          const int col = angle == 90 ? h - 1 - r : angle == 180 ? w - 1 - c : r;
          wrong += !std::equal(photo.bytes.begin() + 4 * (r * w + c),
                               photo.bytes.begin() + 4 * (r * w + c) + 4,
                               out.begin() + 4 * (row * out_width + col));
        }
      }
      EXPECT_EQ(wrong, 0) << w << " x " << h << " at " << angle;
    }
  }
}

namespace {

// The nearest-neighbour rule as written: result column x takes source column
// ⌊x × (w / W)⌋ with the quotient and product in double, rows likewise.
std::vector<unsigned char> literal_nearest(const TestBlock &photo, int width, int height) {
  const Tk_PhotoImageBlock &in = photo.block;
  const int s = in.pixelSize;
  std::vector<unsigned char> out = output_for(width, height, s);
  for (int y = 0; y < height; ++y) {
    // The quotient has to be formed first, as the grouping can change the result: in double, 49 ×
    // (1 / 49) falls just below 1 and truncates to 0, while 49 × 1 / 49 is 1. Truncation is the
    // floor here because nothing is negative. Row 10 of 11 from a photo 3 high takes row 2.
    const int v = static_cast<int>(y * (static_cast<double>(in.height) / height));
    for (int x = 0; x < width; ++x) {
      const int u = static_cast<int>(x * (static_cast<double>(in.width) / width));
      // The source steps by its pitch, padding included, while the output below is packed.
      const unsigned char *src = in.pixelPtr + v * in.pitch + u * s;
      unsigned char *dst = out.data() + (static_cast<std::size_t>(y) * width + x) * s;
      for (int c = 0; c < 3; ++c) {
        // The output keeps the photo's own channel order, so the same offset serves for reading
        // and writing.
        dst[in.offset[c]] = src[in.offset[c]];
      }
      if (s == 4) {
        dst[3] = src[3];
      }
    }
  }
  return out;
}

}  // namespace

TEST(ResizeNearestPixels, FastAndPlainPathsFollowTheRule) {
  const Size cases[][2] = {
      {{40, 30}, {40, 30}},      {{40, 30}, {80, 60}},    {{40, 30}, {20, 15}},
      {{98, 3}, {49, 7}},        {{1, 1}, {6, 4}},        {{97, 3}, {13, 11}},
      {{701, 333}, {1403, 397}}, {{33, 2049}, {5, 4099}}, {{2050, 301}, {1025, 603}},
  };
  for (const BlockLayout &layout : {rgba, rgb, bgra_padded, rgb_padded}) {
    for (const auto &sizes : cases) {
      const TestBlock photo = random_block(sizes[0].width, sizes[0].height, layout, 19);
      const int width = sizes[1].width, height = sizes[1].height;
      const std::size_t used = static_cast<std::size_t>(layout.pixel_size) * width * height;
      const auto expected = literal_nearest(photo, width, height);
      for (const PixelPath path : {PixelPath::fastest, PixelPath::general}) {
        auto out = output_for(width, height, layout.pixel_size);
        // Bytes that hold no channel (a 3-byte pixel's, padding) are not
        // compared: the walk need not write them.
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(used), guard);
        // Work space that the caller supplies, one int for each result column.
        std::vector<int> columns(static_cast<std::size_t>(width));
        resize_nearest_pixels(photo.block, width, height, out.data(), columns.data(), path);
        const bool alpha = layout.pixel_size == 4;
        // The cut is made on copies, because `out` still needs its guard bytes for the check at
        // the end of the loop.
        auto got = out;
        got.resize(used);
        auto want = expected;
        want.resize(used);
        EXPECT_EQ(channels_of(got, layout, alpha), channels_of(want, layout, alpha))
            << "pixel size " << layout.pixel_size << ", " << sizes[0].width << " x "
            << sizes[0].height << " to " << width << " x " << height
            << (path == PixelPath::fastest ? ", fast" : ", plain");
        EXPECT_TRUE(guards_intact(out, used));
      }
    }
  }
}

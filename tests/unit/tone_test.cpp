// The tone kernels on block layouts that Tk never hands out: the general
// paths against Tk's own layout, and the diffusion against a literal,
// pixel-by-pixel evaluation of its rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "blocks.h"
#include "tone/tone_kernels.h"

namespace {

struct Pixel {
  int r, g, b, a;
};

// Random pixels with plenty of partial alpha and the extremes 0 and 255.
std::vector<Pixel> random_pixels(int count, std::uint32_t seed) {
  std::vector<Pixel> pixels;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    const unsigned byte = seed >> 24;
    return byte < 16 ? 0 : byte > 240 ? 255 : static_cast<int>(byte);
  };
  for (int i = 0; i < count; ++i) {
    const int r = next();
    const int g = next();
    const int b = next();
    pixels.push_back({r, g, b, next()});
  }
  return pixels;
}

// A block with the pixels laid out as `layout` says; bytes that hold no
// channel (padding, unused pixel bytes) are 0x5a.
TestBlock lay_out(const std::vector<Pixel> &pixels, int width, int height,
                  const BlockLayout &layout) {
  TestBlock b = filled_block(width, height, layout, 0x5a);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Pixel &p = pixels[static_cast<std::size_t>(y) * width + x];
      unsigned char *at = pixel_at(b.block, x, y);
      const int channel[4] = {p.r, p.g, p.b, p.a};
      for (int k = 0; k < 4; ++k) {
        if (layout.offsets[k] < layout.pixel_size) {
          at[layout.offsets[k]] = static_cast<unsigned char>(channel[k]);
        }
      }
    }
  }
  return b;
}

std::vector<unsigned char> gray_of(const Tk_PhotoImageBlock &block) {
  std::vector<unsigned char> out(static_cast<std::size_t>(block.width) * block.height);
  gray_pixels(block, out.data());
  return out;
}

TEST(Gray, OtherLayoutsGiveTheBytesOfTkLayout) {
  const int width = 37;
  const int height = 5;
  const auto pixels = random_pixels(width * height, 1);
  const auto expected = gray_of(lay_out(pixels, width, height, tk_layout).block);

  // Offsets of red, green and blue are honoured; alpha stays at +3.
  const BlockLayout same_result[] = {
      {4, {0, 1, 2, 3}, 12},  // padded rows
      {4, {2, 1, 0, 3}, 0},   // blue first
      {4, {1, 0, 2, 3}, 3},   // green first, odd padding
      {5, {0, 1, 2, 3}, 0},   // a spare byte a pixel: opaque, see below
  };
  for (const BlockLayout &layout : same_result) {
    const auto got = gray_of(lay_out(pixels, width, height, layout).block);
    if (layout.pixel_size == 4) {
      EXPECT_EQ(got, expected) << "offsets " << layout.offsets[0] << layout.offsets[1]
                               << layout.offsets[2] << " padding " << layout.row_padding;
    } else {
      // Without four bytes a pixel every pixel counts as opaque.
      std::vector<Pixel> opaque = pixels;
      for (Pixel &p : opaque) {
        p.a = 255;
      }
      EXPECT_EQ(got, gray_of(lay_out(opaque, width, height, tk_layout).block));
    }
  }
}

TEST(Gray, LargePhotosFollowTheFormulaPixelByPixel) {
  // Large enough to be split among threads, in bands that do not divide
  // the height evenly.
  const int width = 2051;
  const int height = 601;
  const auto pixels = random_pixels(width * height, 3);
  const auto got = gray_of(lay_out(pixels, width, height, tk_layout).block);
  int wrong = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const Pixel &p = pixels[i];
    const int m = (p.r + p.g + p.b) / 3;
    wrong += got[i] != 255 - ((255 - m) * p.a) / 255;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Gray, AlphaIsTheFourthByteWhateverItsOffset) {
  // Offsets say alpha is byte 0, but the fixed position +3 holds what the
  // offsets call blue: (10, 20, 30) "with alpha 0" reads alpha 30.
  const TestBlock b = block_with(1, 1, {4, {1, 2, 3, 0}, 0}, {0, 10, 20, 30});
  // m = 20, k = (235 × 30) / 255 = 27.
  EXPECT_EQ(gray_of(b.block), std::vector<unsigned char>{228});
}

TEST(Gray, ThreeBytesAPixelIsOpaque) {
  const TestBlock b = block_with(2, 1, {3, {0, 1, 2, 3}, 0}, {10, 20, 31, 0, 0, 0});
  EXPECT_EQ(gray_of(b.block), (std::vector<unsigned char>{20, 0}));
}

// The rule as written, one pixel after the other, on working values of one
// byte each.
std::vector<unsigned char> literal_diffusion(std::vector<unsigned char> work, int w, int h) {
  std::vector<unsigned char> out(work.size());
  auto at = [&](int x, int y) -> unsigned char & {
    return work[static_cast<std::size_t>(y) * w + x];
  };
  auto add = [&](int x, int y, int weight, int error) {
    const int n = at(x, y) + weight * error / 16;
    at(x, y) = static_cast<unsigned char>(n < 0 ? 0 : n > 255 ? 255 : n);
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int v = at(x, y);
      const int o = v <= 127 ? 0 : 255;
      out[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>(o);
      const int e = v - o;
      if (y + 1 < h && x > 0) add(x - 1, y + 1, 3, e);
      if (y + 1 < h) add(x, y + 1, 5, e);
      if (y + 1 < h && x + 1 < w) add(x + 1, y + 1, 1, e);
      if (x + 1 < w) add(x + 1, y, 7, e);
    }
  }
  return out;
}

struct DiffusionCase {
  int width, height;
  int low, high;  // working values drawn from low..high
};

TEST(Diffusion, MatchesTheLiteralRule) {
  // Widths around the kernel's blocks of 64 pixels, heights around its
  // bands of 6 rows; values near the ends make the clamping matter.
  const DiffusionCase cases[] = {
      {1, 1, 0, 255},
      {1, 9, 0, 255},
      {9, 1, 0, 255},
      {63, 7, 0, 255},
      {64, 6, 0, 255},
      {65, 13, 0, 255},
      {130, 12, 0, 255},
      {200, 11, 0, 255},
      {128, 19, 0, 255},
      {700, 14, 0, 255},
      {300, 9, 0, 12},
      {300, 9, 243, 255},
      {257, 20, 100, 155},
      {5, 40, 0, 255},
      // Large enough for the wavefront of bands on several threads.
      {4001, 40, 0, 255},
      {1500, 97, 0, 255},
      {2100, 25, 0, 255},
      {777, 61, 0, 255},
      {3000, 13, 120, 135},
  };
  std::uint32_t seed = 7;
  for (const DiffusionCase &c : cases) {
    std::vector<unsigned char> values(static_cast<std::size_t>(c.width) * c.height);
    for (unsigned char &v : values) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<unsigned char>(c.low + (seed >> 16) % (c.high - c.low + 1));
    }
    const std::vector<unsigned char> expected = literal_diffusion(values, c.width, c.height);
    const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height);
    // Into a buffer of its own, with work beside it on the calling thread.
    std::vector<unsigned char> out(values.size(), 0x5a);
    bool beside_ran = false;
    diffuse_bw(values.data(), out.data(), c.width, c.height, [&] { beside_ran = true; });
    EXPECT_TRUE(beside_ran) << name;
    EXPECT_EQ(out, expected) << name << " into its own buffer";
    // In place beside work that reads the gray levels, as the command does:
    // they are all still there while it runs.
    std::vector<unsigned char> shared = values;
    bool intact = false;
    diffuse_bw(shared.data(), shared.data(), c.width, c.height, [&] { intact = shared == values; });
    EXPECT_TRUE(intact) << name;
    EXPECT_EQ(shared, expected) << name << " in place, beside";
    diffuse_bw(values.data(), values.data(), c.width, c.height);
    EXPECT_EQ(values, expected) << name << " in place";
  }
}

TEST(Diffusion, EmptySheetsAreLeftAlone) {
  unsigned char byte = 77;
  int beside_ran = 0;
  diffuse_bw(&byte, &byte, 0, 5, [&] { ++beside_ran; });
  diffuse_bw(&byte, &byte, 5, 0);
  EXPECT_EQ(byte, 77);
  EXPECT_EQ(beside_ran, 1);
}

}  // namespace

// The pixels that the Windows driver reduces under Wine and that the
// comparison reduces with our layer: the same bytes on both sides.
#pragma once

#include <cstdint>
#include <vector>

struct WineCase {
  const char *name;
  int width;
  int height;
  int pixel_size;
  // Bytes after each row's pixels, left as they are.
  int pad;
  int bpp;
  // 0: random bytes; 1: a sweep of the colour cube with every gray.
  int kind;
  unsigned seed;
};

inline const std::vector<WineCase> &wine_cases() {
  static const std::vector<WineCase> cases = {
      {"random-5x3", 5, 3, 4, 0, 1, 0, 1},  {"random-6x4", 6, 4, 4, 0, 1, 0, 2},
      {"random-7x5", 7, 5, 4, 0, 1, 0, 3},  {"random-3-byte", 9, 4, 3, 2, 1, 0, 4},
      {"sweep", 256, 260, 4, 0, 1, 1, 0},   {"random-5x3", 5, 3, 4, 0, 4, 0, 5},
      {"random-7x5", 7, 5, 4, 0, 4, 0, 6},  {"random-200x100", 200, 100, 4, 0, 4, 0, 7},
      {"sweep", 256, 260, 4, 0, 4, 1, 0},   {"random-6x4", 6, 4, 4, 0, 8, 0, 8},
      {"random-7x5", 7, 5, 4, 0, 8, 0, 9},  {"random-200x100", 200, 100, 4, 0, 8, 0, 10},
      {"sweep", 256, 260, 4, 0, 8, 1, 0},   {"random-5x3", 5, 3, 4, 0, 24, 0, 11},
      {"random-5x3", 5, 3, 4, 0, 2, 0, 12}, {"random-5x3", 5, 3, 4, 0, 16, 0, 13},
      {"empty", 0, 0, 4, 0, 8, 0, 14},
  };
  return cases;
}

inline int case_pitch(const WineCase &c) {
  return c.width * c.pixel_size + c.pad;
}

inline std::vector<unsigned char> case_pixels(const WineCase &c) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(case_pitch(c)) * c.height);
  std::uint64_t state = 0x9E3779B97F4A7C15ull ^ c.seed;
  for (unsigned char &value : bytes) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    value = static_cast<unsigned char>(state >> 56);
  }
  if (c.kind == 1) {
    // Rows 0..255: red from the column, green from the row, blue in eight
    // steps across both; the last rows every gray, then grays off by one.
    const int off_gray[4][3] = {{0, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
    auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        unsigned char *p = &bytes[static_cast<std::size_t>(y * case_pitch(c) + x * c.pixel_size)];
        if (y < 256) {
          p[0] = clamp(x);
          p[1] = clamp(y);
          p[2] = clamp(((x / 32 + y / 32) % 8) * 255 / 7 + (x + y) % 5);
        } else {
          const int *off = off_gray[(y - 256) % 4];
          p[0] = clamp(x + off[0]);
          p[1] = clamp(x + off[1]);
          p[2] = clamp(x + off[2]);
        }
      }
    }
  }
  return bytes;
}

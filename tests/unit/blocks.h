// Hand-made photo blocks for the unit tests: any pixel size, channel
// offsets and row padding, which Tk itself never hands out, each block
// owning its bytes.
#pragma once

#include <tk.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <vector>

struct BlockLayout {
  int pixel_size;
  std::array<int, 4> offsets;  // of red, green, blue and alpha in a pixel
  int row_padding;             // bytes after each row
};

// Tk's own layout.
constexpr BlockLayout tk_layout{4, {0, 1, 2, 3}, 0};

// The bytes and a block over them. Moves keep `block` pointing at `bytes`;
// copies would not, so there are none.
struct TestBlock {
  std::vector<unsigned char> bytes;
  Tk_PhotoImageBlock block{};

  TestBlock() = default;
  TestBlock(TestBlock &&) = default;
  TestBlock &operator=(TestBlock &&) = default;
  TestBlock(const TestBlock &) = delete;
  TestBlock &operator=(const TestBlock &) = delete;
};

// A width × height block in `layout` whose bytes, padding included, come
// one after the other from `next_byte()`.
template <typename NextByte>
TestBlock block_of(int width, int height, const BlockLayout &layout, NextByte next_byte) {
  TestBlock b;
  b.block.width = width;
  b.block.height = height;
  b.block.pixelSize = layout.pixel_size;
  b.block.pitch = width * layout.pixel_size + layout.row_padding;
  for (int k = 0; k < 4; ++k) {
    b.block.offset[k] = layout.offsets[static_cast<std::size_t>(k)];
  }
  b.bytes.resize(static_cast<std::size_t>(b.block.pitch) * static_cast<std::size_t>(height));
  for (unsigned char &byte : b.bytes) {
    byte = static_cast<unsigned char>(next_byte());
  }
  b.block.pixelPtr = b.bytes.data();
  return b;
}

// Every byte `fill`.
inline TestBlock filled_block(int width, int height, const BlockLayout &layout,
                              unsigned char fill) {
  return block_of(width, height, layout, [fill] { return fill; });
}

// Bytes from a Mersenne twister seeded with `seed`.
inline TestBlock random_block(int width, int height, const BlockLayout &layout, unsigned seed) {
  std::mt19937 random(seed);
  return block_of(width, height, layout, [&random] { return random(); });
}

// Exactly these bytes, padding included.
inline TestBlock block_with(int width, int height, const BlockLayout &layout,
                            const std::vector<unsigned char> &bytes) {
  TestBlock b = filled_block(width, height, layout, 0);
  if (bytes.size() != b.bytes.size()) {
    throw std::length_error("block_with: not the layout's byte count");
  }
  std::copy(bytes.begin(), bytes.end(), b.bytes.begin());
  return b;
}

// The first byte of pixel (x, y).
inline unsigned char *pixel_at(const Tk_PhotoImageBlock &block, int x, int y) {
  return block.pixelPtr + static_cast<std::ptrdiff_t>(y) * block.pitch +
         static_cast<std::ptrdiff_t>(x) * block.pixelSize;
}

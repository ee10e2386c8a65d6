// Black and white by error diffusion: after gray, each working value is
// thresholded at 128 and its error goes to the unvisited neighbours with the
// weights 7, 3, 5 and 1 sixteenths, truncated toward zero and clamped to a
// byte. The working values live in the first byte of each pixel of the
// photo's own storage.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "photo/photo.h"
#include "tone/tone.h"
#include "tone/tone_kernels.h"

namespace {

// The right-hand share that a working value gives once the right-hand share
// of its own left neighbour has been added (before clamping). A value is
// 0..255 before that share and the share is within ±55, so the sum lies in
// min_sum..max_sum.
constexpr int max_right_share = 7 * 127 / 16;
constexpr int min_sum = -max_right_share;
constexpr int max_sum = 255 + max_right_share;

constexpr int clamp_byte(int value) {
  return value < 0 ? 0 : value > 255 ? 255 : value;
}
constexpr int output_of(int value) {
  return value <= 127 ? 0 : 255;
}
// The pixel passes keep every value in 16 bits, so that the compiler can
// vectorise them with 16-bit lanes, which have min and max instructions.
inline std::int16_t clamp_short(int value) {
  return static_cast<std::int16_t>(clamp_byte(value));
}

constexpr std::array<signed char, max_sum - min_sum + 1> make_right_shares() {
  std::array<signed char, max_sum - min_sum + 1> shares{};
  for (int sum = min_sum; sum <= max_sum; ++sum) {
    const int value = clamp_byte(sum);
    shares[static_cast<std::size_t>(sum - min_sum)] =
        static_cast<signed char>(7 * (value - output_of(value)) / 16);
  }
  return shares;
}
constexpr std::array<signed char, max_sum - min_sum + 1> right_shares = make_right_shares();

// Pixels per step of the wavefront below.
constexpr int block = 64;

// The shares that the pixels of one row hand to the row below, each array
// with a zero before and after the row: a zero share leaves a byte as it is.
struct BelowShares {
  std::int8_t *left;   // 3/16, to below left
  std::int8_t *below;  // 5/16, straight below
  std::int8_t *right;  // 1/16, to below right
};

// One row of the diffusion in progress.
struct Row {
  unsigned char *work;  // the row's first pixel in the photo's storage
  unsigned char *out;
  BelowShares from_above;      // handed out by the row above (zeros for the top)
  BelowShares to_below;        // handed out by this row
  std::ptrdiff_t right_share;  // for the next pixel of this row
};

// Working values of pixels x0 .. x0 + count − 1 once the row above has
// handed out its shares, in the order in which its pixels do so: below right
// of x − 1, below x, below left of x + 1. The right-hand share of this row
// comes last, in the chain.
template <int Stride>
void take_shares_from_above(const Row &row, int x0, int count, int stride_at_run_time,
                            std::int16_t *__restrict pulled) {
  const int stride = Stride > 0 ? Stride : stride_at_run_time;
  const unsigned char *work = row.work + static_cast<std::ptrdiff_t>(x0) * stride;
  const std::int8_t *right = row.from_above.right + x0 - 1;
  const std::int8_t *below = row.from_above.below + x0;
  const std::int8_t *left = row.from_above.left + x0 + 1;
  for (int i = 0; i < count; ++i) {
    std::int16_t n = work[i * stride];
    n = clamp_short(n + right[i]);
    n = clamp_short(n + below[i]);
    n = clamp_short(n + left[i]);
    pulled[i] = n;
  }
}

// From the sums of the chain: the working values back into the photo's
// storage, the output bytes, and the shares for the row below.
template <int Stride>
void finish_pixels(const Row &row, int x0, int count, int stride_at_run_time,
                   const std::int16_t *__restrict sums) {
  const int stride = Stride > 0 ? Stride : stride_at_run_time;
  unsigned char *work = row.work + static_cast<std::ptrdiff_t>(x0) * stride;
  unsigned char *__restrict out = row.out + x0;
  std::int8_t *__restrict left = row.to_below.left + x0;
  std::int8_t *__restrict below = row.to_below.below + x0;
  std::int8_t *__restrict right = row.to_below.right + x0;
  unsigned char values[block];
  for (int i = 0; i < count; ++i) {
    const std::int16_t value = clamp_short(sums[i]);
    const std::int16_t output = value <= 127 ? 0 : 255;
    const auto error = static_cast<std::int16_t>(value - output);
    values[i] = static_cast<unsigned char>(value);
    out[i] = static_cast<unsigned char>(output);
    left[i] = static_cast<std::int8_t>(3 * error / 16);
    below[i] = static_cast<std::int8_t>(5 * error / 16);
    right[i] = static_cast<std::int8_t>(error / 16);
  }
  if (Stride == 4) {
    // Whole pixels, which vectorises: keep bytes 1 to 3, replace byte 0.
    constexpr unsigned char keep_bytes[4] = {0, 0xff, 0xff, 0xff};
    std::uint32_t keep = 0;
    std::memcpy(&keep, keep_bytes, 4);
    std::uint32_t first = 0;
    const unsigned char first_byte[4] = {1, 0, 0, 0};
    std::memcpy(&first, first_byte, 4);
    for (int i = 0; i < count; ++i) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, work + 4 * i, 4);
      pixel = (pixel & keep) | values[i] * first;
      std::memcpy(work + 4 * i, &pixel, 4);
    }
  } else {
    for (int i = 0; i < count; ++i) {
      work[i * stride] = values[i];
    }
  }
}

// Up to `Rows` rows at once, each at least two blocks behind the one above
// it, so that their chains overlap. The chain from pixel to pixel is the
// right-hand share only: one add and one table load, no branch.
template <int Stride, int Rows>
void advance_blocks(Row *const *rows, const int *x0, int count, int stride) {
  std::int16_t pulled[Rows][block];
  std::int16_t sums[Rows][block];
  std::ptrdiff_t share[Rows];
  for (int k = 0; k < Rows; ++k) {
    take_shares_from_above<Stride>(*rows[k], x0[k], count, stride, pulled[k]);
    share[k] = rows[k]->right_share;
  }
  const signed char *share_of = right_shares.data() - min_sum;
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < Rows; ++k) {
      const std::ptrdiff_t sum = pulled[k][i] + share[k];
      sums[k][i] = static_cast<std::int16_t>(sum);
      share[k] = share_of[sum];
    }
  }
  for (int k = 0; k < Rows; ++k) {
    rows[k]->right_share = share[k];
    finish_pixels<Stride>(*rows[k], x0[k], count, stride, sums[k]);
  }
}

// Rows in flight at once: enough independent chains to hide the latency of
// one.
constexpr int band = 6;

// advance_blocks for `count` rows, 1 to band, each with a full block.
template <int Stride, int Rows = band>
void advance_full_blocks(Row *const *rows, const int *x0, int count, int stride) {
  if constexpr (Rows > 1) {
    if (count < Rows) {
      advance_full_blocks<Stride, Rows - 1>(rows, x0, count, stride);
      return;
    }
  }
  advance_blocks<Stride, Rows>(rows, x0, block, stride);
}

// Rows go in bands. Row k of a band takes block j − 2k at step j: its pull
// needs the first share of the block after it in the row above, which that
// row has finished one step before. Shares live in a ring of band + 1 rows:
// a row overwrites those of the row band + 1 above, which nobody reads any
// more.
template <int Stride>
void diffuse_rows(const Tk_PhotoImageBlock &work, unsigned char *out) {
  const int width = work.width;
  const int height = work.height;
  const int stride = work.pixelSize;
  const std::size_t padded = static_cast<std::size_t>(width) + 2;
  constexpr int ring_rows = band + 1;
  std::vector<std::int8_t> ring(3 * ring_rows * padded, 0);
  auto shares_of = [&](int y) {
    std::int8_t *first = ring.data() + static_cast<std::size_t>(y % ring_rows) * 3 * padded + 1;
    return BelowShares{first, first + padded, first + 2 * padded};
  };
  const int blocks = (width + block - 1) / block;
  const int last_block_size = width - (blocks - 1) * block;

  for (int y0 = 0; y0 < height; y0 += band) {
    const int rows_here = std::min(band, height - y0);
    Row rows[band];
    for (int k = 0; k < rows_here; ++k) {
      const int y = y0 + k;
      rows[k] = Row{work.pixelPtr + static_cast<std::ptrdiff_t>(y) * work.pitch,
                    out + static_cast<std::ptrdiff_t>(y) * width, shares_of(y + ring_rows - 1),
                    shares_of(y), 0};
    }
    for (int j = 0; j < blocks + 2 * (rows_here - 1); ++j) {
      Row *full[band];
      int full_x0[band];
      int full_count = 0;
      for (int k = 0; k < rows_here; ++k) {
        const int row_block = j - 2 * k;
        if (row_block < 0 || row_block >= blocks) {
          continue;
        }
        if (row_block + 1 == blocks && last_block_size != block) {
          Row *last[1] = {&rows[k]};
          const int x0[1] = {row_block * block};
          advance_blocks<Stride, 1>(last, x0, last_block_size, stride);
          continue;
        }
        full[full_count] = &rows[k];
        full_x0[full_count] = row_block * block;
        ++full_count;
      }
      if (full_count > 0) {
        advance_full_blocks<Stride>(full, full_x0, full_count, stride);
      }
    }
  }
}

}  // namespace

void diffuse_bw(const Tk_PhotoImageBlock &work, unsigned char *out) {
  switch (work.pixelSize) {
    case 4:
      diffuse_rows<4>(work, out);
      break;
    case 1:
      diffuse_rows<1>(work, out);
      break;
    default:
      diffuse_rows<0>(work, out);
      break;
  }
}

Outcome img_bw(Tk_PhotoHandle photo) {
  const Tk_PhotoImageBlock in = photo_block(photo);
  const auto out_bytes = checked_bytes(in.width, in.height);
  if (!out_bytes) {
    return Outcome::too_large;
  }
  if (in.pixelSize > 1) {
    const Outcome gray = img_gray(photo);
    if (failed(gray)) {
      return gray;
    }
  }
  // The gray put keeps the photo's size, so `in` still describes its
  // storage, now with the gray level in the first byte of every pixel.
  PixelBuffer buffer = attempt_pixels(*out_bytes);
  if (!buffer) {
    return Outcome::no_memory;
  }
  diffuse_bw(in, buffer.get());
  return photo_put(photo, one_byte_block(buffer.get(), in.width, in.height));
}

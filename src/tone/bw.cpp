// Black and white by error diffusion: after gray, each working value is
// thresholded at 128 and its error goes to the unvisited neighbours with the
// weights 7, 3, 5 and 1 sixteenths, truncated toward zero and clamped to a
// byte. The working values live in the first byte of each pixel of the
// photo's own storage.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "parallel/parallel.h"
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

// weighted / 16, truncated toward zero, in 16-bit steps so that whole
// vectors of it take shifts.
inline std::int16_t sixteenths(std::int16_t weighted) {
  const auto bias = static_cast<std::int16_t>((weighted >> 15) & 15);
  return static_cast<std::int16_t>(static_cast<std::int16_t>(weighted + bias) >> 4);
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

// One row of the diffusion in progress. Until the row below has taken its
// shares, a row's output bytes hold its final working values, which give
// both the errors and, later, the output.
struct Row {
  unsigned char *work;         // the row's first pixel in the photo's storage
  const unsigned char *above;  // the values of the row above; null for the top row
  unsigned char *values;       // this row's, in its output bytes
  std::ptrdiff_t right_share;  // for the next pixel of this row
};

// Working values of pixels x0 .. x0 + count − 1 once the row above has
// handed out its shares, in the order in which its pixels do so: below right
// of x − 1 (1/16), below x (5/16), below left of x + 1 (3/16). The
// right-hand share of this row comes last, in the chain.
template <int Stride>
void take_shares_from_above(const Row &row, int x0, int count, int width, int stride_at_run_time,
                            std::int16_t *__restrict pulled) {
  const int stride = Stride > 0 ? Stride : stride_at_run_time;
  const unsigned char *work = row.work + static_cast<std::ptrdiff_t>(x0) * stride;
  if (row.above == nullptr) {
    for (int i = 0; i < count; ++i) {
      pulled[i] = work[i * stride];
    }
    return;
  }
  // The errors above at x0 − 1 .. x0 + count, none beyond the row's ends.
  std::int16_t errors[block + 2];
  const unsigned char *above = row.above + x0;
  errors[0] = static_cast<std::int16_t>(x0 > 0 ? above[-1] - output_of(above[-1]) : 0);
  for (int i = 0; i < count; ++i) {
    const std::int16_t value = above[i];
    errors[i + 1] = static_cast<std::int16_t>(value <= 127 ? value : value - 255);
  }
  errors[count + 1] =
      static_cast<std::int16_t>(x0 + count < width ? above[count] - output_of(above[count]) : 0);
  for (int i = 0; i < count; ++i) {
    std::int16_t n = work[i * stride];
    n = clamp_short(n + sixteenths(errors[i]));
    n = clamp_short(n + sixteenths(static_cast<std::int16_t>(5 * errors[i + 1])));
    n = clamp_short(n + sixteenths(static_cast<std::int16_t>(3 * errors[i + 2])));
    pulled[i] = n;
  }
}

// From the sums of the chain: the working values back into the photo's
// storage and into the output bytes.
template <int Stride>
void finish_pixels(const Row &row, int x0, int count, int stride_at_run_time,
                   const std::int16_t *__restrict sums) {
  const int stride = Stride > 0 ? Stride : stride_at_run_time;
  unsigned char *work = row.work + static_cast<std::ptrdiff_t>(x0) * stride;
  unsigned char *__restrict values = row.values + x0;
  for (int i = 0; i < count; ++i) {
    values[i] = static_cast<unsigned char>(clamp_short(sums[i]));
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

// A row whose values nobody needs any more gets its output: 0 or 255.
void settle_row(unsigned char *values, int width) {
  for (int x = 0; x < width; ++x) {
    values[x] = static_cast<unsigned char>(output_of(values[x]));
  }
}

// The shape of one diffusion.
struct Sheet {
  const Tk_PhotoImageBlock &work;
  unsigned char *out;
  int blocks;
  int last_block_size;
};

// Up to `Rows` rows at once, each at least two blocks behind the one above
// it, so that their chains overlap. The chain from pixel to pixel is the
// right-hand share only: one add and one table load, no branch.
template <int Stride, int Rows>
void advance_blocks(const Sheet &sheet, Row *const *rows, const int *x0, int count) {
  const int width = sheet.work.width;
  const int stride = sheet.work.pixelSize;
  std::int16_t pulled[Rows][block];
  std::int16_t sums[Rows][block];
  std::ptrdiff_t share[Rows];
  for (int k = 0; k < Rows; ++k) {
    take_shares_from_above<Stride>(*rows[k], x0[k], count, width, stride, pulled[k]);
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
void advance_full_blocks(const Sheet &sheet, Row *const *rows, const int *x0, int count) {
  if constexpr (Rows > 1) {
    if (count < Rows) {
      advance_full_blocks<Stride, Rows - 1>(sheet, rows, x0, count);
      return;
    }
  }
  advance_blocks<Stride, Rows>(sheet, rows, x0, block);
}

// Rows go in bands. Row k of a band takes block j − 2k at step j: its pull
// needs the first error of the block after it in the row above, which that
// row has finished one step before. `ready_above(j)` returns once the row
// above the band has finished the blocks that step j needs; `done(blocks)`
// tells that the band's last row has finished that many.
template <int Stride, typename ReadyAbove, typename Done>
void diffuse_band(const Sheet &sheet, int y0, ReadyAbove ready_above, Done done) {
  const Tk_PhotoImageBlock &work = sheet.work;
  const int rows_here = std::min(band, work.height - y0);
  const int blocks = sheet.blocks;
  Row rows[band];
  for (int k = 0; k < rows_here; ++k) {
    const int y = y0 + k;
    unsigned char *values = sheet.out + static_cast<std::ptrdiff_t>(y) * work.width;
    rows[k] = Row{work.pixelPtr + static_cast<std::ptrdiff_t>(y) * work.pitch,
                  y == 0 ? nullptr : values - work.width, values, 0};
  }
  const int steps = blocks + 2 * (rows_here - 1);
  for (int j = 0; j < steps; ++j) {
    if (j < blocks) {
      ready_above(std::min(j + 2, blocks));
    }
    Row *full[band];
    int full_x0[band];
    int full_count = 0;
    for (int k = 0; k < rows_here; ++k) {
      const int row_block = j - 2 * k;
      if (row_block < 0 || row_block >= blocks) {
        continue;
      }
      if (row_block + 1 == blocks && sheet.last_block_size != block) {
        Row *last[1] = {&rows[k]};
        const int x0[1] = {row_block * block};
        advance_blocks<Stride, 1>(sheet, last, x0, sheet.last_block_size);
        continue;
      }
      full[full_count] = &rows[k];
      full_x0[full_count] = row_block * block;
      ++full_count;
    }
    if (full_count > 0) {
      advance_full_blocks<Stride>(sheet, full, full_x0, full_count);
    }
    done(std::clamp(j - 2 * (rows_here - 1) + 1, 0, blocks));
  }
  // The row above the band and every row of it but the last have given
  // their shares; so has the last row of the photo.
  const bool bottom = y0 + rows_here == work.height;
  for (int k = y0 == 0 ? 1 : 0; k < rows_here + (bottom ? 1 : 0); ++k) {
    settle_row(rows[0].values + static_cast<std::ptrdiff_t>(k - 1) * work.width, work.width);
  }
}

// What the last row of a band has finished, each on a cache line of its own:
// the band below reads it while its neighbours' bands write theirs.
struct alignas(64) Progress {
  std::atomic<std::int64_t> finished{0};
};
// Beyond this many threads a wavefront gains little even on wide photos.
constexpr int most_threads = 32;

// Bands follow one another down the photo, each on whichever thread takes
// it next: a band waits only for the band above to be far enough ahead.
// Bands are taken in order and each runs to its end, so the band above is
// always running or done, whatever number of threads take part.

template <int Stride>
void diffuse_rows(const Tk_PhotoImageBlock &work, unsigned char *out) {
  const int blocks = (work.width + block - 1) / block;
  const Sheet sheet{work, out, blocks, work.width - (blocks - 1) * block};
  const int bands = (work.height + band - 1) / band;
  // A band starts 2 × band blocks after the one above it, so about
  // (blocks + 2 × band) / (2 × band) bands can run at once. Each hands its
  // last row to the next across processors, and on a busy machine every
  // delay runs down the chain: half as many threads gave the best medians
  // (4 threads, 1.5 to 2 times as fast as one, on 4000 × 3000).
  const int useful = (blocks + 2 * (band - 1)) / (4 * band) + 1;
  const int threads = std::min({worker_count(), useful, bands, most_threads});
  if (threads <= 1) {
    for (int y0 = 0; y0 < work.height; y0 += band) {
      diffuse_band<Stride>(
          sheet, y0, [](int) {}, [](int) {});
    }
    return;
  }
  // Progress of band g's last row lives in slot g mod slots as
  // g × (blocks + 1) + finished blocks, which only grows when a later band
  // reuses the slot: no band is taken before the band `threads` above it
  // has finished.
  const int slots = threads + 1;
  Progress progress[most_threads + 1];
  std::atomic<int> next_band{0};
  const std::int64_t stamp = std::int64_t{blocks} + 1;
  auto take_bands = [&] {
    for (;;) {
      const int g = next_band.fetch_add(1, std::memory_order_relaxed);
      if (g >= bands) {
        return;
      }
      // What the band above was last seen to have finished: a band far
      // enough ahead is not asked again, which spares a cache line that
      // its thread is writing.
      std::int64_t seen_above = 0;
      auto ready_above = [&](int needed) {
        const std::int64_t target = (g - 1) * stamp + needed;
        if (g > 0 && seen_above < target) {
          seen_above = wait_until_at_least(progress[(g - 1) % slots].finished, target);
        }
      };
      int told = 0;
      auto done = [&](int finished) {
        if (finished > told) {
          told = finished;
          progress[g % slots].finished.store(g * stamp + finished, std::memory_order_release);
        }
      };
      diffuse_band<Stride>(sheet, g * band, ready_above, done);
    }
  };
  // About 2.5 nanoseconds a pixel on one core.
  const std::int64_t cost = 5 * std::int64_t{work.width} * work.height / 2 / threads;
  parallel_for(threads, cost, [&](int, int) { take_bands(); });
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

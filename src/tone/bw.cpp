// Black and white by error diffusion: after gray, each working value is
// thresholded at 128 and its error goes to the unvisited neighbours with the
// weights 7, 3, 5 and 1 sixteenths, truncated toward zero and clamped to a
// byte. The gray step's buffer starts as the gray levels and ends as the
// output; while Tk takes the gray put on the calling thread, the workers
// diffuse.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "base/cpu_features.h"
#include "parallel/parallel.h"
#include "photo/photo.h"
#include "tone/bw_pull.h"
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
// Rows in flight at once: enough independent chains to hide the latency of
// one.
constexpr int band = 6;

// One row of the diffusion in progress. Left of the block being worked on,
// its output bytes hold its final working values, which give both the
// errors for the row below and, once that row has taken them, the output.
struct Row {
  const unsigned char *gray;   // the row's gray levels, maybe its own output bytes
  unsigned char *values;       // the row's output bytes
  const unsigned char *above;  // the output bytes of the row above; null for the top row
  std::ptrdiff_t right_share;  // for the next pixel of this row
};

void pull_inside(const unsigned char *own, const unsigned char *above, int count,
                 std::int16_t *pulled) {
  pull_inside_body(own, above, count, pulled);
}

// Working values of pixels x0 .. x0 + count − 1 once the row above has
// handed out its shares, in the order in which its pixels do so: below right
// of x − 1 (1/16), below x (5/16), below left of x + 1 (3/16). The
// right-hand share of this row comes last, in the chain.
void take_shares_from_above(const Row &row, int x0, int count, int width, PullInside pull,
                            std::int16_t *__restrict pulled) {
  const unsigned char *own = row.gray + x0;
  if (row.above == nullptr) {
    for (int i = 0; i < count; ++i) {
      pulled[i] = own[i];
    }
    return;
  }
  const unsigned char *above = row.above + x0;
  if (x0 > 0 && x0 + count < width) {
    pull(own, above, count, pulled);
    return;
  }
  // At the row's ends: the errors above at x0 − 1 .. x0 + count, none
  // beyond them.
  std::int16_t errors[block + 2];
  errors[0] = x0 > 0 ? error_of(above[-1]) : 0;
  for (int i = 0; i < count; ++i) {
    errors[i + 1] = error_of(above[i]);
  }
  errors[count + 1] = x0 + count < width ? error_of(above[count]) : 0;
  for (int i = 0; i < count; ++i) {
    std::int16_t n = own[i];
    n = clamp_short(n + sixteenths(errors[i]));
    n = clamp_short(n + sixteenths(static_cast<std::int16_t>(5 * errors[i + 1])));
    n = clamp_short(n + sixteenths(static_cast<std::int16_t>(3 * errors[i + 2])));
    pulled[i] = n;
  }
}

// From the sums of the chain: the final working values.
void finish_pixels(const Row &row, int x0, int count, const std::int16_t *__restrict sums) {
  unsigned char *__restrict values = row.values + x0;
  for (int i = 0; i < count; ++i) {
    values[i] = static_cast<unsigned char>(clamp_short(sums[i]));
  }
}

// The shape of one diffusion. Its working values live either in the
// output itself, which then receives 0 or 255 in their place, or in a ring
// of `slots` bands of rows, which hands the output on as one bit a pixel.
struct Sheet {
  const unsigned char *gray;
  unsigned char *out;  // in place: the rows of working values and output
  unsigned char *ring;
  int slots;
  unsigned char *bits;  // with the ring: bit x % 8 of byte x / 8 of a row
  std::ptrdiff_t bits_pitch;
  int width;
  int height;
  int blocks;
  int last_block_size;
  PullInside pull_inside;  // the plan's one choice: this processor's kernel
};

// Eight output bytes in memory order for each byte of bits.
constexpr std::array<std::array<unsigned char, 8>, 256> make_bytes_of_bits() {
  std::array<std::array<unsigned char, 8>, 256> bytes{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (unsigned i = 0; i < 8; ++i) {
      bytes[bits][i] = static_cast<unsigned char>((bits >> i & 1) != 0 ? 255 : 0);
    }
  }
  return bytes;
}
constexpr std::array<std::array<unsigned char, 8>, 256> bytes_of_bits = make_bytes_of_bits();

unsigned char *row_values(const Sheet &sheet, int y) {
  if (sheet.ring == nullptr) {
    return sheet.out + static_cast<std::ptrdiff_t>(y) * sheet.width;
  }
  const int slot_row = y / band % sheet.slots * band + y % band;
  return sheet.ring + static_cast<std::ptrdiff_t>(slot_row) * sheet.width;
}

// A row whose values nobody needs any more gets its output.
void settle_row(const Sheet &sheet, int y) {
  unsigned char *values = row_values(sheet, y);
  const int width = sheet.width;
  if (sheet.ring == nullptr) {
    for (int x = 0; x < width; ++x) {
      values[x] = static_cast<unsigned char>(output_of(values[x]));
    }
    return;
  }
  unsigned char *bits = sheet.bits + static_cast<std::ptrdiff_t>(y) * sheet.bits_pitch;
  for (int x0 = 0; x0 < width; x0 += 8) {
    const int n = std::min(8, width - x0);
    unsigned byte = 0;
    for (int i = 0; i < n; ++i) {
      byte |= static_cast<unsigned>(values[x0 + i] >= 128) << i;
    }
    bits[x0 / 8] = static_cast<unsigned char>(byte);
  }
}

// Up to `Rows` rows at once, each at least two blocks behind the one above
// it, so that their chains overlap. The chain from pixel to pixel is the
// right-hand share only: one add and one table load, no branch.
template <int Rows>
void advance_blocks(const Sheet &sheet, Row *const *rows, const int *x0, int count) {
  std::int16_t pulled[Rows][block];
  std::int16_t sums[Rows][block];
  std::ptrdiff_t share[Rows];
  for (int k = 0; k < Rows; ++k) {
    take_shares_from_above(*rows[k], x0[k], count, sheet.width, sheet.pull_inside, pulled[k]);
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
    finish_pixels(*rows[k], x0[k], count, sums[k]);
  }
}

// advance_blocks for `count` rows, 1 to band, each with a full block.
template <int Rows = band>
void advance_full_blocks(const Sheet &sheet, Row *const *rows, const int *x0, int count) {
  if constexpr (Rows > 1) {
    if (count < Rows) {
      advance_full_blocks<Rows - 1>(sheet, rows, x0, count);
      return;
    }
  }
  advance_blocks<Rows>(sheet, rows, x0, block);
}

// Rows go in bands. Row k of a band takes block j − 2k at step j: its pull
// needs the first error of the block after it in the row above, which that
// row has finished one step before. `ready_above(j)` returns once the row
// above the band has finished the blocks that step j needs; `done(blocks)`
// tells that the band's last row has finished that many.
template <typename ReadyAbove, typename Done>
void diffuse_band(const Sheet &sheet, int y0, ReadyAbove ready_above, Done done) {
  const int width = sheet.width;
  const int rows_here = std::min(band, sheet.height - y0);
  const int blocks = sheet.blocks;
  Row rows[band];
  for (int k = 0; k < rows_here; ++k) {
    const int y = y0 + k;
    rows[k] = Row{sheet.gray + static_cast<std::ptrdiff_t>(y) * width, row_values(sheet, y),
                  y == 0 ? nullptr : row_values(sheet, y - 1), 0};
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
        advance_blocks<1>(sheet, last, x0, sheet.last_block_size);
        continue;
      }
      full[full_count] = &rows[k];
      full_x0[full_count] = row_block * block;
      ++full_count;
    }
    if (full_count > 0) {
      advance_full_blocks(sheet, full, full_x0, full_count);
    }
    done(std::clamp(j - 2 * (rows_here - 1) + 1, 0, blocks));
  }
  // The row above the band and every row of it but the last have given
  // their shares; so has the last row of the photo.
  const bool bottom = y0 + rows_here == sheet.height;
  for (int k = y0 == 0 ? 1 : 0; k < rows_here + (bottom ? 1 : 0); ++k) {
    settle_row(sheet, y0 + k - 1);
  }
}

// A counter between bands, on a cache line of its own: the band below reads
// it while its neighbours' bands write theirs.
struct alignas(64) Counter {
  std::atomic<std::int64_t> value{0};
};
// Beyond this many threads a wavefront gains little even on wide photos.
constexpr int most_threads = 32;

// Bands follow one another down the photo, each on whichever thread takes
// it next: a band waits only for the band above to be far enough ahead.
// Bands are taken in order and each runs to its end, so the band above is
// always running or done, whatever number of threads take part.

// About 1.2 nanoseconds a pixel on one core, with some to spare.
std::int64_t diffusion_ns(int width, int height) {
  return 2 * std::int64_t{width} * height;
}

int diffusion_threads(int width, int height) {
  if (width <= 0 || height <= 0 || diffusion_ns(width, height) < parallel_threshold_ns) {
    return 1;
  }
  const int blocks = (width + block - 1) / block;
  const int bands = (height + band - 1) / band;
  // A band starts 2 × band blocks after the one above it, so about
  // (blocks + 2 × band) / (2 × band) bands can run at once. Each hands its
  // last row to the next across processors, and on a busy machine every
  // delay runs down the chain: half as many threads gave the best medians
  // (scripts/bench.sh).
  const int useful = (blocks + 2 * (band - 1)) / (4 * band) + 1;
  return std::min({worker_count(), useful, bands, most_threads});
}

}  // namespace

void diffuse_bw(const unsigned char *gray, unsigned char *out, int width, int height,
                const std::function<void()> &beside) {
  if (width <= 0 || height <= 0) {
    if (beside) {
      beside();
    }
    return;
  }
  const int blocks = (width + block - 1) / block;
  PullInside pull = pull_inside;
#ifdef VEK_CPU_CLONES
  if (cpu_has_avx2()) {
    pull = pull_inside_avx2;
  }
#endif
  Sheet sheet{
      gray, out, nullptr, 0, nullptr, 0, width, height, blocks, width - (blocks - 1) * block, pull};
  const int bands = (height + band - 1) / band;
  const int threads = diffusion_threads(width, height);
  // Beside other work the output may not be written until that work is
  // done: the workers keep their working values in a ring of bands and the
  // output as bits, spread into bytes at the end. Both are small, so that
  // no fresh page of the output's size is touched while the diffusion runs.
  const int slots = threads + 1;
  const std::ptrdiff_t bits_pitch = (std::ptrdiff_t{width} + 7) / 8;
  // Without it the diffusion runs on this thread alone, after the other work.
  PixelBuffer ring;
  const auto ring_bytes = checked_bytes(slots, band, width);
  const auto bits_bytes = checked_bytes(static_cast<int>(bits_pitch), height);
  if (beside && threads > 1 && ring_bytes && bits_bytes && *bits_bytes <= INT_MAX - *ring_bytes) {
    ring = attempt_pixels(*ring_bytes + *bits_bytes);
    if (ring) {
      sheet.ring = ring.get();
      sheet.slots = slots;
      sheet.bits = ring.get() + *ring_bytes;
      sheet.bits_pitch = bits_pitch;
    }
  }
  if (threads <= 1 || (beside && !ring)) {
    if (beside) {
      beside();
    }
    for (int y0 = 0; y0 < height; y0 += band) {
      diffuse_band(
          sheet, y0, [](int) {}, [](int) {});
    }
    return;
  }
  // Band g keeps its progress (g × (blocks + 1) + finished blocks) and,
  // with the ring, its rows in slot g mod slots. The slot is the band's
  // once the band that last had it has ended and so has the one below that,
  // which reads its last row and settles it: each adds one to the slot's
  // count of ends when it ends.
  Counter progress[most_threads + 1];
  Counter ends[most_threads + 1];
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
          seen_above = wait_until_at_least(progress[(g - 1) % slots].value, target);
        }
      };
      int told = 0;
      auto done = [&](int finished) {
        if (finished > told) {
          told = finished;
          progress[g % slots].value.store(g * stamp + finished, std::memory_order_release);
        }
      };
      if (g >= slots) {
        wait_until_at_least(ends[g % slots].value, 2 * std::int64_t{g / slots});
      }
      diffuse_band(sheet, g * band, ready_above, done);
      ends[g % slots].value.fetch_add(1, std::memory_order_acq_rel);
      if (g > 0) {
        ends[(g - 1) % slots].value.fetch_add(1, std::memory_order_acq_rel);
      }
    }
  };
  const std::int64_t cost = diffusion_ns(width, height) / threads;
  const auto body = [&](int, int) { take_bands(); };
  if (!beside) {
    parallel_for(threads, cost, body);
    return;
  }
  parallel_for_beside(threads, cost, body, beside);
  parallel_for(height, width / 8 + 1, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const unsigned char *bits = sheet.bits + y * bits_pitch;
      unsigned char *row = out + static_cast<std::ptrdiff_t>(y) * width;
      int x = 0;
      for (; x + 8 <= width; x += 8) {
        std::memcpy(row + x, &bytes_of_bits[bits[x / 8]], 8);
      }
      for (; x < width; ++x) {
        row[x] = static_cast<unsigned char>((bits[x / 8] >> (x % 8) & 1) != 0 ? 255 : 0);
      }
    }
  });
}

Outcome img_bw(Tk_PhotoHandle photo) {
  const Tk_PhotoImageBlock in = photo_block(photo);
  const auto bytes = checked_bytes(in.width, in.height);
  if (!bytes) {
    return StatusCode::too_large;
  }
  PixelBuffer buffer = attempt_pixels(*bytes);
  if (!buffer) {
    return StatusCode::no_memory;
  }
  gray_pixels(in, buffer.get());
  // The diffusion needs the gray levels alone, so it runs while Tk takes
  // them in, and leaves its output in their place once Tk has them.
  const Tk_PhotoImageBlock levels = one_byte_block(buffer.get(), in.width, in.height);
  Outcome gray = StatusCode::ok;
  diffuse_bw(buffer.get(), buffer.get(), in.width, in.height,
             [&] { gray = photo_put(photo, levels); });
  if (failed(gray)) {
    return gray;
  }
  return photo_put(photo, levels);
}

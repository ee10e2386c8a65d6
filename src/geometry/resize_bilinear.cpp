// Bilinear resize: every result pixel is a weighted mean of two source columns
// by two source rows. The mix of single and double precision decides the
// exact bytes (geometry/bilinear_samples.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geometry/bilinear_samples.h"
#include "geometry/geometry.h"
#include "geometry/pixel_walks.h"
#include "geometry/resize_round_trip.h"
#include "parallel/parallel.h"
#include "photo/photo.h"

namespace {

using bilinear::FixedTap;
using bilinear::Sample;
using bilinear::sample_at;
using bilinear::Tap;

// The sampling of one side: source size over result size, and the spacing.
struct Axis {
  float ratio;
  int spacing;
  int limit;
};

Axis axis_for(int source, int result) {
  const float ratio = bilinear::ratio_of(source, result);
  return {ratio, bilinear::spacing_of(ratio), source};
}

// The four weights of one result pixel, each a double product of singles.
struct Weights {
  double top_left;
  double top_right;
  double bottom_left;
  double bottom_right;
};

inline Weights weights_of(const Sample &col, const Sample &row) {
  return {col.comp * row.comp, col.frac * row.comp, col.comp * row.frac, col.frac * row.frac};
}

// One channel: the weighted bytes summed in double in this order, truncated.
inline unsigned char mix(unsigned char top_left, unsigned char top_right, unsigned char bottom_left,
                         unsigned char bottom_right, const Weights &w) {
  double sum = static_cast<double>(top_left) * w.top_left;
  sum = sum + static_cast<double>(top_right) * w.top_right;
  sum = sum + static_cast<double>(bottom_left) * w.bottom_left;
  sum = sum + static_cast<double>(bottom_right) * w.bottom_right;
  return static_cast<unsigned char>(static_cast<int>(sum));
}

// Channel positions: Tk's own layout is known at compile time.
struct RgbaLayout {
  static constexpr int red = 0, green = 1, blue = 2;
  static constexpr bool has_alpha = true;
};
struct BlockLayout {
  int red, green, blue;
  bool has_alpha;
};

// One result row from column col_x0 on: `dst` is its first pixel, `cols`
// the samples of its `count` columns.
template <typename Layout>
void mix_segment(const Tk_PhotoImageBlock &in, const Sample &row, const Sample *cols, int count,
                 unsigned char *dst, const Layout &layout) {
  const std::ptrdiff_t s = in.pixelSize;
  const unsigned char *top = in.pixelPtr + row.first * static_cast<std::ptrdiff_t>(in.pitch);
  const unsigned char *bottom = in.pixelPtr + row.second * static_cast<std::ptrdiff_t>(in.pitch);
  for (int x = 0; x < count; ++x, dst += s) {
    const Sample &col = cols[x];
    const Weights w = weights_of(col, row);
    const unsigned char *tl = top + col.first * s, *tr = top + col.second * s;
    const unsigned char *bl = bottom + col.first * s, *br = bottom + col.second * s;
    dst[layout.red] = mix(tl[layout.red], tr[layout.red], bl[layout.red], br[layout.red], w);
    dst[layout.green] =
        mix(tl[layout.green], tr[layout.green], bl[layout.green], br[layout.green], w);
    dst[layout.blue] = mix(tl[layout.blue], tr[layout.blue], bl[layout.blue], br[layout.blue], w);
    if (layout.has_alpha) {
      dst[3] = mix(tl[3], tr[3], bl[3], br[3], w);
    }
  }
}

// How a band computes its rows.
enum class RowKernel { plain, rgba, rgba_avx2, rgba_avx2_widened, rgba_avx2_fixed };

bool takes_taps(RowKernel kernel) {
  return kernel == RowKernel::rgba_avx2 || kernel == RowKernel::rgba_avx2_widened;
}

// Result columns are done in strips, so that a band's working memory stays
// within the caches however wide the result, and its widened rows fit on
// its stack (64 KB). A strip of result columns samples at most
// strip_columns + 3 source columns when the result is at least as wide as
// the source.
constexpr int strip_columns = 1024;
constexpr int widened_columns = strip_columns + 3;

// Without memory for the samples, rows are taken in pieces this wide, with
// the samples of each piece on the stack.
constexpr int piece_columns = 64;

// The samples of every result column, worked out once for all bands: for
// the AVX2 rows also their taps, and the source columns each strip spans.
struct ColumnSamples {
  WorkBuffer<Sample> cols;
  WorkBuffer<Tap> taps;
  WorkBuffer<FixedTap> fixed;
  WorkBuffer<int> span_first;
  WorkBuffer<int> span_count;
};

// Without memory for the samples the rows are taken in pieces, with the same
// bytes; the failure point has a name of its own, as its failure is no
// failure of the resize.
constexpr const char *samples_point = "bilinear_samples";

// Everything the bands need, decided once before they start: the kernel
// chosen for this processor and block, the sampling of both sides, and the
// column samples, or none, and then every row is taken in pieces.
struct BilinearPlan {
  RowKernel kernel = RowKernel::plain;
  Axis across{};
  Axis down{};
  BlockLayout layout{};
  int width = 0;
  int height = 0;
  // Strip by strip, each strip row by row; strips × height is at most
  // width × height, which fits in 32 bits.
  int strips = 0;
  bool in_pieces = true;
  ColumnSamples samples;
};

// Whether the samples of the first `count` result columns (rows) of `axis`
// all fall on whole 128ths; most sides stop at their second sample.
[[maybe_unused]] bool all_fixed(const Axis &axis, int count) {
  for (int i = 0; i < count; ++i) {
    if (!bilinear::is_fixed(sample_at(i, axis.ratio, axis.spacing, axis.limit))) {
      return false;
    }
  }
  return true;
}

// The one choice of the resize's fast path.
RowKernel kernel_for(const Tk_PhotoImageBlock &in, const BilinearPlan &plan, PixelPath path) {
  if (path != PixelPath::fastest || !is_rgba_block(in)) {
    return RowKernel::plain;
  }
#ifdef VEK_CPU_CLONES
  if (cpu_has_avx2()) {
    if (all_fixed(plan.across, plan.width) && all_fixed(plan.down, plan.height)) {
      return RowKernel::rgba_avx2_fixed;
    }
    // Where the result is at least as wide as the source, neighbouring
    // result pixels share source pixels: the two source rows are widened to
    // doubles once and kept while the following result rows sample them too.
    return plan.width >= in.width ? RowKernel::rgba_avx2_widened : RowKernel::rgba_avx2;
  }
#else
  static_cast<void>(plan);
#endif
  return RowKernel::rgba;
}

// The samples of every column and the span of every strip; false when
// memory runs out.
bool sample_columns(BilinearPlan &plan) {
  ColumnSamples &samples = plan.samples;
  samples.cols = attempt_work<Sample>(plan.width, samples_point);
  samples.span_first = attempt_work<int>(plan.strips, samples_point);
  samples.span_count = attempt_work<int>(plan.strips, samples_point);
  if (!samples.cols || !samples.span_first || !samples.span_count) {
    return false;
  }
  for (int strip = 0; strip < plan.strips; ++strip) {
    const int col_x0 = strip * strip_columns;
    const int count = std::min(strip_columns, plan.width - col_x0);
    Sample *cols = samples.cols.get() + col_x0;
    int span_last = 0;
    for (int x = 0; x < count; ++x) {
      cols[x] = sample_at(col_x0 + x, plan.across.ratio, plan.across.spacing, plan.across.limit);
      span_last = std::max(span_last, cols[x].second);
    }
    samples.span_first[strip] = cols[0].first;
    samples.span_count[strip] = span_last - cols[0].first + 1;
  }
  return true;
}

// The taps of the kernel's rows: the widened rows' count from the strip's
// first source column, 32 bytes a column; the block's from column 0, 4
// bytes a column. False when memory runs out.
bool tap_columns(BilinearPlan &plan) {
  ColumnSamples &samples = plan.samples;
  if (plan.kernel == RowKernel::rgba_avx2_fixed) {
    samples.fixed = attempt_work<FixedTap>(plan.width, samples_point);
    if (!samples.fixed) {
      return false;
    }
    bilinear::fixed_taps_of(samples.cols.get(), plan.width, samples.fixed.get());
    return true;
  }
  if (!takes_taps(plan.kernel)) {
    return true;
  }
  samples.taps = attempt_work<Tap>(plan.width, samples_point);
  if (!samples.taps) {
    return false;
  }
  for (int strip = 0; strip < plan.strips; ++strip) {
    const int col_x0 = strip * strip_columns;
    const int count = std::min(strip_columns, plan.width - col_x0);
    const bool widened = plan.kernel == RowKernel::rgba_avx2_widened;
    bilinear::taps_of(samples.cols.get() + col_x0, count, widened ? samples.span_first[strip] : 0,
                      widened ? 32 : 4, samples.taps.get() + col_x0);
  }
  return true;
}

BilinearPlan plan_bilinear(const Tk_PhotoImageBlock &in, int width, int height, PixelPath path,
                           BandScratch scratch) {
  BilinearPlan plan;
  plan.across = axis_for(in.width, width);
  plan.down = axis_for(in.height, height);
  plan.layout = BlockLayout{in.offset[0], in.offset[1], in.offset[2], in.pixelSize == 4};
  plan.width = width;
  plan.height = height;
  plan.strips = (width - 1) / strip_columns + 1;
  plan.kernel = kernel_for(in, plan, path);
  if (scratch == BandScratch::stack || !sample_columns(plan)) {
    plan.samples = ColumnSamples{};
    return plan;
  }
  // A strip whose source columns would not fit in the widened rows (none
  // should) takes the rows straight from the block.
  if (plan.kernel == RowKernel::rgba_avx2_widened) {
    for (int strip = 0; strip < plan.strips; ++strip) {
      if (plan.samples.span_count[strip] > widened_columns) {
        plan.kernel = RowKernel::rgba_avx2;
      }
    }
  }
  if (!tap_columns(plan)) {
    plan.samples = ColumnSamples{};
    return plan;
  }
  plan.in_pieces = false;
  return plan;
}

// Rough nanoseconds a pixel on one core, for the split among threads.
std::int64_t pixel_cost(RowKernel kernel) {
  switch (kernel) {
    case RowKernel::rgba_avx2_fixed:
      return 1;
    case RowKernel::rgba_avx2:
    case RowKernel::rgba_avx2_widened:
      return 2;
    default:
      return 6;
  }
}

// One result row segment straight from the block; the AVX2 rows take the
// columns' taps (from column 0, 4 bytes a column), the others their samples.
void mix_direct(RowKernel kernel, const Tk_PhotoImageBlock &in, const Sample &row,
                const Sample *cols, const Tap *taps, const FixedTap *fixed, int count,
                unsigned char *dst, const BlockLayout &layout) {
  switch (kernel) {
#ifdef VEK_CPU_CLONES
    case RowKernel::rgba_avx2_fixed:
      bilinear::mix_fixed_avx2(in, row, fixed, count, dst);
      return;
    case RowKernel::rgba_avx2:
    case RowKernel::rgba_avx2_widened:
      bilinear::mix_segment_avx2(in, row, taps, count, dst);
      return;
#else
    case RowKernel::rgba_avx2_fixed:
    case RowKernel::rgba_avx2:
    case RowKernel::rgba_avx2_widened:
      static_cast<void>(taps);
      static_cast<void>(fixed);
      return;
#endif
    case RowKernel::rgba:
#if defined(VEK_HAVE_SSE2)
      bilinear::mix_segment_sse2(in, row, cols, count, dst);
#else
      mix_segment(in, row, cols, count, dst, RgbaLayout{});
#endif
      return;
    case RowKernel::plain:
      mix_segment(in, row, cols, count, dst, layout);
      return;
  }
}

// Where work item `item` lands: result row y of strip `strip`, its columns
// [col_x0, col_x0 + count), and the source rows that row samples.
struct ItemPlace {
  int strip, y, col_x0, count;
  Sample row;
};

ItemPlace item_place(const BilinearPlan &plan, int item) {
  const int strip = item / plan.height;
  const int y = item % plan.height;
  const int col_x0 = strip * strip_columns;
  return {strip, y, col_x0, std::min(strip_columns, plan.width - col_x0),
          sample_at(y, plan.down.ratio, plan.down.spacing, plan.down.limit)};
}

// Result row y from column col_x0 on, `count` columns, in pieces whose
// samples (and taps) are worked out on the stack.
void mix_in_pieces(const BilinearPlan &plan, const Tk_PhotoImageBlock &in, const Sample &row,
                   int col_x0, int count, unsigned char *dst) {
  Sample cols[piece_columns];
  Tap taps[piece_columns];
  FixedTap fixed[piece_columns];
  const std::ptrdiff_t s = in.pixelSize;
  const Axis &across = plan.across;
  for (int done = 0; done < count; done += piece_columns) {
    const int n = std::min(piece_columns, count - done);
    for (int x = 0; x < n; ++x) {
      cols[x] = sample_at(col_x0 + done + x, across.ratio, across.spacing, across.limit);
    }
    if (takes_taps(plan.kernel)) {
      bilinear::taps_of(cols, n, 0, 4, taps);
    } else if (plan.kernel == RowKernel::rgba_avx2_fixed) {
      bilinear::fixed_taps_of(cols, n, fixed);
    }
    mix_direct(plan.kernel, in, row, cols, taps, fixed, n, dst + done * s, plan.layout);
  }
}

#ifdef VEK_CPU_CLONES
struct RowSlot {
  int source_row;
  double *values;
};

// Columns [first, first + count) of source row `row`, widened, in one of the
// two slots; the slot holding `keep` (the other row sampled) stays.
const double *widened_row(const Tk_PhotoImageBlock &in, int row, int keep, int first, int count,
                          RowSlot (&slots)[2]) {
  for (RowSlot &slot : slots) {
    if (slot.source_row == row) {
      return slot.values;
    }
  }
  RowSlot &slot = slots[0].source_row == keep ? slots[1] : slots[0];
  bilinear::widen_pixels_avx2(
      in.pixelPtr + row * static_cast<std::ptrdiff_t>(in.pitch) + 4 * std::ptrdiff_t{first}, count,
      slot.values);
  slot.source_row = row;
  return slot.values;
}

// Items [begin, end) with the two source rows each result row samples
// widened once, and kept while the following rows sample them too.
void mix_widened_band(const BilinearPlan &plan, const Tk_PhotoImageBlock &in, int begin, int end,
                      unsigned char *out) {
  double widened[2][4 * widened_columns];
  RowSlot slots[2] = {{-1, widened[0]}, {-1, widened[1]}};
  int slots_of = -1;
  for (int item = begin; item < end; ++item) {
    const auto [strip, y, col_x0, count, row] = item_place(plan, item);
    const int span_first = plan.samples.span_first[strip];
    const int span_count = plan.samples.span_count[strip];
    if (strip != slots_of) {
      slots[0].source_row = slots[1].source_row = -1;
      slots_of = strip;
    }
    const double *top = widened_row(in, row.first, row.second, span_first, span_count, slots);
    const double *bottom = widened_row(in, row.second, row.first, span_first, span_count, slots);
    bilinear::mix_widened_avx2(top, bottom, row, plan.samples.taps.get() + col_x0, count,
                               out + (std::ptrdiff_t{y} * plan.width + col_x0) * 4);
  }
}

#endif

// Items [begin, end) as the plan says.
void mix_band(const BilinearPlan &plan, const Tk_PhotoImageBlock &in, int begin, int end,
              unsigned char *out) {
#ifdef VEK_CPU_CLONES
  if (!plan.in_pieces && plan.kernel == RowKernel::rgba_avx2_widened) {
    mix_widened_band(plan, in, begin, end, out);
    return;
  }
#endif
  const std::ptrdiff_t s = in.pixelSize;
  for (int item = begin; item < end; ++item) {
    const auto [strip, y, col_x0, count, row] = item_place(plan, item);
    unsigned char *dst = out + (std::ptrdiff_t{y} * plan.width + col_x0) * s;
    if (plan.in_pieces) {
      mix_in_pieces(plan, in, row, col_x0, count, dst);
      continue;
    }
    const ColumnSamples &samples = plan.samples;
    mix_direct(plan.kernel, in, row, samples.cols.get() + col_x0,
               samples.taps ? samples.taps.get() + col_x0 : nullptr,
               samples.fixed ? samples.fixed.get() + col_x0 : nullptr, count, dst, plan.layout);
  }
}

}  // namespace

void resize_bilinear_pixels(const Tk_PhotoImageBlock &in, int width, int height, unsigned char *out,
                            PixelPath path, BandScratch scratch) {
  const BilinearPlan plan = plan_bilinear(in, width, height, path, scratch);
  const std::int64_t cost = pixel_cost(plan.kernel) * std::int64_t{std::min(width, strip_columns)};
  parallel_for(plan.strips * height, cost,
               [&](int begin, int end) { mix_band(plan, in, begin, end, out); });
}

Outcome img_resize_bilinear(Tk_PhotoHandle photo, int width, int height) {
  return resize_round_trip(
      photo, width, height,
      [](const Tk_PhotoImageBlock &in, int w, int h, unsigned char *out) -> Outcome {
        resize_bilinear_pixels(in, w, h, out);
        return StatusCode::ok;
      });
}

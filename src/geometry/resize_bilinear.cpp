// Bilinear resize: every result pixel is a weighted mean of two source columns
// by two source rows. The mix of single and double precision below decides the
// exact bytes; each step is its own statement with its own cast.
#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geometry/geometry.h"
#include "geometry/pixel_walks.h"
#include "geometry/resize_round_trip.h"
#include "parallel/parallel.h"
#include "photo/photo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Single-precision steps must round to single, not to a wider register.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in float");

namespace {

// What one result column (or row) samples: the two source columns (rows), the
// fraction toward the second and its complement. Both are single values,
// kept widened to double, which is exact, as the weights need them.
struct Sample {
  int first;
  int second;
  double comp;
  double frac;
};
// The fast path loads (comp, frac) as one pair.
static_assert(offsetof(Sample, frac) == offsetof(Sample, comp) + sizeof(double),
              "comp and frac must be adjacent");

// Factor of source size over result size, formed in double, kept in single.
float ratio_of(int source, int result) {
  return static_cast<float>(static_cast<double>(source) / static_cast<double>(result));
}

// Shrinking by 3 or more samples columns (rows) that lie this far apart.
int spacing_of(float ratio) {
  if (ratio <= 1.0f) {
    return 1;
  }
  return static_cast<int>(static_cast<double>(ratio) + 1.0) / 2;
}

Sample sample_at(int index, float ratio, int spacing, int limit) {
  const double product = static_cast<double>(index) * static_cast<double>(ratio);
  const double pos = product - static_cast<double>(spacing) * 0.5;
  const float pos_single = static_cast<float>(pos);
  const int whole = static_cast<int>(pos_single);
  float frac = static_cast<float>(pos - static_cast<double>(whole));
  if (frac < 0.0f) {
    frac = -frac;
  }
  const float comp = 1.0f - frac;
  Sample sample{0, 0, comp, frac};
  if (pos_single >= 0.0f) {
    // On sides above 2^24 the single position can round up past the last
    // column; the sample stays inside the source.
    sample.first = whole < limit ? whole : limit - 1;
    // At the right and bottom borders the second sample falls back on the
    // first.
    sample.second = sample.first + spacing >= limit ? sample.first : sample.first + spacing;
  }
  return sample;
}

// The sampling of one side: source size over result size, and the spacing.
struct Axis {
  float ratio;
  int spacing;
  int limit;
};

Axis axis_for(int source, int result) {
  const float ratio = ratio_of(source, result);
  return {ratio, spacing_of(ratio), source};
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

#if defined(__SSE2__)
// Tk's own layout, two channels to a register: the same double products and
// sums as the plain path, lane by lane, so the same bytes.
struct ChannelPairs {
  __m128d red_green;
  __m128d blue_alpha;
};

inline ChannelPairs load_channels(const unsigned char *pixel) {
  std::int32_t packed;
  std::memcpy(&packed, pixel, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero);
  const __m128i ints = _mm_unpacklo_epi16(words, zero);
  return {_mm_cvtepi32_pd(ints), _mm_cvtepi32_pd(_mm_shuffle_epi32(ints, 0xee))};
}

inline void add_weighted(ChannelPairs &sum, const unsigned char *pixel, __m128d weight) {
  const ChannelPairs term = load_channels(pixel);
  sum.red_green = _mm_add_pd(sum.red_green, _mm_mul_pd(term.red_green, weight));
  sum.blue_alpha = _mm_add_pd(sum.blue_alpha, _mm_mul_pd(term.blue_alpha, weight));
}

void mix_segment_rgba(const Tk_PhotoImageBlock &in, const Sample &row, const Sample *cols,
                      int count, unsigned char *dst) {
  const unsigned char *top = in.pixelPtr + row.first * static_cast<std::ptrdiff_t>(in.pitch);
  const unsigned char *bottom = in.pixelPtr + row.second * static_cast<std::ptrdiff_t>(in.pitch);
  const __m128d cy = _mm_set1_pd(row.comp), ty = _mm_set1_pd(row.frac);
  for (int x = 0; x < count; ++x, dst += 4) {
    const Sample &col = cols[x];
    // (cx, tx) times cy, then times ty: the four weights of weights_of.
    const __m128d cx_tx = _mm_loadu_pd(&col.comp);
    const __m128d upper = _mm_mul_pd(cx_tx, cy);
    const __m128d lower = _mm_mul_pd(cx_tx, ty);
    const std::ptrdiff_t left = 4 * std::ptrdiff_t{col.first};
    const std::ptrdiff_t right = 4 * std::ptrdiff_t{col.second};
    ChannelPairs sum = load_channels(top + left);
    const __m128d top_left = _mm_unpacklo_pd(upper, upper);
    sum.red_green = _mm_mul_pd(sum.red_green, top_left);
    sum.blue_alpha = _mm_mul_pd(sum.blue_alpha, top_left);
    add_weighted(sum, top + right, _mm_unpackhi_pd(upper, upper));
    add_weighted(sum, bottom + left, _mm_unpacklo_pd(lower, lower));
    add_weighted(sum, bottom + right, _mm_unpackhi_pd(lower, lower));
    // Truncated to integers 0..255, then packed to the four bytes.
    const __m128i ints =
        _mm_unpacklo_epi64(_mm_cvttpd_epi32(sum.red_green), _mm_cvttpd_epi32(sum.blue_alpha));
    const __m128i words = _mm_packs_epi32(ints, ints);
    const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(dst, &packed, 4);
  }
}
#else
void mix_segment_rgba(const Tk_PhotoImageBlock &in, const Sample &row, const Sample *cols,
                      int count, unsigned char *dst) {
  mix_segment(in, row, cols, count, dst, RgbaLayout{});
}
#endif

}  // namespace

// Result columns are done in strips whose samples (24 bytes a column) live
// on the stack: the working memory stays the same however wide the result.
constexpr int strip_columns = 1024;

void resize_bilinear_pixels(const Tk_PhotoImageBlock &in, int width, int height, unsigned char *out,
                            PixelPath path) {
  const Axis across = axis_for(in.width, width);
  const Axis down = axis_for(in.height, height);
  const bool rgba = path == PixelPath::fastest && is_rgba_block(in);
  const BlockLayout layout{in.offset[0], in.offset[1], in.offset[2], in.pixelSize == 4};
  const std::ptrdiff_t s = in.pixelSize;
  // Strip by strip, each strip row by row; strips × height is at most
  // width × height, which fits in 32 bits.
  const int strips = (width - 1) / strip_columns + 1;
  // About 6 nanoseconds a pixel on one core.
  const std::int64_t cost = 6 * std::int64_t{std::min(width, strip_columns)};
  parallel_for(strips * height, cost, [&](int begin, int end) {
    Sample cols[strip_columns];
    int samples_of = -1;
    for (int item = begin; item < end; ++item) {
      const int strip = item / height;
      const int y = item % height;
      const int col_x0 = strip * strip_columns;
      const int count = std::min(strip_columns, width - col_x0);
      if (strip != samples_of) {
        for (int x = 0; x < count; ++x) {
          cols[x] = sample_at(col_x0 + x, across.ratio, across.spacing, across.limit);
        }
        samples_of = strip;
      }
      const Sample row = sample_at(y, down.ratio, down.spacing, down.limit);
      unsigned char *dst = out + (std::ptrdiff_t{y} * width + col_x0) * s;
      if (rgba) {
        mix_segment_rgba(in, row, cols, count, dst);
      } else {
        mix_segment(in, row, cols, count, dst, layout);
      }
    }
  });
}

Outcome img_resize_bilinear(Tk_PhotoHandle photo, int width, int height) {
  return resize_round_trip(photo, width, height,
                           [](const Tk_PhotoImageBlock &in, int w, int h, unsigned char *out) {
                             resize_bilinear_pixels(in, w, h, out);
                             return Outcome::ok;
                           });
}

// Bilinear resize: every result pixel is a weighted mean of two source columns
// by two source rows. The mix of single and double precision below decides the
// exact bytes; each step is its own statement with its own cast.
#include <cfloat>
#include <cstddef>
#include <vector>

#include "geometry/empty_source.h"
#include "geometry/geometry.h"
#include "geometry/pixel_walks.h"
#include "photo/photo.h"

// Single-precision steps must round to single, not to a wider register.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in float");

namespace {

// What one result column (or row) samples: the two source columns (rows), the
// fraction toward the second and its complement.
struct Sample {
  int first;
  int second;
  float frac;
  float comp;
};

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
  Sample sample{0, 0, frac, comp};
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

std::vector<Sample> samples_for(int source, int result) {
  const float ratio = ratio_of(source, result);
  const int spacing = spacing_of(ratio);
  std::vector<Sample> samples(static_cast<std::size_t>(result));
  for (int i = 0; i < result; ++i) {
    samples[i] = sample_at(i, ratio, spacing, source);
  }
  return samples;
}

// The four weights of one result pixel, each a double product of singles.
struct Weights {
  double top_left;
  double top_right;
  double bottom_left;
  double bottom_right;
};

inline Weights weights_of(const Sample &col, const Sample &row) {
  const double cx = col.comp, tx = col.frac, cy = row.comp, ty = row.frac;
  return {cx * cy, tx * cy, cx * ty, tx * ty};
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

template <typename Layout>
void mix_rows(const Tk_PhotoImageBlock &in, int width, int height, unsigned char *out,
              const std::vector<Sample> &cols, const std::vector<Sample> &rows,
              const Layout &layout) {
  const std::ptrdiff_t s = in.pixelSize;
  const std::ptrdiff_t out_pitch = s * width;
  for (int y = 0; y < height; ++y) {
    const Sample &row = rows[y];
    const unsigned char *top = in.pixelPtr + row.first * static_cast<std::ptrdiff_t>(in.pitch);
    const unsigned char *bottom = in.pixelPtr + row.second * static_cast<std::ptrdiff_t>(in.pitch);
    unsigned char *dst = out + y * out_pitch;
    for (int x = 0; x < width; ++x, dst += s) {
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
}

}  // namespace

void resize_bilinear_pixels(const Tk_PhotoImageBlock &in, int width, int height, unsigned char *out,
                            PixelPath path) {
  const std::vector<Sample> cols = samples_for(in.width, width);
  const std::vector<Sample> rows = samples_for(in.height, height);
  if (path == PixelPath::fastest && is_rgba_block(in)) {
    mix_rows(in, width, height, out, cols, rows, RgbaLayout{});
    return;
  }
  const BlockLayout layout{in.offset[0], in.offset[1], in.offset[2], in.pixelSize == 4};
  mix_rows(in, width, height, out, cols, rows, layout);
}

int img_resize_bilinear(Tk_PhotoHandle photo, int width, int height) {
  const Tk_PhotoImageBlock in = photo_block(photo);
  const int s = in.pixelSize;
  const auto out_pitch = checked_bytes(s, width);
  const auto out_bytes = checked_bytes(s, width, height);
  if (!out_pitch || !out_bytes) {
    return 1;
  }
  if (in.width == 0 || in.height == 0) {
    return fill_empty_source(photo, in, width, height);
  }

  PixelBuffer buffer = attempt_pixels(*out_bytes);
  if (!buffer) {
    return 1;
  }
  if (width > 0 && height > 0) {
    resize_bilinear_pixels(in, width, height, buffer.get());
  }

  Tk_PhotoImageBlock out = in;
  out.pixelPtr = buffer.get();
  out.width = width;
  out.height = height;
  out.pitch = *out_pitch;
  if (!photo_set_size(photo, width, height) || !photo_put(photo, out)) {
    return 1;
  }
  return 0;
}

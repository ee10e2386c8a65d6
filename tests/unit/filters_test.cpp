// The neighbourhood walk on its own: channel rounding, the integer path
// against the general walk, and block layouts that Tk never hands out, all
// against a plain evaluation of the rule written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "blocks.h"
#include "filters/neighbourhood.h"

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The rule as written: below 0 is 0, from 255 on 255, else v + 0.5 in
// double truncated.
int rounding_rule(float v) {
  if (std::isnan(v) || v < 0.0f) {
    return 0;
  }
  if (v >= 255.0f) {
    return 255;
  }
  return static_cast<int>(static_cast<double>(v) + 0.5);
}

TEST(ChannelRound, Table) {
  const struct {
    float value;
    int level;
  } cases[] = {
      {254.5f, 255}, {254.49f, 254}, {-0.3f, 0},        {300.0f, 255}, {0.0f, 0},
      {-0.0f, 0},    {0.5f, 1},      {1.5f, 2},         {2.5f, 3},     {0.49999997f, 0},
      {255.0f, 255}, {254.99f, 255}, {1e-45f, 0},       {inf, 255},    {-inf, 0},
      {nan, 0},      {-1e30f, 0},    {127.49999f, 127}, {127.5f, 128},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(channel_round(c.value), c.level) << c.value;
  }
}

TEST(ChannelRound, AgreesWithTheRuleAroundEveryHalf) {
  for (int k = -1; k <= 256; ++k) {
    for (const float anchor : {static_cast<float>(k), static_cast<float>(k) + 0.5f}) {
      float v = anchor;
      for (int i = 0; i < 4; ++i) v = std::nextafter(v, -inf);
      for (int i = 0; i < 9; ++i, v = std::nextafter(v, inf)) {
        ASSERT_EQ(channel_round(v), rounding_rule(v)) << v;
      }
    }
  }
}

TEST(DivisorStep, ZeroAddsAndOtherwiseDivides) {
  EXPECT_EQ(divisor_step(-128.0f, 0.0f), 0.0f);
  EXPECT_EQ(divisor_step(99.0f, 0.0f), 227.0f);
  EXPECT_EQ(divisor_step(40.0f, 16.0f), 2.5f);
  EXPECT_EQ(divisor_step(1.0f, 3.0f), static_cast<float>(1.0 / 3.0));
}

Neighbourhood edges(std::array<float, 9> weights, double threshold) {
  Neighbourhood f;
  f.weights = weights;
  f.divide = true;
  f.edge_map = true;
  f.threshold = threshold;
  return f;
}

const std::array<float, 9> filter6 = {-4, -1, -4, -3, 0, 3, 4, 1, 4};

TEST(IntegerPath, AppliesExactlyWhereEverySumIsExact) {
  const struct {
    Neighbourhood filter;
    bool applies;
  } cases[] = {
      {sharpen_kernel(0.5), true},     {sharpen_kernel(1.0), true},    {sharpen_kernel(0.25), true},
      {sharpen_kernel(3.5), true},     {sharpen_kernel(-2.0), true},   {sharpen_kernel(3.7), false},
      {sharpen_kernel(1e-7), false},   {sharpen_kernel(1e300), false}, {smooth_kernel(1.0), true},
      {smooth_kernel(3.5), true},      {smooth_kernel(-2.0), true},    {smooth_kernel(1e-50), true},
      {smooth_kernel(0x1p-140), true}, {smooth_kernel(1e-40), false},  {smooth_kernel(3.7), false},
      {smooth_kernel(1e300), false},   {edges(filter6, 30.0), true},   {edges(filter6, 29.5), true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(integer_path_applies(c.filter), c.applies) << c.filter.weights[0];
  }
}

// A block of random bytes in `layout`, with runs of 255 as well, so that
// sums cancel and hit the clamps.
TestBlock random_block_with_255s(int width, int height, const BlockLayout &layout, unsigned seed) {
  std::mt19937 rng(seed);
  return block_of(width, height, layout, [&rng] { return rng() % 4 == 0 ? 255 : rng(); });
}

// The walk as the rule states it, pixel by pixel with clamped coordinates.
std::vector<std::uint8_t> reference(const Tk_PhotoImageBlock &in, const Neighbourhood &f) {
  std::vector<std::uint8_t> out(in.pixelPtr,
                                in.pixelPtr + static_cast<std::size_t>(in.pitch) * in.height);
  const int channels = f.edge_map ? 1 : 3;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      int results[3] = {0, 0, 0};
      for (int c = 0; c < channels; ++c) {
        float s = 0.0f;
        for (int j = 0; j < 3; ++j) {
          for (int i = 0; i < 3; ++i) {
            const int cx = std::min(std::max(x - 1 + j, 0), in.width - 1);
            const int cy = std::min(std::max(y - 1 + i, 0), in.height - 1);
            const int level = pixel_at(in, cx, cy)[in.offset[c]];
            s = static_cast<float>(static_cast<double>(s) +
                                   level * static_cast<double>(f.weights[3 * i + j]));
          }
        }
        float v = s;
        if (f.divide) {
          v = f.divisor == 0.0f ? static_cast<float>(static_cast<double>(s) + 128.0)
                                : static_cast<float>(static_cast<double>(s) / f.divisor);
        }
        if (f.edge_map) {
          const double t = f.threshold;
          results[c] = t <= v && v <= 255.0 - t ? 255 : 0;
        } else {
          results[c] = rounding_rule(v);
        }
      }
      std::uint8_t *pixel = out.data() + y * in.pitch + x * in.pixelSize;
      for (int k = 0; k < 3; ++k) {
        pixel[in.offset[k]] = static_cast<std::uint8_t>(results[channels == 3 ? k : 0]);
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> run(const Tk_PhotoImageBlock &in, const Neighbourhood &f, SumPath path) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(in.pitch) * in.height, 0xAB);
  const WalkPlan plan = plan_walk(f, path);
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(*band_scratch_bytes(plan, in.width)));
  filter_rows(in, out.data(), f, plan, scratch.data(), 0, in.height);
  return out;
}

std::vector<Neighbourhood> all_filters() {
  std::vector<Neighbourhood> filters;
  for (const double x : {0.5, 1.0, 3.5, -2.0, 0.25, 3.7, 0.1, -0.3, 1e-7, 1e-50, 1e-40, 12345.678,
                         1e30, 1e38, -1e38, 1e300, -1e300}) {
    filters.push_back(sharpen_kernel(x));
    filters.push_back(smooth_kernel(x));
  }
  const std::array<std::array<float, 9>, 4> kernels = {{
      {-1, -1, -1, 0, 0, 0, 1, 1, 1},
      {-3, 0, 0, 0, 0, 0, 0, 0, 3},
      {-3, 0, -3, 0, 0, 0, 3, 0, 3},
      filter6,
  }};
  for (const auto &k : kernels) {
    for (const double t : {0.0, 30.0, 29.5, 30.5, 127.0, 127.5, 255.0}) {
      filters.push_back(edges(k, t));
    }
  }
  // Arbitrary weights, with and without a divisor.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> weight(-4.0f, 4.0f);
  for (int n = 0; n < 6; ++n) {
    Neighbourhood f;
    for (auto &w : f.weights) w = weight(rng);
    f.divide = n % 2 == 1;
    f.divisor = n == 3 ? 0.0f : weight(rng);
    filters.push_back(f);
  }
  return filters;
}

struct NamedLayout {
  const char *name;
  BlockLayout layout;
};

// Tk's own layout, and others that the copy and the offsets must honour.
constexpr NamedLayout layouts[] = {
    {"rgba", tk_layout},
    {"bgra", {4, {2, 1, 0, 3}, 0}},
    {"rgb", {3, {0, 1, 2, 3}, 0}},
    {"padded", {5, {1, 3, 4, 0}, 3}},
    {"gray", {1, {0, 0, 0, 1}, 0}},
};

TEST(Walk, BothPathsMatchTheRule) {
  const std::vector<Neighbourhood> filters = all_filters();
  const int sizes[][2] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {17, 3}, {33, 4}, {40, 7}};
  unsigned seed = 1;
  for (const NamedLayout &layout : layouts) {
    for (const auto &size : sizes) {
      TestBlock b = random_block_with_255s(size[0], size[1], layout.layout, seed++);
      for (std::size_t n = 0; n < filters.size(); ++n) {
        const Neighbourhood &f = filters[n];
        const std::vector<std::uint8_t> expected = reference(b.block, f);
        for (const SumPath path : {SumPath::fastest, SumPath::general}) {
          ASSERT_EQ(run(b.block, f, path), expected)
              << layout.name << " " << size[0] << "x" << size[1] << " filter " << n << " path "
              << (path == SumPath::general ? "general" : "fastest");
        }
      }
    }
  }
}

// Sums that land exactly on halves, clamps and band edges for the integer
// path: fields of one level with every other level in spots across them.
TEST(Walk, IntegerPathOnFieldsWithSpots) {
  TestBlock b = random_block_with_255s(3 * 256, 3, tk_layout, 1);
  const Neighbourhood filters[] = {
      sharpen_kernel(0.5), smooth_kernel(1.0),   sharpen_kernel(3.5),
      smooth_kernel(-2.0), edges(filter6, 30.0), edges({-1, -1, -1, 0, 0, 0, 1, 1, 1}, 29.5)};
  for (const Neighbourhood &f : filters) {
    ASSERT_TRUE(integer_path_applies(f));
    for (int field = 0; field < 256; field += 5) {
      for (int x = 0; x < 3 * 256; ++x) {
        for (int y = 0; y < 3; ++y) {
          std::memset(b.bytes.data() + 4 * (y * 3 * 256 + x), field, 3);
        }
      }
      for (int spot = 0; spot < 256; ++spot) {
        std::memset(b.bytes.data() + 4 * (3 * 256 + 3 * spot + 1), spot, 3);
        std::memset(b.bytes.data() + 4 * (3 * spot + 1), 255 - spot, 3);
      }
      ASSERT_EQ(run(b.block, f, SumPath::fastest), reference(b.block, f)) << "field " << field;
    }
  }
}

// Many kernels of every magnitude, mostly inexact: the integer sums, the
// screening with its bound and the exact walk of what it leaves open all
// have to give the rule's bytes.
TEST(Walk, RandomKernelsOfEveryMagnitude) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-40, 40);
  for (int n = 0; n < 600; ++n) {
    const double x = std::ldexp(unit(rng), n % 3 == 0 ? exponent(rng) : exponent(rng) / 8);
    Neighbourhood f = n % 2 == 0 ? sharpen_kernel(x) : smooth_kernel(x);
    if (n % 5 == 4) {
      // Nine weights of their own.
      for (auto &w : f.weights) w = to_single(std::ldexp(unit(rng), exponent(rng) / 10));
    }
    TestBlock b = random_block_with_255s(37, 3, tk_layout, static_cast<unsigned>(n));
    ASSERT_EQ(run(b.block, f, SumPath::fastest), reference(b.block, f)) << "kernel " << n;
  }
}

TEST(Walk, EmptyBlocksWriteNothing) {
  TestBlock b = random_block_with_255s(0, 3, tk_layout, 1);
  EXPECT_TRUE(run(b.block, sharpen_kernel(0.5), SumPath::fastest).empty());
  TestBlock c = random_block_with_255s(3, 0, tk_layout, 1);
  EXPECT_TRUE(run(c.block, smooth_kernel(3.7), SumPath::general).empty());
}

}  // namespace

namespace {

// Only plan_walk makes a plan, and a plan stays as it made it: no screened
// plan without the AVX2 kernels can be put together by hand.
static_assert(!std::is_default_constructible_v<WalkPlan> &&
                  !std::is_constructible_v<WalkPlan, RowPath, bool, int, IntegerPlan, Screening> &&
                  !std::is_copy_assignable_v<WalkPlan>,
              "plans come from plan_walk alone");

// A call's plan picks the row path once; each filter here takes the path
// named beside it, so that the band test below covers all three.
TEST(Walk, PlanChoosesOneRowPathPerCall) {
  const WalkPlan integer = plan_walk(sharpen_kernel(0.5), SumPath::fastest);
  EXPECT_EQ(integer.path, RowPath::integer);
  const WalkPlan inexact = plan_walk(sharpen_kernel(3.7), SumPath::fastest);
  EXPECT_EQ(inexact.path, inexact.avx2 ? RowPath::screened : RowPath::exact);
  EXPECT_EQ(plan_walk(sharpen_kernel(0.5), SumPath::general).path, RowPath::exact);
  EXPECT_EQ(plan_walk(edges(filter6, 30.0), SumPath::fastest).channels, 1);
  // Each path's scratch holds only its own rows: the integer one is the least.
  EXPECT_LT(*band_scratch_bytes(integer, 100), *band_scratch_bytes(inexact, 100));
}

// Rows cut into bands, evenly or not, give the bytes of one walk over the
// whole block on every row path, with the bands run by the workers.
TEST(Walk, BandsGiveTheBytesOfOneWalk) {
  const std::vector<Neighbourhood> filters = {sharpen_kernel(0.5),
                                              sharpen_kernel(3.7),
                                              sharpen_kernel(0.25),
                                              sharpen_kernel(0.1),
                                              smooth_kernel(1.0),
                                              smooth_kernel(3.7),
                                              smooth_kernel(0.25),
                                              smooth_kernel(0.1),
                                              edges({-1, -1, -1, 0, 0, 0, 1, 1, 1}, 30.0),
                                              edges({-3, 0, 0, 0, 0, 0, 0, 0, 3}, 30.0),
                                              edges({-3, 0, -3, 0, 0, 0, 3, 0, 3}, 30.0),
                                              edges(filter6, 30.0),
                                              edges(filter6, 29.5)};
  // Large enough that the workers share it; 93 rows are no whole number of
  // stripes. Cuts between bands: single rows, the first and last rows
  // alone, uneven.
  constexpr int width = 1201;
  constexpr int height = 93;
  std::vector<std::vector<int>> cuts = {
      {}, {0, 1, height - 1, height}, {0, 46, 47, height}, {0, 5, 6, 17, height}};
  for (int y = 0; y <= height; ++y) cuts[0].push_back(y);
  unsigned seed = 100;
  for (const NamedLayout &layout : {layouts[0], layouts[3]}) {
    TestBlock b = random_block_with_255s(width, height, layout.layout, seed++);
    for (std::size_t n = 0; n < filters.size(); ++n) {
      for (const SumPath path : {SumPath::fastest, SumPath::general}) {
        const Neighbourhood &f = filters[n];
        const WalkPlan plan = plan_walk(f, path);
        const std::vector<std::uint8_t> whole = run(b.block, f, path);
        const auto band_bytes = static_cast<std::size_t>(*band_scratch_bytes(plan, width));
        for (const auto &cut : cuts) {
          std::vector<std::uint8_t> out(whole.size(), 0xAB);
          std::vector<std::uint8_t> scratch(band_bytes);
          for (std::size_t k = 0; k + 1 < cut.size(); ++k) {
            filter_rows(b.block, out.data(), f, plan, scratch.data(), cut[k], cut[k + 1]);
          }
          ASSERT_EQ(out, whole) << layout.name << " filter " << n << " cut " << cut.size();
        }
        // Fewer work spaces than bands that run at once make bands wait.
        for (const int spaces : {1, 2, 7}) {
          std::vector<std::uint8_t> out(whole.size(), 0xAB);
          std::vector<std::uint8_t> scratch(band_bytes * static_cast<std::size_t>(spaces));
          filter_block(b.block, out.data(), f, plan, scratch.data(), spaces);
          ASSERT_EQ(out, whole) << layout.name << " filter " << n << " spaces " << spaces;
        }
      }
    }
  }
}

}  // namespace

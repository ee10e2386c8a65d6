// Candidate lists per box of the colour cube, as in inverse colour maps: an
// entry stays a candidate for a box only if its least distance to the box
// is not above the greatest distance from the box to the entry that is best
// in the worst case, so it may be nearest to some colour in the box. Boxes
// are halved down to cells of 4 × 4 × 4; a cell with several candidates
// keeps only those that win one of its 64 colours.
#include "palette/colour_match.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/fault_point.h"
#include "palette/palette_kernels.h"

namespace {

constexpr int kCellSide = 4;
constexpr int kCellsPerAxis = 256 / kCellSide;
// Box sides 256, 128, ..., 4.
constexpr int kDepths = 7;
// Past this many candidates a cell keeps them all rather than work out the
// winners of its 64 colours.
constexpr int kExactCandidates = 16;
// Tables whose matches are kept: the three palettes of a reduction.
constexpr std::size_t kCachedTables = 3;

using IndexSet = std::array<std::uint64_t, 4>;

inline int channel(std::uint32_t entry, int axis) {
  return static_cast<int>((entry >> (8 * axis)) & 0xff);
}

inline int entry_index(std::uint32_t entry) {
  return static_cast<int>(entry >> 24);
}

// Squared distances on one axis from c to the nearest and the farthest
// value of lo..hi.
inline int axis_near(int c, int lo, int hi) {
  const int d = c < lo ? lo - c : c > hi ? c - hi : 0;
  return d * d;
}
inline int axis_far(int c, int lo, int hi) {
  const int d = std::max(c - lo, hi - c);
  return d * d;
}

struct Builder {
  ColourMatch &match;
  std::array<std::uint32_t, 256> by_index{};
  std::array<std::array<std::uint32_t, 256>, kDepths> lists{};
  std::array<int, 256> nearest{};
  // Lists already stored, by their entries: many cells share one.
  std::map<IndexSet, std::uint32_t> stored{};
  // The tables of 64 indices of the mixed cells, each stored once; a cell
  // without one yet holds kNoTable.
  std::vector<std::uint16_t> cell_tables{};
  std::vector<unsigned char> sub_tables{};
  std::unordered_map<std::string, std::uint16_t> numbers{};
  bool too_many_tables = false;
};

constexpr std::uint16_t kNoTable = 0xffff;
constexpr int kColoursPerCell = kCellSide * kCellSide * kCellSide;

inline std::size_t cell_at(const int lo[3]) {
  return static_cast<std::size_t>(((lo[0] / kCellSide) * kCellsPerAxis + lo[1] / kCellSide) *
                                      kCellsPerAxis +
                                  lo[2] / kCellSide);
}

// The cell at `at` takes the table of these 64 indices.
void set_cell_table(Builder &builder, std::size_t at, const std::string &indices) {
  const std::size_t next = builder.sub_tables.size() / kColoursPerCell;
  if (next >= kNoTable) {
    builder.too_many_tables = true;
    return;
  }
  const auto found = builder.numbers.emplace(indices, static_cast<std::uint16_t>(next));
  if (found.second) {
    builder.sub_tables.insert(builder.sub_tables.end(), indices.begin(), indices.end());
  }
  builder.cell_tables[at] = found.first->second;
}

void fill_cells(ColourMatch &match, const int lo[3], int side, std::uint32_t value) {
  const int n = side / kCellSide;
  const int r0 = lo[0] / kCellSide;
  const int g0 = lo[1] / kCellSide;
  const int b0 = lo[2] / kCellSide;
  for (int r = r0; r < r0 + n; ++r) {
    for (int g = g0; g < g0 + n; ++g) {
      auto first = match.cells.begin() + ((r * kCellsPerAxis + g) * kCellsPerAxis + b0);
      std::fill(first, first + n, value);
    }
  }
}

void store(Builder &builder, const IndexSet &entries, const int lo[3], int side) {
  ColourMatch &match = builder.match;
  auto found = builder.stored.find(entries);
  if (found == builder.stored.end()) {
    const auto place = static_cast<std::uint32_t>(match.lists.size());
    match.lists.push_back(0);
    for (int index = 0; index < 256; ++index) {
      if ((entries[static_cast<std::size_t>(index / 64)] >> (index % 64) & 1) != 0) {
        match.lists.push_back(builder.by_index[static_cast<std::size_t>(index)]);
      }
    }
    match.lists[place] = static_cast<std::uint32_t>(match.lists.size() - place - 1);
    found = builder.stored.emplace(entries, place).first;
  }
  fill_cells(match, lo, side, ColourMatch::kList + found->second);
}

IndexSet index_set(const std::uint32_t *list, int count) {
  IndexSet entries{};
  for (int k = 0; k < count; ++k) {
    const int index = entry_index(list[k]);
    entries[static_cast<std::size_t>(index / 64)] |= std::uint64_t{1} << (index % 64);
  }
  return entries;
}

// The winners of the 64 colours of the cell at lo, candidate by candidate in
// ascending index order, so that only a strictly nearer one replaces.
void store_winners(Builder &builder, const std::uint32_t *list, int count, const int lo[3]) {
  std::array<int, 64> best;
  best.fill(1 << 30);
  std::array<std::uint32_t, 64> winner{};
  for (int k = 0; k < count; ++k) {
    int squares[3][kCellSide];
    for (int axis = 0; axis < 3; ++axis) {
      for (int step = 0; step < kCellSide; ++step) {
        const int d = lo[axis] + step - channel(list[k], axis);
        squares[axis][step] = d * d;
      }
    }
    for (int r = 0; r < kCellSide; ++r) {
      for (int g = 0; g < kCellSide; ++g) {
        const int red_green = squares[0][r] + squares[1][g];
        for (int b = 0; b < kCellSide; ++b) {
          const std::size_t at = static_cast<std::size_t>((r * kCellSide + g) * kCellSide + b);
          const int distance = red_green + squares[2][b];
          if (distance < best[at]) {
            best[at] = distance;
            winner[at] = list[k];
          }
        }
      }
    }
  }
  if (std::all_of(winner.begin(), winner.end(), [&](std::uint32_t e) { return e == winner[0]; })) {
    fill_cells(builder.match, lo, kCellSide, static_cast<std::uint32_t>(entry_index(winner[0])));
    return;
  }
  store(builder, index_set(winner.data(), static_cast<int>(winner.size())), lo, kCellSide);
  std::string indices(kColoursPerCell, '\0');
  for (std::size_t place = 0; place < winner.size(); ++place) {
    indices[place] = static_cast<char>(entry_index(winner[place]));
  }
  set_cell_table(builder, cell_at(lo), indices);
}

void refine(Builder &builder, const std::uint32_t *parent, int parent_count, const int lo[3],
            int side, int depth) {
  const int hi[3] = {lo[0] + side - 1, lo[1] + side - 1, lo[2] + side - 1};
  int worst_best = 1 << 30;
  for (int k = 0; k < parent_count; ++k) {
    int far = 0;
    int near = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const int c = channel(parent[k], axis);
      far += axis_far(c, lo[axis], hi[axis]);
      near += axis_near(c, lo[axis], hi[axis]);
    }
    worst_best = std::min(worst_best, far);
    builder.nearest[static_cast<std::size_t>(k)] = near;
  }
  std::uint32_t *list = builder.lists[static_cast<std::size_t>(depth)].data();
  int count = 0;
  for (int k = 0; k < parent_count; ++k) {
    // Equal distances stay: a tie still needs both entries to pick the lower index.
    if (builder.nearest[static_cast<std::size_t>(k)] <= worst_best) {
      list[count++] = parent[k];
    }
  }

  if (count == 1) {
    fill_cells(builder.match, lo, side, static_cast<std::uint32_t>(entry_index(list[0])));
    return;
  }
  const bool crowded = count > kExactCandidates;
  // A long list that halving did not shorten (entries crowded in one spot)
  // serves the whole box: still exact, and the build stays short.
  if (crowded && (side == kCellSide || (depth > 0 && count == parent_count))) {
    store(builder, index_set(list, count), lo, side);
    return;
  }
  if (side == kCellSide) {
    store_winners(builder, list, count, lo);
    return;
  }
  const int half = side / 2;
  for (int child = 0; child < 8; ++child) {
    const int child_lo[3] = {lo[0] + ((child >> 2) & 1) * half, lo[1] + ((child >> 1) & 1) * half,
                             lo[2] + (child & 1) * half};
    refine(builder, list, count, child_lo, half, depth + 1);
  }
}

inline int list_index(const std::uint32_t *list, int r, int g, int b) {
  int best = 0;
  int best_distance = 1 << 30;
  for (std::uint32_t k = 1; k <= list[0]; ++k) {
    const int dr = r - channel(list[k], 0);
    const int dg = g - channel(list[k], 1);
    const int db = b - channel(list[k], 2);
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = entry_index(list[k]);
    }
  }
  return best;
}

// The cell of a blue, green, red triplet: red's top six bits, then green's,
// then blue's.
inline unsigned cell_of(const unsigned char *bgr) {
  return (unsigned{bgr[2]} & 0xfc) << 10 | (unsigned{bgr[1]} & 0xfc) << 4 | unsigned{bgr[0]} >> 2;
}

// The low two bits of red, green and blue: a colour's place in its cell's
// table.
inline unsigned place_in_cell(const unsigned char *bgr) {
  return (unsigned{bgr[2]} & 3) << 4 | (unsigned{bgr[1]} & 3) << 2 | (unsigned{bgr[0]} & 3);
}

// Every cell's table of 64 indices (see ColourMatch): the mixed cells that
// a long list serves get theirs here. None at all when there would be more
// tables than 16 bits number.
void make_cell_tables(Builder &builder) {
  ColourMatch &match = builder.match;
  std::vector<unsigned char> uniform(256 * kColoursPerCell);
  for (int index = 0; index < 256; ++index) {
    std::fill_n(uniform.begin() + index * kColoursPerCell, kColoursPerCell,
                static_cast<unsigned char>(index));
  }
  std::string indices(kColoursPerCell, '\0');
  for (std::size_t at = 0; at < match.cells.size() && !builder.too_many_tables; ++at) {
    const std::uint32_t cell = match.cells[at];
    if (cell < ColourMatch::kList) {
      builder.cell_tables[at] = static_cast<std::uint16_t>(cell);
      continue;
    }
    if (builder.cell_tables[at] != kNoTable) {
      builder.cell_tables[at] = static_cast<std::uint16_t>(builder.cell_tables[at] + 256);
      continue;
    }
    const std::uint32_t *list = match.lists.data() + (cell - ColourMatch::kList);
    const int r0 = static_cast<int>(at >> 12) * kCellSide;
    const int g0 = static_cast<int>((at >> 6) & 63) * kCellSide;
    const int b0 = static_cast<int>(at & 63) * kCellSide;
    for (int place = 0; place < kColoursPerCell; ++place) {
      indices[static_cast<std::size_t>(place)] = static_cast<char>(
          list_index(list, r0 + (place >> 4), g0 + ((place >> 2) & 3), b0 + (place & 3)));
    }
    set_cell_table(builder, at, indices);
    builder.cell_tables[at] = static_cast<std::uint16_t>(builder.cell_tables[at] + 256);
  }
  if (builder.too_many_tables || builder.sub_tables.size() / kColoursPerCell + 256 >= kNoTable) {
    return;
  }
  match.cell_tables = std::move(builder.cell_tables);
  // Room for the AVX2 match's gathers, which read 4 bytes at each place.
  match.cell_tables.push_back(0);
  uniform.insert(uniform.end(), builder.sub_tables.begin(), builder.sub_tables.end());
  match.sub_tables = std::move(uniform);
  match.sub_tables.insert(match.sub_tables.end(), 3, 0);
}

bool same_table(const std::vector<TableColour> &a, const std::vector<TableColour> &b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const TableColour &x, const TableColour &y) {
           return x.red == y.red && x.green == y.green && x.blue == y.blue;
         });
}

}  // namespace

ColourMatch make_colour_match(const std::vector<TableColour> &table, MatchForm form) {
  ColourMatch match;
  // A repeated colour can never win over its first occurrence.
  std::array<std::uint32_t, 256> entries{};
  int count = 0;
  const int size = static_cast<int>(std::min<std::size_t>(table.size(), 256));
  for (int index = 0; index < size; ++index) {
    const TableColour &c = table[static_cast<std::size_t>(index)];
    const std::uint32_t colour = static_cast<std::uint32_t>(c.red & 0xff) |
                                 static_cast<std::uint32_t>(c.green & 0xff) << 8 |
                                 static_cast<std::uint32_t>(c.blue & 0xff) << 16;
    const bool seen = std::any_of(entries.begin(), entries.begin() + count,
                                  [colour](std::uint32_t e) { return (e & 0xffffff) == colour; });
    if (!seen) {
      entries[static_cast<std::size_t>(count++)] = colour | static_cast<std::uint32_t>(index) << 24;
    }
  }
  if (count <= 2) {
    const std::uint32_t a = entries[0];
    const std::uint32_t b = entries[count == 2 ? 1 : 0];
    ColourSplit &split = match.split;
    split.first = entry_index(a);
    split.second = entry_index(b);
    int square_a = 0;
    int square_b = 0;
    for (int axis = 0; axis < 3; ++axis) {
      split.toward[axis] = channel(b, axis) - channel(a, axis);
      square_a += channel(a, axis) * channel(a, axis);
      square_b += channel(b, axis) * channel(b, axis);
    }
    split.beyond = square_b - square_a;
    match.split_only = true;
    return match;
  }
  match.cells.assign(static_cast<std::size_t>(kCellsPerAxis) * kCellsPerAxis * kCellsPerAxis, 0);
  Builder builder{match};
  builder.cell_tables.assign(match.cells.size(), kNoTable);
  for (int k = 0; k < count; ++k) {
    builder.by_index[static_cast<std::size_t>(entry_index(entries[static_cast<std::size_t>(k)]))] =
        entries[static_cast<std::size_t>(k)];
  }
  const int lo[3] = {0, 0, 0};
  refine(builder, entries.data(), count, lo, 256, 0);
  if (form == MatchForm::cells_and_lists) {
    return match;
  }
  make_cell_tables(builder);
  if (!match.cell_tables.empty()) {
    // The cell tables say all: the cells and lists they came from go.
    match.cells = {};
    match.lists = {};
  }
  return match;
}

const ColourMatch &cached_colour_match(const std::vector<TableColour> &table) {
  using Entry = std::pair<std::vector<TableColour>, std::unique_ptr<ColourMatch>>;
  // Most recently used first.
  thread_local std::vector<Entry> cache;
  auto found = std::find_if(cache.begin(), cache.end(),
                            [&](const Entry &entry) { return same_table(entry.first, table); });
  if (found == cache.end()) {
    if (cache.size() == kCachedTables) {
      cache.pop_back();
    }
    cache.emplace_back(table, std::make_unique<ColourMatch>(make_colour_match(table)));
    found = cache.end() - 1;
  }
  std::rotate(cache.begin(), found, found + 1);
  return *cache.front().second;
}

void match_row(const ColourMatch &match, const unsigned char *bgr, int n, unsigned char *indices) {
  if (match.split_only) {
    const ColourSplit split = match.split;
    for (int i = 0; i < n; ++i, bgr += 3) {
      // |p - b|² < |p - a|² exactly when 2 p · (b - a) > |b|² - |a|².
      const int along =
          bgr[2] * split.toward[0] + bgr[1] * split.toward[1] + bgr[0] * split.toward[2];
      indices[i] =
          static_cast<unsigned char>(2 * along > split.beyond ? split.second : split.first);
    }
    return;
  }
  if (!match.cell_tables.empty()) {
    const std::uint16_t *cell_tables = match.cell_tables.data();
    const unsigned char *sub_tables = match.sub_tables.data();
    int i = 0;
    if (const MatchCellsKernel fast = palette_kernels().match_cells) {
      i = fast(match, bgr, n, indices);
      bgr += 3 * static_cast<std::ptrdiff_t>(i);
    }
    for (; i < n; ++i, bgr += 3) {
      indices[i] = sub_tables[std::size_t{cell_tables[cell_of(bgr)]} * 64 + place_in_cell(bgr)];
    }
    return;
  }
  const std::uint32_t *cells = match.cells.data();
  const std::uint32_t *lists = match.lists.data();
  for (int i = 0; i < n; ++i, bgr += 3) {
    const int r = bgr[2];
    const int g = bgr[1];
    const int b = bgr[0];
    const std::uint32_t cell = cells[cell_of(bgr)];
    indices[i] = static_cast<unsigned char>(
        cell < ColourMatch::kList ? static_cast<int>(cell)
                                  : list_index(lists + (cell - ColourMatch::kList), r, g, b));
  }
}

int nearest_index_plain(const std::vector<TableColour> &table, int r, int g, int b) {
  int best = 0;
  int best_distance = 1 << 30;
  for (std::size_t index = 0; index < table.size(); ++index) {
    const int dr = r - table[index].red;
    const int dg = g - table[index].green;
    const int db = b - table[index].blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = static_cast<int>(index);
    }
  }
  return best;
}

std::unique_ptr<std::uint32_t[]> mixed_cell_colours(const ColourMatch &match,
                                                    const std::uint32_t *colours, int entries) {
  const std::size_t places = match.sub_tables.size() / kColoursPerCell * kColoursPerCell;
  const std::size_t whole_places = std::size_t{256} * kColoursPerCell;
  if (match.cell_tables.empty() || entries <= 16 || places <= whole_places) {
    return nullptr;
  }
  // Its own failure point: going without is no failure of the copy, and
  // the sweep checks that the copy then gives the same bytes.
  if (fault_fires(mixed_colours_point)) {
    return nullptr;
  }
  std::unique_ptr<std::uint32_t[]> mixed(new (std::nothrow) std::uint32_t[places - whole_places]);
  if (mixed) {
    for (std::size_t at = whole_places; at < places; ++at) {
      mixed[at - whole_places] = colours[match.sub_tables[at]];
    }
  }
  return mixed;
}

void match_pixels(const PixelMatch &pixel_match, const unsigned char *from, int size, int n,
                  unsigned char *to) {
  const ColourMatch &match = *pixel_match.match;
  const std::uint32_t *colours = pixel_match.colours;
  int i = 0;
  if (size == 4) {
    const PaletteKernels &kernels = palette_kernels();
    if (match.split_only && kernels.match_pixels_split != nullptr) {
      i = kernels.match_pixels_split(match.split, colours, from, n, to);
    } else if (!match.split_only && !match.cell_tables.empty() &&
               kernels.match_pixels_cells != nullptr) {
      i = kernels.match_pixels_cells(pixel_match, from, n, to);
    }
  }
  // The rest a piece at a time through match_row, on the stack.
  constexpr int piece = 512;
  unsigned char bgr[3 * piece];
  unsigned char indices[piece];
  while (i < n) {
    const int count = std::min(piece, n - i);
    const unsigned char *pixel = from + static_cast<std::ptrdiff_t>(i) * size;
    for (int k = 0; k < count; ++k, pixel += size) {
      bgr[3 * k] = pixel[2];
      bgr[3 * k + 1] = pixel[1];
      bgr[3 * k + 2] = pixel[0];
    }
    match_row(match, bgr, count, indices);
    pixel = from + static_cast<std::ptrdiff_t>(i) * size;
    unsigned char *out = to + static_cast<std::ptrdiff_t>(i) * size;
    for (int k = 0; k < count; ++k, pixel += size, out += size) {
      const std::uint32_t colour = colours[indices[k]];
      if (size == 4) {
        out[3] = pixel[3];
      }
      out[0] = static_cast<unsigned char>(colour & 0xff);
      out[1] = static_cast<unsigned char>((colour >> 8) & 0xff);
      out[2] = static_cast<unsigned char>((colour >> 16) & 0xff);
    }
    i += count;
  }
}

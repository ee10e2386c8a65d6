// Exact nearest-colour matching for the bit-block copy into an indexed
// bitmap: the table entry nearest by squared Euclidean distance over red,
// green and blue, and on a tie the lowest index.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct TableColour {
  int red;
  int green;
  int blue;
};

// Two distinct colours split the cube by a plane: entry `second` wins where
// 2 (p · toward) > beyond, that is where it is strictly nearer.
struct ColourSplit {
  int first = 0;
  int second = 0;
  int toward[3] = {};
  int beyond = 0;
};

// Otherwise the cube is cut into cells of 4 × 4 × 4 colours. A cell that one
// entry wins whole holds that index; any other holds kList plus the place in
// `lists` of the entries that win some colour of it: a count, then red |
// green << 8 | blue << 16 | index << 24 for each, in ascending index order.
//
// From these, every cell gets a small table of the indices of its 64
// colours, red's low two bits first, then green's, then blue's:
// `cell_tables` holds the number of each cell's table in `sub_tables`.
// Tables 0 to 255 are the cells that one entry wins whole; a mixed cell's
// table is stored once for all cells with the same indices. Matching a
// colour then takes two loads and no branch. A match with cell tables keeps
// no cells or lists; one without (more tables than 16 bits number, which
// no table of ours reaches, but a table given to the layer's colour table
// could) matches through those.
struct ColourMatch {
  static constexpr std::uint32_t kList = 256;
  bool split_only = false;
  ColourSplit split;
  std::vector<std::uint32_t> cells;
  std::vector<std::uint32_t> lists;
  std::vector<std::uint16_t> cell_tables;
  std::vector<unsigned char> sub_tables;
};

// Which form a match takes: `cell_tables` wherever they can be numbered,
// `cells_and_lists` always (a test of the form that takes over where they
// cannot).
enum class MatchForm { cell_tables, cells_and_lists };

// For a table of 1 to 256 entries.
ColourMatch make_colour_match(const std::vector<TableColour> &table,
                              MatchForm form = MatchForm::cell_tables);

// The match for this table, built on first use and kept, with those of the
// last few other tables, for later copies with the same table.
const ColourMatch &cached_colour_match(const std::vector<TableColour> &table);

// The table index for each of n pixels given as blue, green, red triplets.
void match_row(const ColourMatch &match, const unsigned char *bgr, int n, unsigned char *indices);

// What the fused copy of our graphics layer matches with: the match, the
// table's colours (colours[index], red | green << 8 | blue << 16, as many
// as the table has entries) and, where there are any, the colours of the
// mixed cells' tables place by place, mixed_colours[(table number - 256) ×
// 64 + place], which spare the AVX2 match a lookup per pixel.
struct PixelMatch {
  const ColourMatch *match;
  const std::uint32_t *colours;
  int entries;
  const std::uint32_t *mixed_colours;
};

// The colours of the mixed cells' tables, or none where the AVX2 match has
// no use for them (no cell tables, or at most 16 entries, which it keeps
// in registers) or no memory is had for them: the match goes without, with
// the same bytes. The failure point mixed_colours_point stands for memory
// not had; the fault sweep holds the copy to the same result there.
constexpr const char *mixed_colours_point = "mixed_colours";
std::unique_ptr<std::uint32_t[]> mixed_cell_colours(const ColourMatch &match,
                                                    const std::uint32_t *colours, int entries);

// For each of n pixels of `size` bytes (3 or 4) at `from`, red, green and
// blue in bytes 0, 1 and 2, the colour of its table entry written into
// bytes 0, 1 and 2 of the same pixel at `to`; a fourth byte is copied from
// `from`. `to` may be `from`. The entry is match_row's.
void match_pixels(const PixelMatch &match, const unsigned char *from, int size, int n,
                  unsigned char *to);

// The rule itself, entry by entry: the reference the cells must agree with.
int nearest_index_plain(const std::vector<TableColour> &table, int r, int g, int b);

// The colour match's kernels in AVX2 (palette/palette_kernels.h chooses
// them): the cell tables' lookups and the split of two entries, eight
// pixels at a time, with the same bytes as the plain loops.
#include "palette/palette_kernels.h"

#ifdef VEK_CPU_CLONES

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// The cell tables' match, eight pixels at a time: the same two lookups as
// the plain loop, as gathers. A cell that one entry wins whole has table
// number = index, so the second gather reads only the lanes of mixed cells:
// a gather costs by the lanes it loads, and most cells are whole. Returns
// how many pixels are done; it stops while a 16-byte load at the fifth
// pixel still lies within the row.
VEK_TARGET_AVX2 int match_cells_avx2(const ColourMatch &match, const unsigned char *bgr, int n,
                                     unsigned char *indices) {
  const auto *cell_tables = reinterpret_cast<const int *>(match.cell_tables.data());
  const auto *sub_tables = reinterpret_cast<const int *>(match.sub_tables.data());
  // Each pixel's blue, green and red in the low three bytes of its lane.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                          1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i low_bytes =
      _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  int i = 0;
  for (; i + 11 <= n; i += 8, bgr += 24) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bgr));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bgr + 12));
    const __m256i p = _mm256_shuffle_epi8(_mm256_set_m128i(second, first), spread);
    // cell_of and place_in_cell, lane by lane.
    const __m256i cell = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0xfc0000)), 6),
                        _mm256_srli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0xfc00)), 4)),
        _mm256_srli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0xfc)), 2));
    const __m256i place = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0x30000)), 12),
                        _mm256_srli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0x300)), 6)),
        _mm256_and_si256(p, _mm256_set1_epi32(3)));
    const __m256i table =
        _mm256_and_si256(_mm256_i32gather_epi32(cell_tables, cell, 2), _mm256_set1_epi32(0xffff));
    const __m256i at = _mm256_add_epi32(_mm256_slli_epi32(table, 6), place);
    // Lanes of whole cells keep their table number, which is the index.
    const __m256i mixed = _mm256_cmpgt_epi32(table, _mm256_set1_epi32(255));
    const __m256i found = _mm256_shuffle_epi8(
        _mm256_mask_i32gather_epi32(table, sub_tables, at, mixed, 1), low_bytes);
    const std::uint32_t lower = static_cast<std::uint32_t>(_mm256_extract_epi32(found, 0));
    const std::uint32_t upper = static_cast<std::uint32_t>(_mm256_extract_epi32(found, 4));
    const std::uint64_t eight = std::uint64_t{upper} << 32 | lower;
    std::memcpy(indices + i, &eight, sizeof eight);
  }
  return i;
}

// The same two lookups straight from four-byte pixels into four-byte
// pixels, eight at a time, and then the entry's colour: from two registers
// for a table of up to 16 entries, by a gather otherwise. A pixel's red,
// green and blue are the low three bytes of its lane, in that order.
// Returns how many pixels are done.
VEK_TARGET_AVX2 int match_pixels_cells_avx2(const PixelMatch &pixel_match,
                                            const unsigned char *from, int n, unsigned char *to) {
  const ColourMatch &match = *pixel_match.match;
  const auto *cell_tables = reinterpret_cast<const int *>(match.cell_tables.data());
  const auto *sub_tables = reinterpret_cast<const int *>(match.sub_tables.data());
  const auto *colour_words = reinterpret_cast<const int *>(pixel_match.colours);
  const auto *mixed_words = reinterpret_cast<const int *>(pixel_match.mixed_colours);
  std::uint32_t few[16] = {};
  std::copy_n(pixel_match.colours, std::min(pixel_match.entries, 16), few);
  const __m256i low_eight = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(few));
  const __m256i high_eight = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(few + 8));
  const bool in_registers = pixel_match.entries <= 16;
  const bool mixed_in_colours = !in_registers && pixel_match.mixed_colours != nullptr;
  int i = 0;
  for (; i + 8 <= n; i += 8, from += 32, to += 32) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
    // cell_of and place_in_cell, lane by lane.
    const __m256i cell = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0xfc)), 10),
                        _mm256_srli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0xfc00)), 4)),
        _mm256_srli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0xfc0000)), 18));
    const __m256i place = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(3)), 4),
                        _mm256_srli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0x300)), 6)),
        _mm256_srli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0x30000)), 16));
    const __m256i table =
        _mm256_and_si256(_mm256_i32gather_epi32(cell_tables, cell, 2), _mm256_set1_epi32(0xffff));
    const __m256i at = _mm256_add_epi32(_mm256_slli_epi32(table, 6), place);
    const __m256i mixed = _mm256_cmpgt_epi32(table, _mm256_set1_epi32(255));
    __m256i colour;
    if (mixed_in_colours) {
      // A whole cell's colour by its index, a mixed one's from its table's
      // colours: each lane loads once.
      const __m256i whole = _mm256_xor_si256(mixed, _mm256_set1_epi32(-1));
      colour = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), colour_words, table, whole, 4);
      // Place 0 of table 256, the first mixed cell's, is mixed_colours[0].
      const __m256i mixed_at = _mm256_sub_epi32(at, _mm256_set1_epi32(256 * 64));
      colour = _mm256_mask_i32gather_epi32(colour, mixed_words, mixed_at, mixed, 4);
    } else {
      // Lanes of whole cells keep their table number, which is the index.
      const __m256i index = _mm256_and_si256(
          _mm256_mask_i32gather_epi32(table, sub_tables, at, mixed, 1), _mm256_set1_epi32(0xff));
      if (in_registers) {
        // Bit 3 of the index picks the register, its sign bit once shifted.
        colour = _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(low_eight, index)),
                             _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(high_eight, index)),
                             _mm256_castsi256_ps(_mm256_slli_epi32(index, 28))));
      } else {
        colour = _mm256_i32gather_epi32(colour_words, index, 4);
      }
    }
    const __m256i merged = _mm256_or_si256(
        _mm256_and_si256(p, _mm256_set1_epi32(static_cast<int>(0xff000000u))), colour);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), merged);
  }
  return i;
}

// Two entries, eight four-byte pixels at a time: the split's test lane by
// lane, in 32 bits as match_row's (|along| stays below 2^18).
VEK_TARGET_AVX2 int match_pixels_split_avx2(const ColourSplit &split, const std::uint32_t *colours,
                                            const unsigned char *from, int n, unsigned char *to) {
  const __m256i toward_red = _mm256_set1_epi32(split.toward[0]);
  const __m256i toward_green = _mm256_set1_epi32(split.toward[1]);
  const __m256i toward_blue = _mm256_set1_epi32(split.toward[2]);
  const __m256i beyond = _mm256_set1_epi32(split.beyond);
  const __m256i first = _mm256_set1_epi32(static_cast<int>(colours[split.first]));
  const __m256i second = _mm256_set1_epi32(static_cast<int>(colours[split.second]));
  const __m256i byte = _mm256_set1_epi32(0xff);
  int i = 0;
  for (; i + 8 <= n; i += 8, from += 32, to += 32) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
    const __m256i along = _mm256_add_epi32(
        _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_and_si256(p, byte), toward_red),
            _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(p, 8), byte), toward_green)),
        _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte), toward_blue));
    const __m256i nearer = _mm256_cmpgt_epi32(_mm256_add_epi32(along, along), beyond);
    const __m256i colour = _mm256_blendv_epi8(first, second, nearer);
    const __m256i merged = _mm256_or_si256(
        _mm256_and_si256(p, _mm256_set1_epi32(static_cast<int>(0xff000000u))), colour);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), merged);
  }
  return i;
}

#endif

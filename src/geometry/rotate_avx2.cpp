// Quarter turns of Tk's layout in AVX2, taken where the processor has it:
// blocks of 8 × 8 pixels are transposed in registers, so that each output
// row takes eight pixels in one store.
#include "geometry/rotate_blocks.h"

#ifdef VEK_CPU_CLONES

#include <immintrin.h>

namespace {

// Rows a..h of eight 4-byte pixels become columns.
VEK_TARGET_AVX2 inline void transpose(__m256i (&rows)[8]) {
  __m256i t[8], u[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_epi32(rows[2 * i], rows[2 * i + 1]);
    t[2 * i + 1] = _mm256_unpackhi_epi32(rows[2 * i], rows[2 * i + 1]);
  }
  for (int i = 0; i < 2; ++i) {
    u[4 * i] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
    u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    rows[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    rows[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

}  // namespace

VEK_TARGET_AVX2 void turn_blocks_avx2(const Tk_PhotoImageBlock &in, unsigned char *out,
                                      int out_pitch, bool clockwise, const BlockArea &area) {
  const std::ptrdiff_t pitch = in.pitch;
  const int h = in.height, w = in.width;
  for (int r0 = area.r_begin; r0 < area.r_end; r0 += block_rows_per_tile * 8) {
    const int r_end = std::min(area.r_end, r0 + block_rows_per_tile * 8);
    for (int c = area.c_begin; c < area.c_end; c += 8) {
      for (int r = r0; r < r_end; r += 8) {
        __m256i rows[8];
        // Clockwise, output row c takes source rows from the bottom up: the
        // block's rows go in reversed, so that the columns come out in the
        // order of the output row.
        for (int k = 0; k < 8; ++k) {
          const int source_row = clockwise ? r + 7 - k : r + k;
          rows[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(
              in.pixelPtr + source_row * pitch + 4 * std::ptrdiff_t{c}));
        }
        transpose(rows);
        for (int k = 0; k < 8; ++k) {
          // Clockwise: source (r', c + k) goes to output row c + k, column
          // h - 1 - r'. Counter-clockwise: to row w - 1 - (c + k), column r'.
          const std::ptrdiff_t out_row = clockwise ? c + k : w - 1 - (c + k);
          const std::ptrdiff_t out_col = clockwise ? h - 8 - r : r;
          _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + out_row * out_pitch + 4 * out_col),
                              rows[k]);
        }
      }
    }
  }
}

#endif

// The read-back of a row built for AVX2 (palette/palette_kernels.h chooses
// it): the plain loop itself, whose merge of the colours into the photo
// the compiler then does in AVX2's wider stores.
#include "palette/palette_kernels.h"
#include "palette/read_back_row.h"

#ifdef VEK_CPU_CLONES

VEK_TARGET_AVX2 void read_back_row_avx2(HDC context, int y, int width, int size,
                                        const unsigned char *source, unsigned char *pixel) {
  read_back_pieces(context, y, width, size, source, pixel);
}

#endif

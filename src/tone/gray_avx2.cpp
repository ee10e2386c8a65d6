// Gray's row of Tk's own layout built for AVX2 (tone/gray.cpp chooses it).
#include "tone/gray_row.h"

#ifdef VEK_CPU_CLONES

VEK_TARGET_AVX2 void gray_rgba_row_avx2(const unsigned char *__restrict src,
                                        unsigned char *__restrict out, int width) {
  gray_rgba_pixels(src, out, width);
}

#endif

// Black and white's pull inside a row built for AVX2 (tone/bw.cpp chooses
// it once a call).
#include "tone/bw_pull.h"

#ifdef VEK_CPU_CLONES

VEK_TARGET_AVX2 void pull_inside_avx2(const unsigned char *own, const unsigned char *above,
                                      int count, std::int16_t *pulled) {
  pull_inside_body(own, above, count, pulled);
}

#endif

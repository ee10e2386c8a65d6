// The give-back of the rows a worker has read for gray, by CLFLUSHOPT
// (tone/gray.cpp takes it where the processor has it).
#include "tone/gray_row.h"

#ifdef VEK_CPU_CLONES

#include <immintrin.h>

VEK_TARGET_CLFLUSHOPT void evict_lines(const unsigned char *row, std::ptrdiff_t bytes) {
  auto *first = const_cast<unsigned char *>(row);
  for (std::ptrdiff_t at = 0; at < bytes; at += 64) {
    _mm_clflushopt(first + at);
  }
  _mm_clflushopt(first + bytes - 1);
}

#endif

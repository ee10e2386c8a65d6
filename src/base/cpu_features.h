// What the processor offers beyond the build's baseline. SSE2 belongs to
// every x86-64 processor, so it is known when compiling (VEK_HAVE_SSE2: the
// *_sse2.cpp files build where it is); AVX2, SSSE3 and CLFLUSHOPT are
// asked of the processor once per process, and code built for them (the
// VEK_TARGET_* attributes) runs only where the answer is yes.
// VEK_NO_CPU_CLONES builds the baseline alone (a test of it on any machine);
// VEKPHOTO_PLAIN_PATHS=1 makes a built library answer no to every question,
// so that the suites run the plain paths on a processor with the fast ones.
#pragma once

// Inlined even where the compiler would not: a body shared by a baseline
// function and its VEK_TARGET_* clone is then compiled for each.
#if defined(__GNUC__)
#define VEK_INLINE inline __attribute__((always_inline))
#else
#define VEK_INLINE inline
#endif

#if defined(__SSE2__)
#define VEK_HAVE_SSE2 1
#include <emmintrin.h>
#endif

// The spin-wait hint of a waiting worker: PAUSE where the processor has it
// (every x86-64), nothing elsewhere.
inline void cpu_pause() {
#if defined(VEK_HAVE_SSE2)
  _mm_pause();
#endif
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(VEK_NO_CPU_CLONES)
#include <cpuid.h>

#include <cstdlib>
#include <cstring>

#define VEK_CPU_CLONES 1
#define VEK_TARGET_AVX2 __attribute__((target("avx2")))
#define VEK_TARGET_SSSE3 __attribute__((target("ssse3")))
#define VEK_TARGET_CLFLUSHOPT __attribute__((target("clflushopt")))

// Read once, by the first plan that asks for a feature.
inline bool plain_paths_forced() {
  static const bool forced = [] {
    const char *text = std::getenv("VEKPHOTO_PLAIN_PATHS");
    return text != nullptr && std::strcmp(text, "1") == 0;
  }();
  return forced;
}

inline bool cpu_has_avx2() {
  static const bool have = [] {
    if (plain_paths_forced()) {
      return false;
    }
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
}

// Asked of the processor itself (leaf 7, EBX): not every compiler's
// __builtin_cpu_supports knows the name.
inline bool cpu_has_clflushopt() {
  static const bool have = [] {
    if (plain_paths_forced()) {
      return false;
    }
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_CLFLUSHOPT) != 0;
  }();
  return have;
}

inline bool cpu_has_ssse3() {
  static const bool have = [] {
    if (plain_paths_forced()) {
      return false;
    }
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return have;
}
#endif

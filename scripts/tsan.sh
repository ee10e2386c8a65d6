#!/bin/bash
# Runs the code that shares its work among threads under ThreadSanitizer
# (build-tsan/): the pool's own unit test and the geometry and tone walks,
# at 7 threads and at every CPU the process may use, then every operation
# at several thread counts (tests/threads.test, each count in a child
# tclsh) with the sanitizer runtime preloaded into tclsh. Any report fails.
# Usage: scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
. scripts/layout.sh
vek_need_packages $VEK_BUILD_PACKAGES

dir=build-tsan
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$dir" -j 8 --target unit_parallel unit_geometry unit_tone VEKPhoto vektest

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 report_signal_unsafe=0"
for threads in 7 ""; do
  for unit in unit_parallel unit_geometry unit_tone; do
    echo "== ThreadSanitizer: $unit, VEKPHOTO_THREADS=${threads:-(all)}"
    # The sanitizer cannot start threads in a child of fork(): that test
    # runs in the other builds.
    VEKPHOTO_THREADS=$threads "$dir/tests/$unit" --gtest_brief=1 --gtest_filter=-*Fork*
  done
done

# tclsh is not instrumented: the runtime is preloaded into it alone, as the
# other sanitizer phase does.
export VEK_PRELOAD=$("${CXX:-g++}" -print-file-name=libtsan.so)
export VEKPHOTO_LIB=$PWD/$dir/$vek_library_tcl8 VEKTEST_LIB=$PWD/$dir/tests/libvektest.so
export VEK_TSAN=1
echo "== ThreadSanitizer: threads.test"
tests/with-display.sh tclsh tests/threads.test

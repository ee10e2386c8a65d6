#!/bin/bash
# Builds VEKPhoto and runs the whole test suite twice: on the optimised
# build (build/), then on a build with AddressSanitizer and UBSan
# (build-asan/), where any report fails the test; then the failure-path
# tests under valgrind (scripts/memcheck.sh); then the Windows build under
# Wine (scripts/windows.sh). Installs what is missing (as root) or says what
# to install.
# Usage: scripts/test.sh ?--quick?   (the optimised build's suite only)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dirs="build build-asan"
quick=0
if [ "${1:-}" = "--quick" ]; then
  build_dirs="build"
  quick=1
fi

. scripts/deps.sh
if [ $quick = 0 ]; then
  vek_need_packages $VEK_BUILD_PACKAGES $VEK_CHECK_PACKAGES valgrind
else
  vek_need_packages $VEK_BUILD_PACKAGES $VEK_CHECK_PACKAGES
fi
vek_want_packages $VEK_WINE_PACKAGES

# The C++ sources as .clang-format has them, before anything is built.
echo "== formatting (clang-format, .clang-format)"
find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
if [ $quick = 0 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=ON \
    -DVEK_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
fi

# Each build's suite in turn; the first failing one ends the run.
run_suites='set -e; for dir in "$@"; do echo "== tests in $dir"
  ctest --test-dir "$dir" --output-on-failure -j '"$jobs"'; done'

# One virtual display for the whole run when there is none.
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" \
    bash -c "$run_suites" run_suites $build_dirs
else
  bash -c "$run_suites" run_suites $build_dirs
fi
if [ $quick = 0 ]; then
  bash scripts/memcheck.sh
fi
# The Windows DLL under Wine, where the cross compiler and Wine are there
# (VEK_NO_WINDOWS=1 leaves it out).
if [ $quick = 0 ] && [ "${VEK_NO_WINDOWS:-0}" != 1 ] &&
  [ -z "$(vek_missing_packages $VEK_WINE_PACKAGES)" ]; then
  bash scripts/windows.sh
fi

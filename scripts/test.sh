#!/bin/bash
# Builds VEKPhoto and runs the whole test suite twice: on the optimised
# build (build/), then on a build with AddressSanitizer and UBSan
# (build-asan/), where any report fails the test. Installs what is missing
# (as root) or says what to install.
# Usage: scripts/test.sh ?--no-sanitize?   (the optimised build only)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vek_need_packages $VEK_BUILD_PACKAGES

build_dirs="build build-asan"
if [ "${1:-}" = "--no-sanitize" ]; then
  build_dirs="build"
fi

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
case " $build_dirs " in *" build-asan "*)
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=ON \
    -DVEK_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
esac

# Each build's suite in turn; the first failing one ends the run.
run_suites='set -e; for dir in "$@"; do echo "== tests in $dir"
  ctest --test-dir "$dir" --output-on-failure -j '"$jobs"'; done'

# One virtual display for the whole run when there is none.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" \
    bash -c "$run_suites" run_suites $build_dirs
fi
bash -c "$run_suites" run_suites $build_dirs

#!/bin/bash
# Runs the failure-path tests under valgrind memcheck: every failure point
# made to fail in turn, refused sizes, argument errors, several interpreters
# and a short random run. Fails on any memory error and on any definite
# leak. Pixel buffers come from malloc in this build (build-memcheck/), so
# that valgrind sees each one. Usage: scripts/memcheck.sh ?TEST ...?
# (VEK_JOBS: parallel jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
. scripts/layout.sh
vek_need_packages $VEK_BUILD_PACKAGES valgrind

tests=${*:-"fault_sweep fault_geometry transform interpreters random_input"}
dir=build-memcheck
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SYSTEM_ALLOC=ON \
  -DVEK_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "${VEK_JOBS:-$(nproc)}"

export VEKPHOTO_LIB=$PWD/$dir/$vek_library_tcl8
export VEKPHOTO_FAULT_LIB=$PWD/$dir/fault/$vek_library_tcl8
export VEKTEST_LIB=$PWD/$dir/tests/libvektest.so
export VEK_RANDOM_ROUNDS=${VEK_RANDOM_ROUNDS:-40}
tclsh=$(command -v tclsh)
mkdir -p "$dir/memcheck"
failed=""
for name in $tests; do
  log=$dir/memcheck/$name.log
  echo "== valgrind: $name (log in $log)"
  if ! (cd "$dir/memcheck" && ../../tests/with-display.sh valgrind --quiet \
        --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
        --error-exitcode=99 --num-callers=40 \
        --suppressions="$PWD/../../tests/sanitize/valgrind.supp" \
        --log-file="$PWD/$name.log" "$tclsh" "../../tests/$name.test"); then
    failed="$failed $name"
    cat "$log"
  fi
done
if [ -n "$failed" ]; then
  echo "memcheck found errors in:$failed"
  exit 1
fi
echo "memcheck: no memory errors, no definite leaks"

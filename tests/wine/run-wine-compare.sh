#!/bin/sh
# The palette reduction against a real graphics device interface: builds
# the reduction's core for Windows with mingw-w64, runs it under Wine and
# sets the results beside our layer's (wine_compare). Exits 77, which CTest
# reports as skipped, when mingw-w64 or Wine is not installed.
# Usage: run-wine-compare.sh SOURCE_DIR OUT_DIR COMPARE_PROGRAM
set -eu
src=$1
out=$2
compare=$3

cxx=""
for candidate in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
  if command -v "$candidate" >/dev/null 2>&1; then
    cxx=$candidate
    break
  fi
done
wine=$("$src/tests/wine/wine-run.sh" --find 2>/dev/null) || wine=""
if [ -z "$cxx" ] || [ -z "$wine" ]; then
  echo "skipped: needs mingw-w64 (g++-mingw-w64-x86-64-posix) and Wine (wine64)"
  exit 77
fi

mkdir -p "$out"
"$cxx" -std=c++17 -O2 -static -Wall -Wextra -Wpedantic -Wshadow -Wconversion \
  -Wno-sign-conversion -Werror -ffp-contract=off -fno-fast-math \
  -I "$src/src" -I "$src/tests" \
  "$src/tests/wine/reduce_driver.cpp" "$src/src/palette/color_reduce_core.cpp" \
  "$src/src/palette/fill_row_ssse3.cpp" "$src/src/palette/read_back_avx2.cpp" \
  -o "$out/reduce.exe" -lgdi32

# A fresh prefix of our own, gone afterwards once its server has ended.
prefix=$(mktemp -d "$out/prefix.XXXXXX")
server=$("$src/tests/wine/wine-run.sh" --server)
cleanup() {
  WINEPREFIX=$prefix "$server" -w || true
  rm -rf "$prefix"
}
trap cleanup EXIT

if ! WINEPREFIX=$prefix "$src/tests/wine/wine-run.sh" "$out/reduce.exe" \
  >"$out/wine-output.txt" 2>"$out/wine-errors.txt"; then
  echo "the driver failed under Wine:"
  cat "$out/wine-errors.txt"
  exit 1
fi
"$compare" <"$out/wine-output.txt"

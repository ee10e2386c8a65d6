#!/bin/bash
# Builds the optimised library and runs the benchmark under a display, for
# Tcl/Tk 8.6 (build/), for 9.0 (build-tcl9/, against the Tcl/Tk 9 that
# scripts/tcl9.sh builds), or for both with their figures side by side.
# Usage: scripts/bench.sh ?-tcl 8.6|9.0|both? ?-runs N? ?-only GLOB? ?-width W? ?-height H?
#        scripts/bench.sh -batch ?-files N? ?-jobs N? ?-runs N? ?-dir DIR? ?-fit WxH?
#        scripts/bench.sh -batch-count ?-counts LIST? ?-jobs N? ?-runs N? ?-dir DIR?
# The default is both; with VEK_NO_TCL9=1 it is 8.6. Then, for 8.6, the
# peers' column: our compute against OpenCV's and Pillow's calls
# (bench/peers/, with Debian's /usr/bin/python3, python3-opencv and
# python3-pil; VEK_PEER_PACKAGES in scripts/deps.sh). It skips with a note
# where they are missing; VEK_NO_PEERS=1 leaves it out, VEK_PEER_THREADS
# sets its thread count (default: the CPUs this process may use, at most 16).
set -euo pipefail
cd "$(dirname "$0")/.."
tcl=both
[ "${VEK_NO_TCL9:-0}" = 1 ] && tcl=8.6
if [ "${1:-}" = "-tcl" ]; then
  tcl=${2:?-tcl needs 8.6, 9.0 or both}
  shift 2
fi
case $tcl in
  8.6 | 9.0 | both) ;;
  *) echo "bench.sh: -tcl needs 8.6, 9.0 or both, not \"$tcl\"" >&2; exit 2 ;;
esac
. scripts/deps.sh
. scripts/layout.sh
vek_need_packages $VEK_BUILD_PACKAGES

# Runs the benchmark on build folder DIR (configured with the further
# arguments) in the tclsh it was built for.
bench_in() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" >/dev/null
  local tclsh library
  tclsh=$(sed -n 's/^TCL_TCLSH:FILEPATH=//p' "$dir/CMakeCache.txt")
  library=$dir/$vek_library_tcl8
  [ -e "$library" ] || library=$dir/$vek_library_tcl9
  VEKPHOTO_LIB=$PWD/$library VEKBENCH_LIB=$PWD/$dir/bench/libvekbench.so \
    tests/with-display.sh "$tclsh" bench/bench.tcl "${bench_args[@]}"
}
bench_args=("$@")

# -batch: the tool on a batch of camera-sized JPEGs (bench/batch.tcl, with
# its own options after -batch), beside vipsthumbnail where installed.
if [ "${1:-}" = "-batch" ]; then
  shift
  vek_need_packages $VEK_IMAGE_PACKAGES
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$(nproc)" >/dev/null
  VEKPHOTO_LIB=$PWD/build/$vek_library_tcl8 VEKBENCH_LIB=$PWD/build/bench/libvekbench.so \
    tests/with-display.sh "$(sed -n 's/^TCL_TCLSH:FILEPATH=//p' build/CMakeCache.txt)" \
    bench/batch.tcl "$@"
  exit 0
fi
# -batch-count: the tool on batches of 1000, 2500 and 5000 tiny files, the
# batch's own cost (bench/batch_count.tcl).
if [ "${1:-}" = "-batch-count" ]; then
  shift
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$(nproc)" >/dev/null
  VEKPHOTO_LIB=$PWD/build/$vek_library_tcl8 \
    tests/with-display.sh "$(sed -n 's/^TCL_TCLSH:FILEPATH=//p' build/CMakeCache.txt)" \
    bench/batch_count.tcl "$@"
  exit 0
fi
# OpenCV and Pillow on the same photos and cores as the 8.6 build, at the
# size of the bench (its -width and -height, when given).
peers() {
  [ "${VEK_NO_PEERS:-0}" = 1 ] && return 0
  local size=() i
  for ((i = 0; i < ${#bench_args[@]}; i += 2)); do
    case ${bench_args[i]} in
      -width) size+=(--width "${bench_args[i + 1]}") ;;
      -height) size+=(--height "${bench_args[i + 1]}") ;;
    esac
  done
  echo
  echo "== peers (Tcl/Tk 8.6 build)"
  if [ ! -x /usr/bin/python3 ]; then
    echo "peers: skipped, no /usr/bin/python3 (Debian: apt-get install $VEK_PEER_PACKAGES)"
    return 0
  fi
  local tclsh
  tclsh=$(sed -n 's/^TCL_TCLSH:FILEPATH=//p' build/CMakeCache.txt)
  VEKPHOTO_LIB=$PWD/build/$vek_library_tcl8 VEKBENCH_LIB=$PWD/build/bench/libvekbench.so \
    tests/with-display.sh /usr/bin/python3 bench/peers/peers.py --tclsh "$tclsh" \
    --threads "${VEK_PEER_THREADS:-0}" "${size[@]}"
}

if [ "$tcl" = 8.6 ]; then
  bench_in build
  peers
  exit 0
fi
prefix=$(bash scripts/tcl9.sh)
if [ "$tcl" = 9.0 ]; then
  bench_in build-tcl9 -DVEK_TCLTK_PREFIX="$prefix"
  exit 0
fi

# Both, one after the other on the same machine, then one table: each
# case's time under each Tcl on all threads, their ratio, and each ratio
# to its floor.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "== Tcl/Tk 8.6" >&2
bench_in build | tee "$out/8.6" >&2
echo "== Tcl/Tk 9.0" >&2
bench_in build-tcl9 -DVEK_TCLTK_PREFIX="$prefix" | tee "$out/9.0" >&2
echo
awk '
  # After the thread count and the header, a row: the case name (words),
  # then on one thread op ms, floor ms, /floor, a bar, and on all threads
  # op ms, floor ms, /floor, /Tk alt.
  FNR == 1 && FILENAME ~ /8\.6$/ { print }
  FNR <= 2 { next }
  {
    name = $1
    for (i = 2; i <= NF - 8; i++) name = name " " $i
    if (FILENAME ~ /8\.6$/) { order[++rows] = name; op8[name] = $(NF - 3); floor8[name] = $(NF - 1) }
    else { op9[name] = $(NF - 3); floor9[name] = $(NF - 1) }
  }
  END {
    printf "%-34s %10s %10s %8s %10s %10s\n", "case", "8.6 op ms", "9.0 op ms", "9.0/8.6",
      "8.6/floor", "9.0/floor"
    for (r = 1; r <= rows; r++) {
      name = order[r]
      if (!(name in op9)) continue
      printf "%-34s %10.1f %10.1f %8.2f %10.2f %10.2f\n", name, op8[name], op9[name],
        (op8[name] > 0 ? op9[name] / op8[name] : 0), floor8[name], floor9[name]
    }
  }' "$out/8.6" "$out/9.0"
peers

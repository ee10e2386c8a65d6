#!/bin/bash
# Builds the optimised library and runs the benchmark under a display.
# Usage: scripts/bench.sh ?-runs N? ?-only GLOB? ?-width W? ?-height H?
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vek_need_packages $VEK_BUILD_PACKAGES
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
export VEKPHOTO_LIB=$PWD/build/libVEKPhoto.so VEKBENCH_LIB=$PWD/build/bench/libvekbench.so
exec tests/with-display.sh tclsh bench/bench.tcl "$@"

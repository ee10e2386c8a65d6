#!/bin/bash
# The main job: builds VEKPhoto, makes a synthetic test chart, runs every
# operation of the four commands on it and writes the results with a contact
# sheet, gallery.png, into a folder. Installs what is missing (as root) or
# says what to install. Usage: scripts/gallery.sh ?OUTDIR?   (default out/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
outdir=$(realpath -m "${1:-$root/out}")
cd "$root"
. scripts/deps.sh
. scripts/layout.sh
vek_need_packages $VEK_BUILD_PACKAGES $VEK_IMAGE_PACKAGES

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
tclsh=$(sed -n 's/^TCL_TCLSH:FILEPATH=//p' build/CMakeCache.txt)
export VEKPHOTO_LIB=$root/build/$vek_library_tcl8
tests/with-display.sh "${tclsh:-tclsh}" scripts/gallery.tcl "$outdir"

# The viewer's screenshot for the README; the window format is Img's.
if echo 'catch {package require vek-none}; puts [llength [package versions img::window]]' |
    "${tclsh:-tclsh}" | grep -qvx 0; then
  VEK_SCREENSHOT=$outdir/viewer.png xvfb-run -a -s "-nolisten tcp -screen 0 1280x800x24" \
    "${tclsh:-tclsh}" tools/view/vekphoto-view -script tools/view/screenshot.tcl "$outdir/chart.png"
  echo "gallery: viewer screenshot in $outdir/viewer.png"
else
  echo "gallery: no viewer screenshot (it needs the Img extension, Debian: libtk-img)"
fi

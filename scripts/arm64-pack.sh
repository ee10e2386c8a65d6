#!/bin/bash
# The Linux arm64 binary archive, vekphoto-L-linux-aarch64.tar.gz, packed
# into OUTDIR from build-arm64/ and build-arm64-tcl9/ as scripts/arm64.sh
# built and tested them, like the x86-64 one: a prefix with the package
# folder (both libraries, stripped, and the index), the tool, its Tcl, the
# manual pages and the documents. Then checked under qemu-user: the
# package loads in the arm64 tclsh8.6 and tclsh9.0, and the tool converts
# a PNG, one file and a batch in two workers.
# The aarch64 wheel too (scripts/wheel.sh), checked by python/tests run on
# it by Debian's arm64 python3 under qemu-user.
# Usage: scripts/arm64-pack.sh OUTDIR    (VEK_RELEASE_LABEL: the label)
#        scripts/arm64-pack.sh --check ARCHIVE   (the check alone, of the
#        archive and the wheel beside it, as scripts/check-release.sh runs it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=pack
if [ "${1:-}" = --check ]; then
  mode=check
  archive=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
else
  dist=$(mkdir -p "$1" && cd "$1" && pwd)
fi
cd "$root"
. scripts/release-label.sh
. scripts/layout.sh
label=${VEK_RELEASE_LABEL:-$(vek_release_label)}
say() { echo "arm64-pack: $*" >&2; }
for dir in build-arm64 build-arm64-tcl9; do
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$dir/CMakeCache.txt" 2>/dev/null ||
    { say "$dir is no optimised arm64 build (scripts/arm64.sh makes it)"; exit 1; }
done
sysroot=$(sed -n 's/^VEK_ARM64_SYSROOT:PATH=//p' build-arm64/CMakeCache.txt)
tcl9=$(sed -n 's/^VEK_TCLTK_PREFIX:PATH=//p' build-arm64-tcl9/CMakeCache.txt)
package=$(sed -n 's/^VEK_PACKAGE_DIR:STRING=//p' build-arm64/CMakeCache.txt)
libraries="$vek_library_tcl8 $vek_library_tcl9 $vek_helper_tcl8 $vek_helper_tcl9"
epoch=$(git log -1 --format=%ct HEAD)

linux=vekphoto-$label-linux-aarch64
stage=$root/build-arm64/release-stage
tree=$stage/$linux
rm -rf "$stage"
mkdir -p "$stage"
if [ $mode = pack ]; then
cmake --install build-arm64 --prefix "$tree" >/dev/null
cmake --install build-arm64-tcl9 --prefix "$tree" >/dev/null
install -m 0755 build-arm64/release/vekphoto "$tree/bin/vekphoto"
for library in $libraries; do
  [ -f "$tree/$package/$library" ] || { say "no $library in the package folder"; exit 1; }
  aarch64-linux-gnu-strip --strip-unneeded --remove-section=.comment --remove-section=.note \
    "$tree/$package/$library"
  readelf -h "$tree/$package/$library" | grep -q 'Machine: *AArch64' ||
    { say "$library is not an arm64 library"; exit 1; }
done
docs=$tree/share/doc/vekphoto
install -d -m 0755 "$docs"
install -m 0644 LICENSE CHANGELOG.md "$docs/"
cat >"$docs/README.txt" <<TEXT
VEKPhoto $label for Linux arm64 (aarch64): Tk photo image operations for
Tcl/Tk 8.6 and 9.0. BSD-style licence: see LICENSE beside this file.

The archive is a prefix, laid out as the x86-64 one: $package/ with
$vek_library_tcl8 (Tcl 8.6), $vek_library_tcl9 (Tcl 9.0), one pkgIndex.tcl and
the tool's helper for each; bin/vekphoto; share/vekphoto/; share/man/.
    tar -xzf $linux.tar.gz && cd $linux
    TCLLIBPATH=\$PWD/lib/tcltk tclsh8.6      then: package require VEKPhoto
    bin/vekphoto -scale 50 in.png out.png
TEXT
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -C "$stage" -cf - "$linux" |
  gzip -9n >"$dist/$linux.tar.gz"
say "$linux.tar.gz"
archive=$dist/$linux.tar.gz
# The wheel of the two arm64 builds, beside the x86-64 one.
wheel=$(VEK_BUILD_TCL8=$root/build-arm64 VEK_BUILD_TCL9=$root/build-arm64-tcl9 \
  VEK_RELEASE_LABEL=$label bash scripts/wheel.sh "$dist")
say "$(basename "$wheel")"
else
  wheel=$(ls "$(dirname "$archive")"/vekphoto-"$label"-py3-none-manylinux_2_*_aarch64.whl 2>/dev/null |
    head -n 1 || true)
fi

# --- The check, on the archive as it is, unpacked afresh.
check=$stage/check
mkdir -p "$check"
tar -xzf "$archive" -C "$check"
unpacked=$check/$(basename "$archive" .tar.gz)
qemu=("$root/tests/qemu/qemu-run.sh" "$sysroot")
probe='package require Tk; wm withdraw .; package require VEKPhoto
image create photo p -width 4 -height 2; p put red -to 0 0 4 2
::VEK::imgtransform p -scale 50; puts "[info patchlevel] [image width p]x[image height p] [p get 0 0]"; exit'
run_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" "$@"; fi
}
for tclsh in "$sysroot/usr/bin/tclsh8.6" "$tcl9/bin/tclsh9.0"; do
  got=$(echo "$probe" | TCLLIBPATH=$unpacked/lib/tcltk run_display "${qemu[@]}" "$tclsh")
  case $got in
    *" 2x1 255 0 0") say "loads in the arm64 $(basename "$tclsh"): $got" ;;
    *) say "the package does not work in the arm64 $(basename "$tclsh"): $got"; exit 1 ;;
  esac
done
# The arm64 tclsh8.6 and tclsh9.0 as host scripts that start them under
# qemu, each its own [info nameofexecutable]: the tool reads every file in
# a worker that it starts as its own tclsh again (tests/qemu/wrapper.sh).
tests/qemu/wrapper.sh "$sysroot" "$sysroot/usr/bin/tclsh8.6" "$check/tclsh8"
tests/qemu/wrapper.sh "$sysroot" "$tcl9/bin/tclsh9.0" "$check/tclsh9"
cat >"$check/png.tcl" <<'TCL'
package require Tk
wm withdraw .
if {[lindex $argv 0] eq "write"} {
    image create photo p -width 8 -height 6
    p put red -to 0 0 8 6
    p write [lindex $argv 1] -format png
} else {
    foreach file [lrange $argv 1 end] {
        set p [image create photo -file $file]
        puts -nonewline "[image width $p]x[image height $p] "
    }
}
exit
TCL
run_display "$check/tclsh8" "$check/png.tcl" write "$check/in.png"
cp "$check/in.png" "$check/a.png"
cp "$check/in.png" "$check/b.png"
# The tool finds the package beside it; one file, then a batch of two.
tool() {
  run_display env -u VEKPHOTO_LIB -u TCLLIBPATH VEKPHOTO_TCLSH="$check/tclsh8" "$unpacked/bin/vekphoto" "$@" \
    >"$check/tool.log" 2>&1 || { sed 's/^/  /' "$check/tool.log" >&2; return 1; }
}
if ! tool -scale 50 "$check/in.png" "$check/out.png" ||
  ! tool -j 2 -fit 4x3 -o "$check/batch" "$check/a.png" "$check/b.png"; then
  say "bin/vekphoto of $(basename "$archive") does not convert PNG files under qemu-user"
  exit 1
fi
got=$(run_display "$check/tclsh8" "$check/png.tcl" sizes "$check/out.png" "$check/batch/a.png" \
  "$check/batch/b.png" 2>&1 || true)
[ "$got" = "4x3 4x3 4x3 " ] || { say "bin/vekphoto of $(basename "$archive") makes PNG files of $got, not 4x3"; exit 1; }
say "bin/vekphoto converts a PNG in the arm64 tclsh8.6, and a batch in two workers"

# The wheel, unpacked where the arm64 python3 imports it: python/tests
# test an installed vekphoto as it is (python/tests/conftest.py).
[ -f "$wheel" ] || { say "no $wheel"; exit 1; }
mkdir -p "$check/wheel"
(cd "$check/wheel" && python3 -m zipfile -e "$wheel" .)
(cd "$check" && PYTHONPATH=$check/wheel VEK_TCLSH8=$check/tclsh8 \
  VEK_TCLSH9=$check/tclsh9 PYTHONDONTWRITEBYTECODE=1 run_display "${qemu[@]}" \
  "$sysroot/usr/bin/python3" -m pytest -q -p no:cacheprovider "$root/python/tests") ||
  { say "python/tests fail on $(basename "$wheel") under qemu-user"; exit 1; }
say "python/tests pass on $(basename "$wheel") with the arm64 python3"

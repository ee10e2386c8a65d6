#!/bin/bash
# VEKPhoto for Linux on arm64: cross-builds the library with
# g++-aarch64-linux-gnu for Tcl/Tk 8.6 (Debian's arm64 packages, unpacked
# by scripts/arm64-sysroot.sh) into build-arm64/ and for Tcl/Tk 9.0 (the
# pinned source of scripts/tcl9.sh, cross-built once into
# ${XDG_CACHE_HOME:-$HOME/.cache}/vekphoto/arm64/tcltk9-KEY) into
# build-arm64-tcl9/, and runs both optimised builds' whole suites side by
# side under qemu-user on one virtual display. Prints each step's time and
# the reason of every test skipped under emulation.
# Usage: scripts/arm64.sh            (VEK_JOBS: parallel jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/deps.sh
. scripts/pinned-sources.sh
vek_need_packages $VEK_BUILD_PACKAGES $VEK_ARM64_TOOL_PACKAGES

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" bash "$root/scripts/arm64.sh" "$@"
fi
jobs=${VEK_JOBS:-$(nproc)}
started=$SECONDS
step() {
  echo "arm64: $1 ($((SECONDS - started)) s)"
  started=$SECONDS
}

sysroot=$(bash scripts/arm64-sysroot.sh)
step "sysroot $sysroot"

# Configures, builds and installs Tcl and Tk 9 of the source folders in
# the current folder for arm64 into PREFIX, against the sysroot's X11,
# Xft and zlib.
cross_build_tcl9() {
  local prefix=$1 libdir=$sysroot/usr/lib/aarch64-linux-gnu
  local flags="-idirafter $sysroot/usr/include/aarch64-linux-gnu -idirafter $sysroot/usr/include"
  # The cross compiler's C library before the sysroot's, whose linker
  # scripts name the libraries by their paths on an arm64 system.
  local ldflags="-L/usr/aarch64-linux-gnu/lib -L$libdir -Wl,-rpath-link,$libdir -Wl,-rpath-link,$sysroot/lib/aarch64-linux-gnu"
  export PKG_CONFIG_LIBDIR=$libdir/pkgconfig:$sysroot/usr/share/pkgconfig PKG_CONFIG_SYSROOT_DIR=$sysroot
  (cd tcl9*/unix && CFLAGS="-O2 $flags" LDFLAGS="$ldflags" ./configure --host=aarch64-linux-gnu \
    --prefix="$prefix" && make -j"$jobs" && make install) &&
    (cd tk9*/unix && CFLAGS="-O2 $flags" LDFLAGS="$ldflags" ./configure --host=aarch64-linux-gnu \
      --prefix="$prefix" --with-tcl="$prefix/lib" --x-includes="$sysroot/usr/include" \
      --x-libraries="$libdir" && make -j"$jobs" && make install)
}

tcl9_prefix() {
  local cache=$VEK_CACHE/arm64 tcl tk key prefix log old
  tcl=$(vek_fetch_pinned tcl9)
  tk=$(vek_fetch_pinned tk9)
  key=$(vek_cache_key "$(declare -f cross_build_tcl9)" "$(sha256sum "$tcl" "$tk" | cut -d' ' -f1)" \
    "$(aarch64-linux-gnu-gcc --version | head -n 1)" "$(basename "$sysroot")")
  prefix=$cache/tcltk9-$VEK_TCL9_VERSION-$key
  if [ ! -f "$prefix/.complete" ]; then
    rm -rf "$prefix" "$cache/tcl9-work"
    mkdir -p "$cache/tcl9-work"
    tar -xf "$tcl" -C "$cache/tcl9-work"
    tar -xf "$tk" -C "$cache/tcl9-work"
    log=$cache/tcl9-build.log
    echo "arm64: building Tcl/Tk $VEK_TCL9_VERSION for arm64 (log in $log)" >&2
    if ! (cd "$cache/tcl9-work" && cross_build_tcl9 "$prefix") >"$log" 2>&1; then
      tail -n 30 "$log" >&2
      exit 1
    fi
    rm -rf "$cache/tcl9-work"
    touch "$prefix/.complete"
    for old in "$cache"/tcltk9-*; do
      [ "$old" = "$prefix" ] || rm -rf "$old"
    done
  fi
  echo "$prefix"
}
tcl9=$(tcl9_prefix)
step "Tcl/Tk $VEK_TCL9_VERSION for arm64 in $tcl9"

# Debian's hardening flags for arm64, through the environment: CMake adds
# the toolchain's own (-ffp-contract=off, the sysroot's headers) to them,
# where -DCMAKE_CXX_FLAGS would replace those.
hardening() {
  DEB_HOST_ARCH=arm64 DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"
}
configure() {
  local toolchain=(--toolchain cmake/toolchain-aarch64.cmake)
  # A configured folder has its toolchain already; a new sysroot is a new one.
  if grep -qsx "VEK_ARM64_SYSROOT:PATH=$sysroot" "$1/CMakeCache.txt"; then
    toolchain=()
  else
    rm -rf "$1"
  fi
  CXXFLAGS="$(hardening CPPFLAGS) $(hardening CXXFLAGS)" LDFLAGS=$(hardening LDFLAGS) \
    cmake -S . -B "$1" "${toolchain[@]}" -DVEK_ARM64_SYSROOT="$sysroot" \
    -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON "${@:2}" >/dev/null
  cmake --build "$1" -j "$jobs"
}
configure build-arm64 -DVEK_TCLTK_PREFIX=
configure build-arm64-tcl9 -DVEK_TCLTK_PREFIX="$tcl9"
step "arm64 builds for Tcl/Tk 8.6 and 9.0"

# The two suites side by side, each with half the jobs; both must pass.
half=$(((jobs + 1) / 2))
status=0
for dir in build-arm64 build-arm64-tcl9; do
  ctest --test-dir "$dir" --output-on-failure -j "$half" >"$dir/suite.log" 2>&1 &
done
for dir in build-arm64 build-arm64-tcl9; do
  wait -n || status=1
done
for dir in build-arm64 build-arm64-tcl9; do
  echo "== arm64 tests in $dir"
  sed -n '/tests passed/,$p' "$dir/suite.log"
  grep -h '^skipped: ' "$dir"/Testing/Temporary/LastTest.log | sort -u | sed 's/^/  /' || true
done
if [ $status != 0 ]; then
  cat build-arm64/suite.log build-arm64-tcl9/suite.log | grep -v '^ *Start\|Passed' >&2
  echo "arm64: a suite failed" >&2
  exit 1
fi
step "arm64 suites for Tcl/Tk 8.6 and 9.0 under qemu-user"

# The Python package on arm64: python/tests run by Debian's arm64 python3
# with its tkinter, on the two builds' libraries (python/tests/conftest.py
# stages them). The tclsh it starts run through small host scripts, since
# the host starts no arm64 program by itself (tests/qemu/wrapper.sh).
wrappers=build-arm64/qemu-tclsh
mkdir -p "$wrappers"
tests/qemu/wrapper.sh "$sysroot" "$sysroot/usr/bin/tclsh8.6" "$wrappers/tclsh8"
tests/qemu/wrapper.sh "$sysroot" "$tcl9/bin/tclsh9.0" "$wrappers/tclsh9"
(cd "$wrappers" && VEK_BUILD_TCL8=$root/build-arm64 VEK_BUILD_TCL9=$root/build-arm64-tcl9 \
  VEK_TCLSH8=$PWD/tclsh8 VEK_TCLSH9=$PWD/tclsh9 PYTHONDONTWRITEBYTECODE=1 \
  "$root/tests/qemu/qemu-run.sh" "$sysroot" "$sysroot/usr/bin/python3" -m pytest -q -p no:cacheprovider \
  "$root/python/tests")
step "the Python package's tests with arm64 python3 under qemu-user"

#!/bin/bash
# Checks the sources (clang-format, clang-tidy, scripts/check-sources.sh),
# builds VEKPhoto and runs the whole test suite on each build: the optimised
# one (build/), one with AddressSanitizer and UBSan (build-asan/), where any
# report fails the test, and the same two for Tcl/Tk 9.0 (build-tcl9/,
# build-tcl9-asan/, against the pinned Tcl/Tk 9 that scripts/tcl9.sh builds
# into a cache folder); then the Python wheel of both optimised builds in a
# fresh virtual environment (scripts/wheel.sh, scripts/python-test.sh); then
# the failure-path tests under valgrind (scripts/memcheck.sh); then the
# Windows build and its suites under Wine (scripts/windows.sh); then the
# arm64 builds and their suites under qemu-user (scripts/arm64.sh); then the
# release, packed from exactly those tested builds (scripts/pack-release.sh),
# checked (scripts/check-release.sh), its Debian package installed into a
# throwaway system as root (scripts/deb-chroot.sh), and only then put into
# dist/. Installs what is missing (as root) or says what to install, and
# prints what it leaves out.
# Usage: scripts/test.sh ?--quick?
# --quick: the source checks and the optimised build's suite (which holds
# the Wine comparison where mingw-w64 and Wine are installed), no more.
# VEK_NO_TCL9=1 leaves Tcl/Tk 9 out (and so the release); VEK_NO_RELEASE=1
# the release; VEK_NO_WINDOWS=1 the Windows build (and so the release);
# VEK_NO_ARM64=1 the arm64 builds and their suites under qemu-user
# (scripts/arm64.sh); VEK_JOBS sets the parallel jobs. scripts/release.sh runs it with
# VEK_RELEASE_ALL=1, under which any step that cannot run fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
fi
tcl9=1
if [ $quick = 1 ] || [ "${VEK_NO_TCL9:-0}" = 1 ]; then
  tcl9=0
fi

. scripts/deps.sh
. scripts/buildflags.sh
if [ $quick = 0 ]; then
  vek_need_packages $VEK_BUILD_PACKAGES $VEK_IMAGE_PACKAGES $VEK_CHECK_PACKAGES \
    $VEK_RELEASE_PACKAGES valgrind
  if [ "$(id -u)" -eq 0 ]; then
    vek_need_packages $VEK_CHROOT_PACKAGES
  fi
else
  vek_need_packages $VEK_BUILD_PACKAGES $VEK_IMAGE_PACKAGES $VEK_CHECK_PACKAGES
fi
vek_want_packages $VEK_WINE_PACKAGES
# The arm64 cross compiler and qemu-user: installed where they can be.
arm64_missing=$(vek_missing_packages $VEK_ARM64_PACKAGES)
if [ -n "$arm64_missing" ] && vek_install_packages $arm64_missing; then
  arm64_missing=
fi
release_all=${VEK_RELEASE_ALL:-0}
# For this run alone: the quick run of the unpacked source archive inside
# the release's checks is no release.
unset VEK_RELEASE_ALL
# scripts/release.sh has refused the variables that leave steps out; what
# it cannot refuse is a Windows build without its packages.
if [ "$release_all" = 1 ] && [ -n "$(vek_missing_packages $VEK_WINE_PACKAGES)" ]; then
  echo "release: every step must run for a release; missing:$(vek_missing_packages $VEK_WINE_PACKAGES)" >&2
  exit 1
fi

# The C++ sources as .clang-format has them, before anything is built.
echo "== formatting (clang-format, .clang-format)"
find src tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror
echo "== source checks (scripts/check-sources.sh)"
bash scripts/check-sources.sh

jobs=${VEK_JOBS:-$(nproc)}
# The name of this run's release files, also the wheel's version.
if git rev-parse --git-dir >/dev/null 2>&1; then
  . scripts/release-label.sh
  label=$(vek_release_label)
else
  label=$(head -n 1 VERSION)
fi
started=$SECONDS
# Prints how long the step since the last call took.
took() {
  echo "== $1: $((SECONDS - started)) s"
  started=$SECONDS
}

# Each build knows the other Tcl's, for the tests that set them side by side.
if [ $tcl9 = 1 ]; then
  tcl9_prefix=$(VEK_JOBS=$jobs bash scripts/tcl9.sh)
  took "Tcl/Tk 9 in $tcl9_prefix"
  other_of_8=$PWD/build-tcl9
else
  other_of_8=
fi

# The two optimised builds are the ones the release ships: Debian's
# hardening flags (scripts/buildflags.sh), and the suites test them so.
vek_hardening_args
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON "${VEK_HARDENING_ARGS[@]}" \
  -DVEK_OTHER_BUILD="$other_of_8" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The library's sources through .clang-tidy's checks, before the builds.
echo "== clang-tidy (.clang-tidy)"
VEK_JOBS=$jobs bash scripts/tidy.sh build
took "clang-tidy"
cmake --build build -j "$jobs"
build_dirs="build"
if [ $quick = 0 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=ON \
    -DVEK_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  build_dirs="$build_dirs build-asan"
fi
took "builds for Tcl/Tk 8.6"
if [ $tcl9 = 1 ]; then
  cmake -S . -B build-tcl9 -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON "${VEK_HARDENING_ARGS[@]}" \
    -DVEK_TCLTK_PREFIX="$tcl9_prefix" -DVEK_OTHER_BUILD="$PWD/build" >/dev/null
  cmake --build build-tcl9 -j "$jobs"
  cmake -S . -B build-tcl9-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=ON \
    -DVEK_BUILD_BENCH=OFF -DVEK_TCLTK_PREFIX="$tcl9_prefix" >/dev/null
  cmake --build build-tcl9-asan -j "$jobs"
  build_dirs="$build_dirs build-tcl9 build-tcl9-asan"
  took "builds for Tcl/Tk 9.0"
fi

# Each build's suite in turn; the first failing one ends the run.
run_suites='set -e; for dir in "$@"; do echo "== tests in $dir"
  start=$SECONDS
  ctest --test-dir "$dir" --output-on-failure -j '"$jobs"'
  echo "== tests in $dir: $((SECONDS - start)) s"; done'

# One virtual display for the whole run when there is none.
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" \
    bash -c "$run_suites" run_suites $build_dirs
else
  bash -c "$run_suites" run_suites $build_dirs
fi
started=$SECONDS
# The Python package from the two optimised builds, installed into a fresh
# virtual environment and tested with tkinter.
if [ $tcl9 = 1 ]; then
  wheel=$(VEK_JOBS=$jobs VEK_RELEASE_LABEL="$label" bash scripts/wheel.sh build-python/dist)
  bash scripts/python-test.sh "$wheel"
  took "Python wheel $(basename "$wheel")"
fi
if [ $quick = 0 ]; then
  bash scripts/memcheck.sh
  took "memcheck"
fi
# The Windows DLLs and their suites under Wine, where the cross compiler and
# Wine are there (VEK_NO_WINDOWS=1 leaves them out); its zip is written
# only when both suites passed.
zip=""
if [ $quick = 0 ] && [ "${VEK_NO_WINDOWS:-0}" != 1 ] &&
  [ -z "$(vek_missing_packages $VEK_WINE_PACKAGES)" ]; then
  bash scripts/windows.sh
  zip=$PWD/build-windows/vekphoto-$(head -n 1 VERSION)-windows-x86_64.zip
  took "Windows build under Wine"
elif [ $quick = 0 ]; then
  echo "note: the Windows build and its suites were left out" >&2
fi
# The arm64 builds (8.6 and 9.0) and their suites under qemu-user, where
# the cross compiler and qemu are there; VEK_NO_ARM64=1 leaves them out.
if [ $quick = 0 ] && [ $tcl9 = 1 ] && [ "${VEK_NO_ARM64:-0}" != 1 ] && [ -z "$arm64_missing" ]; then
  VEK_JOBS=$jobs bash scripts/arm64.sh
  took "arm64 builds and suites under qemu-user"
elif [ $quick = 0 ]; then
  echo "note: the arm64 builds and their suites under qemu-user were left out${arm64_missing:+ (missing:$arm64_missing)}" >&2
fi
# The release, packed from the builds tested above and checked before it
# takes dist/'s place; a failure leaves dist/ as it was. VEK_NO_RELEASE=1
# leaves it out.
if [ $quick = 0 ] && [ "${VEK_NO_RELEASE:-0}" != 1 ]; then
  if [ $tcl9 = 0 ] || [ -z "$zip" ] || ! git rev-parse --git-dir >/dev/null 2>&1; then
    echo "note: the release needs the Tcl/Tk 9 and Windows builds and a git clone: not made" >&2
    [ "$release_all" = 0 ] || exit 1
  else
    out=$PWD/build/release-out
    VEK_RELEASE_LABEL=$label bash scripts/pack-release.sh "$out" "$zip" "$wheel"
    VEK_JOBS="$jobs" bash scripts/check-release.sh "$out"
    took "release $label packed and checked"
    # The Debian package installed into a throwaway Debian 12 system with
    # apt: as root only.
    if [ "$(id -u)" -eq 0 ]; then
      bash scripts/deb-chroot.sh "$out"/*.deb
      took "Debian package installed with apt in a Debian 12 chroot"
    else
      echo "note: not root: the Debian package was checked unpacked (dpkg-deb -x), not installed with apt in a Debian 12 chroot (scripts/deb-chroot.sh needs root)" >&2
    fi
    rm -rf build/dist.old
    if [ -d dist ]; then
      mv dist build/dist.old
    fi
    mv "$out" dist
    rm -rf build/dist.old
    echo "== the release $label is in dist/"
  fi
fi
echo "== the whole run: $SECONDS s"

#!/bin/bash
# The test command: one run for newcomers and CI (README, .ci/run). Its
# steps are the table below, run in its order; the first failing step ends
# the run. Installs what is missing (as root) or says what to install, and
# prints what it leaves out.
# Usage: scripts/test.sh ?--quick | --list | --only STEP?
# --quick: the steps marked "always", no more (the optimised build's suite
# holds the Wine comparison where mingw-w64 and Wine are installed).
# --list: prints the table. --only STEP: that step alone, as the full run
# would run it, on the folders earlier steps left (see --list).
# VEK_NO_TCL9=1 leaves Tcl/Tk 9 out (and so the release); VEK_NO_RELEASE=1
# the release; VEK_NO_WINDOWS=1 the Windows build (and so the release);
# VEK_NO_ARM64=1 the arm64 builds and their suites under qemu-user
# (scripts/arm64.sh); VEK_JOBS sets the parallel jobs. scripts/release.sh runs it with
# VEK_RELEASE_ALL=1, under which any step that cannot run fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# step         | runs                | what it runs
steps_table=$(
  cat <<'TABLE'
format         | always              | clang-format --dry-run --Werror on the C++ sources (.clang-format)
sources        | always              | scripts/check-sources.sh: conflict markers, manual pages, version literals
tcl9           | tcl9                | scripts/tcl9.sh: the pinned Tcl/Tk 9 in the cache
tidy           | always              | configures build/ (optimised, hardened); scripts/tidy.sh build (.clang-tidy)
build          | always              | cmake --build build
build-asan     | full                | build-asan/: ASan and UBSan
build-tcl9     | tcl9                | build-tcl9/ and build-tcl9-asan/ against that Tcl/Tk 9
suites         | always              | ctest in each build above, in turn, under one Xvfb
plain-paths    | plain               | ctest in build/ once more with VEKPHOTO_PLAIN_PATHS=1: every operation's plain path
python         | tcl9                | scripts/wheel.sh of build/ and build-tcl9/, then scripts/python-test.sh
memcheck       | full                | scripts/memcheck.sh: the failure paths under valgrind
windows        | windows             | scripts/windows.sh: both DLLs, their suites under Wine, the zip
arm64          | arm64               | scripts/arm64.sh: the arm64 builds (8.6, 9.0) and their suites under qemu-user
release        | release             | scripts/pack-release.sh, scripts/check-release.sh, scripts/deb-chroot.sh (root), then dist/
TABLE
)
# Rows of "#" are steps to come. "runs": always (also --quick); full (not --quick); plain
# (full, on x86-64, where the fast paths are); tcl9 (full, without
# VEK_NO_TCL9); windows (full, without VEK_NO_WINDOWS, with the cross
# compiler and Wine); release (tcl9 and windows, without VEK_NO_RELEASE,
# in a git clone).

mode=full only=""
case "${1:-}" in
  "") ;;
  --quick) mode=quick ;;
  --list)
    echo "$steps_table" | awk -F' *[|] *' '!/^#/ { printf "%-12s %-8s %s\n", $1, $2, $3 }'
    exit 0
    ;;
  --only)
    only=${2:-}
    if ! echo "$steps_table" | grep -v '^#' | cut -d' ' -f1 | grep -qxF -- "$only"; then
      echo "test.sh: --only takes one of:" $(echo "$steps_table" | grep -v '^#' | cut -d' ' -f1) >&2
      exit 2
    fi
    ;;
  *)
    echo "usage: scripts/test.sh ?--quick | --list | --only STEP?" >&2
    exit 2
    ;;
esac

. scripts/deps.sh
. scripts/buildflags.sh
if [ $mode = full ]; then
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
if [ $mode = full ]; then
  arm64_missing=$(vek_missing_packages $VEK_ARM64_PACKAGES)
  [ -z "$arm64_missing" ] || vek_install_packages $arm64_missing || true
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

jobs=${VEK_JOBS:-$(nproc)}
# The name of this run's release files, also the wheel's version.
if git rev-parse --git-dir >/dev/null 2>&1; then
  . scripts/release-label.sh
  label=$(vek_release_label)
else
  label=$(head -n 1 VERSION)
fi

# --- When a step runs: each "runs" word of the table. A step left out for
# a reason worth saying prints it.
runs_always() { true; }
runs_full() { [ $mode = full ]; }
runs_plain() { [ $mode = full ] && [ "$(uname -m)" = x86_64 ]; }
runs_tcl9() { [ $mode = full ] && [ "${VEK_NO_TCL9:-0}" != 1 ]; }
runs_windows() {
  [ $mode = full ] || return 1
  if [ "${VEK_NO_WINDOWS:-0}" = 1 ] || [ -n "$(vek_missing_packages $VEK_WINE_PACKAGES)" ]; then
    echo "note: the Windows build and its suites were left out" >&2
    return 1
  fi
}
runs_arm64() {
  runs_tcl9 || return 1
  if [ "${VEK_NO_ARM64:-0}" = 1 ] || [ -n "$(vek_missing_packages $VEK_ARM64_PACKAGES)" ]; then
    echo "note: the arm64 builds and their suites under qemu-user were left out" >&2
    return 1
  fi
}
runs_release() {
  [ $mode = full ] && [ "${VEK_NO_RELEASE:-0}" != 1 ] || return 1
  if ! runs_tcl9 || ! runs_windows 2>/dev/null || ! git rev-parse --git-dir >/dev/null 2>&1; then
    echo "note: the release needs the Tcl/Tk 9 and Windows builds and a git clone: not made" >&2
    [ "$release_all" = 0 ] || exit 1
    return 1
  fi
  # A release (scripts/release.sh) holds the arm64 artefacts too.
  if [ "$release_all" = 1 ] && ! runs_arm64 2>/dev/null; then
    echo "release: every step must run for a release; the arm64 step cannot run here" >&2
    exit 1
  fi
}

# --- What each step runs. Steps find what earlier ones made in their
# folders, so that --only can run one on its own.
tcl9_prefix() { VEK_JOBS=$jobs bash scripts/tcl9.sh; }
# The build folders the suites run in: those of the steps that run.
build_dirs() {
  echo build
  runs_full && echo build-asan
  runs_tcl9 && echo build-tcl9 build-tcl9-asan
  true
}

step_format() {
  find src tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run --Werror
}
step_sources() { bash scripts/check-sources.sh; }
step_tcl9() { echo "Tcl/Tk 9 in $(tcl9_prefix)"; }
# The two optimised builds are the ones the release ships: Debian's
# hardening flags (scripts/buildflags.sh), and the suites test them so.
# Each knows the other Tcl's, for the tests that set them side by side.
step_tidy() {
  local other=""
  runs_tcl9 && other=$PWD/build-tcl9
  vek_hardening_args
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON "${VEK_HARDENING_ARGS[@]}" \
    -DVEK_OTHER_BUILD="$other" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  VEK_JOBS=$jobs bash scripts/tidy.sh build
}
step_build() { cmake --build build -j "$jobs"; }
step_build-asan() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=ON \
    -DVEK_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
}
step_build-tcl9() {
  local prefix
  prefix=$(tcl9_prefix)
  vek_hardening_args
  cmake -S . -B build-tcl9 -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON "${VEK_HARDENING_ARGS[@]}" \
    -DVEK_TCLTK_PREFIX="$prefix" -DVEK_OTHER_BUILD="$PWD/build" >/dev/null
  cmake --build build-tcl9 -j "$jobs"
  cmake -S . -B build-tcl9-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=ON \
    -DVEK_BUILD_BENCH=OFF -DVEK_TCLTK_PREFIX="$prefix" >/dev/null
  cmake --build build-tcl9-asan -j "$jobs"
}
# Each build's suite in turn; the first failing one ends the run. One
# virtual display for all of them when there is none.
step_suites() {
  local run_suites='set -e; for dir in "$@"; do echo "== tests in $dir"
    start=$SECONDS
    ctest --test-dir "$dir" --output-on-failure -j '"$jobs"'
    echo "== tests in $dir: $((SECONDS - start)) s"; done'
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" \
      bash -c "$run_suites" run_suites $(build_dirs)
  else
    bash -c "$run_suites" run_suites $(build_dirs)
  fi
}
# The wheel this run made, for the release to pack.
wheel_of_run() { ls build-python/dist/vekphoto-"$label"-py3-none-*.whl; }
# The plain paths tested on this processor too, which would otherwise run
# its fast paths alone.
step_plain-paths() {
  if [ -z "${DISPLAY:-}" ]; then
    VEKPHOTO_PLAIN_PATHS=1 xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" \
      ctest --test-dir build --output-on-failure -j "$jobs"
  else
    VEKPHOTO_PLAIN_PATHS=1 ctest --test-dir build --output-on-failure -j "$jobs"
  fi
}
step_python() {
  local wheel
  rm -f build-python/dist/vekphoto-"$label"-py3-none-*.whl
  wheel=$(VEK_JOBS=$jobs VEK_RELEASE_LABEL="$label" bash scripts/wheel.sh build-python/dist)
  bash scripts/python-test.sh "$wheel"
  echo "Python wheel $(basename "$wheel")"
}
step_memcheck() { bash scripts/memcheck.sh; }
# Its zip is written only when both suites passed.
zip_of_run() { echo "$PWD/build-windows/vekphoto-$(head -n 1 VERSION)-windows-x86_64.zip"; }
step_windows() { bash scripts/windows.sh; }
step_arm64() { VEK_JOBS=$jobs bash scripts/arm64.sh; }
# The release, packed from the builds tested above and checked before it
# takes dist/'s place; a failure leaves dist/ as it was.
step_release() {
  local out=$PWD/build/release-out
  # The arm64 builds go in only where this run built and tested them.
  local arm64=0
  ! runs_arm64 2>/dev/null || arm64=1
  VEK_PACK_ARM64=$arm64 VEK_RELEASE_LABEL=$label bash scripts/pack-release.sh "$out" "$(zip_of_run)" \
    "$(wheel_of_run)"
  VEK_JOBS="$jobs" bash scripts/check-release.sh "$out"
  echo "== release $label packed and checked"
  # The Debian package installed into a throwaway Debian 12 system with
  # apt: as root only.
  if [ "$(id -u)" -eq 0 ]; then
    bash scripts/deb-chroot.sh "$out"/*.deb
    echo "== Debian package installed with apt in a Debian 12 chroot"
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
}

# --- The run: each row whose "runs" holds, in order, with its time. The
# rows are read first: a step that reads its standard input must not eat
# the rest of the table.
mapfile -t rows < <(echo "$steps_table" | grep -v '^#')
for row in "${rows[@]}"; do
  IFS='|' read -r name runs _ <<<"$row"
  name=${name// /} runs=${runs// /}
  if [ -n "$only" ] && [ "$name" != "$only" ]; then
    continue
  fi
  if ! "runs_$runs"; then
    [ -z "$only" ] || echo "note: $name does not run here (runs: $runs)" >&2
    continue
  fi
  echo "== $name"
  started=$SECONDS
  "step_$name"
  echo "== $name: $((SECONDS - started)) s"
done
echo "== the whole run: $SECONDS s"

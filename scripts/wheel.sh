#!/bin/bash
# Builds the Python package vekphoto (python/) as a wheel into DISTDIR:
# DISTDIR/vekphoto-V-py3-none-manylinux_2_X_ARCH.whl, holding the library
# for Tcl/Tk 8.6 and for Tcl/Tk 9.0 with the package index, tagged by what
# the libraries need of the system (scripts/manylinux.py, which refuses
# libraries no manylinux tag allows); and its source distribution,
# DISTDIR/sdist/vekphoto-V.tar.gz (scripts/sdist.py), from which pip builds
# a wheel for this machine (python/setup.py). The libraries
# come from the build folders build/ (Tcl 8.6) and build-tcl9/ (Tcl 9.0, the
# Tcl/Tk of scripts/tcl9.sh), or from the folders VEK_BUILD_TCL8 and
# VEK_BUILD_TCL9 name; a folder that has no configured build yet is
# configured as scripts/test.sh does, and the library is brought up to date
# (nothing is rebuilt when it is). Built offline with Debian's setuptools and
# wheel; the staging folder is build-wheel/.
# Installs what is missing (as root) or says what to install.
# V is VEK_RELEASE_LABEL (the release's name, scripts/release-label.sh)
# where set, VERSION otherwise.
# Usage: scripts/wheel.sh DISTDIR      (VEK_JOBS: parallel jobs)
# Prints the wheel's path (and the sdist's on standard error).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: scripts/wheel.sh DISTDIR" >&2
  exit 2
fi
mkdir -p "$1"
dist=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/deps.sh
. scripts/buildflags.sh
. scripts/layout.sh
vek_need_packages $VEK_BUILD_PACKAGES $VEK_WHEEL_PACKAGES

jobs=${VEK_JOBS:-$(nproc)}
build8=${VEK_BUILD_TCL8:-$root/build}
build9=${VEK_BUILD_TCL9:-$root/build-tcl9}

# Brings the library of build folder DIR up to date, configuring the folder
# first with the further arguments when it has no build yet; fails unless it
# then holds FILE.
library() {
  local dir=$1 file=$2
  shift 2
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    vek_hardening_args
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON "${VEK_HARDENING_ARGS[@]}" "$@" >/dev/null
  fi
  cmake --build "$dir" -j "$jobs" --target VEKPhoto >/dev/null
  if [ ! -f "$dir/$file" ]; then
    echo "wheel: $dir has no $file: is it a build for another Tcl?" >&2
    exit 1
  fi
}
library "$build8" "$vek_library_tcl8"
if [ -f "$build9/CMakeCache.txt" ]; then
  library "$build9" "$vek_library_tcl9"
else
  library "$build9" "$vek_library_tcl9" -DVEK_TCLTK_PREFIX="$(bash scripts/tcl9.sh)"
fi

version=$(head -n 1 VERSION)
for dir in "$build8" "$build9"; do
  built=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
  if [ "$built" != "$version" ]; then
    echo "wheel: $dir is a build of version '$built', VERSION says $version" >&2
    exit 1
  fi
done

# A copy of python/ with the libraries and the version put in, so that the
# source tree stays as it is committed.
stage=$root/build-wheel
rm -rf "$stage"
mkdir -p "$stage"
cp -r python/pyproject.toml python/setup.py python/README.md python/vekphoto "$stage/"
cp LICENSE "$stage/"
mkdir "$stage/vekphoto/tcl"
cp "$build8/pkgIndex.tcl" "$build8/$vek_library_tcl8" "$build9/$vek_library_tcl9" "$stage/vekphoto/tcl/"
cp "$build8/_layout.py" "$stage/vekphoto/"
# The options as the build prints them from the library's table.
cp "$build8/generated/rules.py" "$stage/vekphoto/_rules.py"
# The package's version is the library's, which Tcl must read; the
# distribution's is the release's name, which may be a snapshot's.
label=${VEK_RELEASE_LABEL:-$version}
printf '__version__ = "%s"\n__release__ = "%s"\n' "$version" "$label" >"$stage/vekphoto/_version.py"

# The tag the libraries earn, from their own symbols and machine.
platform=$(/usr/bin/python3 scripts/manylinux.py "$stage"/vekphoto/tcl/*.so)
wheel=vekphoto-$label-py3-none-$platform.whl
# The sdist is the same for every machine: made beside this machine's wheel
# (another's, an arm64 build's, leaves it alone).
sdist=""
case $platform in
  *_"$(uname -m)") sdist=$dist/sdist/vekphoto-$label.tar.gz ;;
esac
# A failed build must not leave an older wheel behind as if it were this one.
rm -f "$dist/$wheel" ${sdist:+"$sdist"}
# The commit's time in the archives, so that the same commit gives the same
# bytes.
if git rev-parse --git-dir >/dev/null 2>&1; then
  export SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
(cd "$stage" && VEK_WHEEL_PLATFORM=$platform PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 /usr/bin/python3 -m pip wheel \
  --no-deps --no-build-isolation --no-cache-dir -q -w "$dist" .) >"$stage/pip.log" 2>&1 ||
  { cat "$stage/pip.log" >&2; exit 1; }
if [ ! -f "$dist/$wheel" ]; then
  cat "$stage/pip.log" >&2
  echo "wheel: pip made no $dist/$wheel" >&2
  exit 1
fi
echo "$dist/$wheel"
if [ -n "$sdist" ]; then
  /usr/bin/python3 scripts/sdist.py "$root" "$dist/$wheel" "$dist/sdist" >&2
fi

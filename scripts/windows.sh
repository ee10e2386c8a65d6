#!/bin/bash
# VEKPhoto for 64-bit Windows: cross-builds the library with mingw-w64 for
# Windows Tcl/Tk 8.6 (VEKPhoto.dll) and for 9.0 (tcl9VEKPhoto.dll), runs the
# test suite with each Windows tclsh under Wine, and writes the zip
# build-windows/vekphoto-VERSION-windows-x86_64.zip: one package folder
# with both DLLs and the index that loads the one for the running Tcl. The
# zip is written only after both suites passed, and its path is the last
# line printed; the release takes it from there. Installs what is missing
# (as root) or says what to install.
#
# The Windows Tcl/Tk are built from the pinned tarballs of
# scripts/pinned-sources.sh (8.6 bookworm's, 9.0 the one scripts/tcl9.sh
# builds), each once into a cache outside the clone,
# ${XDG_CACHE_HOME:-$HOME/.cache}/vekphoto/windows-tcltkVERSION/prefix-KEY,
# KEY telling the tarballs, the recipe and the cross compiler.
# Build folders: build-windows/ (8.6) and build-windows-tcl9/ (9.0), each
# with the Wine prefix of its suite.
# Usage: scripts/windows.sh              (VEK_JOBS: parallel jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ $# -gt 0 ]; then
  echo "usage: scripts/windows.sh" >&2
  exit 2
fi
. scripts/deps.sh
. scripts/pinned-sources.sh
. scripts/layout.sh
vek_need_packages $VEK_BUILD_PACKAGES $VEK_WINE_PACKAGES groff-base

# Tk under Wine needs a display: one virtual display for the whole run.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" bash "$root/scripts/windows.sh" "$@"
fi

jobs=${VEK_JOBS:-$(nproc)}
cache_root=$VEK_CACHE
build8=$root/build-windows
build9=$root/build-windows-tcl9
version=$(head -n 1 VERSION)
zip_name=vekphoto-$version-windows-x86_64.zip
stage=$build8/stage
# A failed run must not leave an earlier run's zip as if it were this one's.
rm -f "$build8/$zip_name"
started=$SECONDS
phase_started=$SECONDS
phase() {
  echo "windows: $1 ($((SECONDS - phase_started)) s)"
  phase_started=$SECONDS
}

# --- The Windows Tcl/Tk, each built once.

# Configures, builds and installs the Windows Tcl and Tk of the source
# folders TCL and TK into PREFIX, logs in WORK.
cross_build_tcltk() {
  local tcl_src=$1 tk_src=$2 prefix=$3 work=$4
  mkdir "$work/tcl-build" "$work/tk-build"
  echo "windows: building $(basename "$tcl_src") and $(basename "$tk_src") for Windows (log in $work)"
  (cd "$work/tcl-build" && "$tcl_src/win/configure" --host=x86_64-w64-mingw32 --enable-64bit \
    --prefix="$prefix" && make -j "$jobs" && make install) >"$work/tcl.log" 2>&1 ||
    { tail -20 "$work/tcl.log"; exit 1; }
  (cd "$work/tk-build" && "$tk_src/win/configure" --host=x86_64-w64-mingw32 --enable-64bit \
    --prefix="$prefix" --with-tcl="$work/tcl-build" && make -j "$jobs" && make install) \
    >"$work/tk.log" 2>&1 || { tail -20 "$work/tk.log"; exit 1; }
}

# Tcl/Tk of the pinned sources TCL and TK (scripts/pinned-sources.sh) built
# into $cache_root/windows-tcltkVERSION/prefix-KEY, KEY telling everything
# that goes into the build: the tarballs, this recipe and the cross
# compiler; prints the prefix.
windows_tcltk() {
  local version=$1 tcl tk key prefix work old
  local cache=$cache_root/windows-tcltk$version
  tcl=$(vek_fetch_pinned "$2")
  tk=$(vek_fetch_pinned "$3")
  key=$(vek_cache_key "$(declare -f cross_build_tcltk)" "$(sha256sum "$tcl" "$tk" | cut -d' ' -f1)" \
    "$(x86_64-w64-mingw32-gcc-posix --version | head -n 1)" \
    "$(vek_package_versions $VEK_WINE_PACKAGES)")
  prefix=$cache/prefix-$key
  mkdir -p "$cache"
  exec 8>"$cache/.lock"
  flock 8
  if [ ! -f "$prefix/.complete" ]; then
    work=$cache/work
    rm -rf "$work" "$prefix"
    mkdir -p "$work"
    tar -xf "$tcl" -C "$work"
    tar -xf "$tk" -C "$work"
    # Tcl 9's tclConfig.sh names its stub library by path: built where it
    # stays.
    cross_build_tcltk "$(echo "$work"/tcl"$version".*)" "$(echo "$work"/tk"$version".*)" \
      "$prefix" "$work" >&2
    rm -rf "$work"
    touch "$prefix/.complete"
    for old in "$cache"/prefix*; do
      [ "$old" = "$prefix" ] || rm -rf "$old"
    done
  fi
  flock -u 8
  echo "$prefix"
}

# --- Wine: a fresh prefix with a server of its own for the length of the
# run.
server=$(tests/wine/wine-run.sh --server)
wine_prefixes=()
stop_wine() {
  local prefix
  for prefix in "${wine_prefixes[@]}"; do
    WINEPREFIX=$prefix "$server" -k 2>/dev/null || true
  done
}
trap stop_wine EXIT
# Makes PREFIX fresh and ready, with Windows tclsh TCLSH, and exports it as
# WINEPREFIX.
fresh_wine_prefix() {
  export WINEPREFIX=$1
  # A server that an interrupted run left behind never ends by itself, and
  # would refuse -p below (the new folder gets the old one's inode number,
  # which names the server).
  if [ -d "$WINEPREFIX" ]; then
    "$server" -k 2>/dev/null || true
  fi
  rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
  mkdir -p "$WINEPREFIX"
  wine_prefixes+=("$WINEPREFIX")
  # One server for every test; it ends when the run does.
  "$server" -p
  echo exit >"$WINEPREFIX.exit.tcl"
  tests/wine/wine-run.sh "$2" "$WINEPREFIX.exit.tcl" 2>/dev/null
}

# --- The DLLs.

# Configures build folder DIR for the Windows Tcl/Tk PREFIX.
configure_dll() {
  cmake -S . -B "$1" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DVEK_WINDOWS_TCLTK="$2" -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON -DVEK_BUILD_BENCH=OFF \
    -DVEK_REFERENCE_GALLERY="$build8/gallery-linux" >/dev/null
}

# The Windows tclsh that build folder DIR is for.
tclsh_of() { sed -n 's/^TCL_TCLSH:FILEPATH=//p' "$1/CMakeCache.txt"; }

# --- The zip: one package folder with the index, the two DLLs, the
# manual, the licence and a README, the text files with CR LF line ends
# for every Windows editor and .txt names that Windows opens.
make_zip() {
  local package folder name dll
  package=$(sed -n 's/^VEK_PACKAGE_DIR:STRING=//p' "$build8/CMakeCache.txt")
  name=$(basename "$package")
  # A failed run must not leave an older zip behind as if it were this one's.
  rm -rf "$stage" "$build8/$zip_name"
  cmake --install "$build8" --prefix "$stage/install" >/dev/null
  cmake --install "$build9" --prefix "$stage/install9" >/dev/null
  mkdir -p "$stage/zip"
  cp -r "$stage/install/$package" "$stage/zip/"
  folder=$stage/zip/$name
  # Both builds write the same index, naming both DLLs.
  if ! cmp -s "$stage/install9/$package/pkgIndex.tcl" "$folder/pkgIndex.tcl"; then
    echo "windows: $build8 and $build9 write different package indexes" >&2
    exit 1
  fi
  cp "$stage/install9/$package"/*.dll "$folder/"
  # Stripped as Linux's: the suites ran on the same code, and check_zip
  # loads the stripped DLLs.
  for dll in "$folder"/*.dll; do
    x86_64-w64-mingw32-strip --strip-all "$dll"
  done
  rm "$folder/LICENSE"
  sed 's/$/\r/' LICENSE >"$folder/LICENSE.txt"
  # The manual as plain text, with the Windows names (-rW1).
  GROFF_NO_SGR=1 groff -man -rW1 -Tutf8 -P -bcou doc/VEKPhoto.n | sed 's/$/\r/' >"$folder/VEKPhoto.txt"
  sed 's/$/\r/' >"$folder/README.txt" <<EOF
VEKPhoto $version for 64-bit Windows: Tk photo image operations for
Tcl/Tk 8.6 and 9.0. BSD-style licence: see LICENSE.txt.

The zip holds one folder, $name, the Tcl package:
    pkgIndex.tcl        loads the DLL for the running Tcl
    $vek_dll_tcl8        for 64-bit Tcl/Tk 8.6
    $vek_dll_tcl9    for 64-bit Tcl/Tk 9.0
    VEKPhoto.txt        the manual: the commands, their options, examples
    README.txt          this file
    LICENSE.txt         the licence
The DLLs need no other DLL beside them. A 32-bit Tcl cannot load them.

INSTALLING

Unzip it into the lib folder of a 64-bit Windows Tcl/Tk 8.6 or 9.0, such
as Magicsplat's Tcl/Tk for Windows, so that $name lies there beside
the folders tcl8.6 and tk8.6 (tcl9.0 and tk9.0). To find that folder, run
in the Tcl's tclsh or wish:

    puts [file dirname [info library]]

Tcl prints it with forward slashes, such as C:/Tcl/lib; Windows takes
those as well. A folder under C:\Program Files needs an administrator to
unzip into. Then, in tclsh or wish:

    package require Tk
    package require VEKPhoto
    image create photo p -file picture.png
    ::VEK::imgtransform p -scale 50
    p write half.png -format png

Or unzip it anywhere else, for example into C:\Users\you\tcl, and name
that folder (the one that holds $name) before package require:

    lappend auto_path C:/Users/you/tcl

or in the environment variable TCLLIBPATH, a Tcl list: forward slashes,
and braces around a name with spaces, such as {C:/My Tcl/lib}.

Files other than PNG, GIF and PPM (JPEG, TIFF, BMP and more) need the Img
extension in that Tcl: package require Img before reading them. The
command-line tool vekphoto is a Unix program and not in the zip.
EOF
  (cd "$stage/zip" && cmake -E tar cf "$build8/$zip_name" --format=zip "$name")
}

# Unzips the zip into a copy of each Windows Tcl/Tk's lib folder, as a user
# does, and loads it there: each Tcl must take its own DLL. Before that, the
# README's other way: unzipped into a folder elsewhere (a name with a space)
# that the script adds to auto_path.
check_zip() {
  local build tcltk expected got dll
  fresh_wine_prefix "$stage/wineprefix" "$(tclsh_of "$build8")"
  cat >"$stage/package.tcl" <<'EOF'
if {$argc} {
    lappend auto_path [lindex $argv 0]
}
package require Tk
wm withdraw .
puts [package require VEKPhoto]
image create photo p
p put {{#ff0000 #102030} {#c0c0c0 #fefefe}}
::VEK::imgcolorreduce p 1
::VEK::imgtransform p -scale 200 -rotate 90
puts "[image width p] [image height p] [p get 0 0] [p get 3 3]"
puts [file tail [lindex [package ifneeded VEKPhoto [package provide VEKPhoto]] end]]
foreach entry [info loaded {}] {
    if {[lindex $entry 1] eq "Vekphoto"} {
        puts [file tail [lindex $entry 0]]
    }
}
exit
EOF
  for build in "$build8 $vek_dll_tcl8" "$build9 $vek_dll_tcl9"; do
    read -r build dll <<<"$build"
    tcltk=$(sed -n 's/^VEK_WINDOWS_TCLTK:PATH=//p' "$build/CMakeCache.txt")
    rm -rf "$stage/tcl" "$stage/my tcl"
    cp -r "$tcltk" "$stage/tcl"
    mkdir "$stage/my tcl"
    (cd "$stage/my tcl" && cmake -E tar xf "$build8/$zip_name")
    expected="$version
4 4 255 255 255 0 0 0
$(basename "$(sed -n 's/^VEK_PACKAGE_DIR:STRING=//p' "$build8/CMakeCache.txt")")
$dll"
    for where in elsewhere lib; do
      if [ $where = lib ]; then
        (cd "$stage/tcl/lib" && cmake -E tar xf "$build8/$zip_name")
        set -- "$stage/package.tcl"
      else
        set -- "$stage/package.tcl" "$stage/my tcl"
      fi
      got=$(env -u TCLLIBPATH tests/wine/wine-run.sh "$stage/tcl/bin/$(basename "$(tclsh_of "$build")")" \
        "$@" 2>/dev/null | tr -d '\r')
      if [ "$got" != "$expected" ]; then
        echo "windows: the zip's package did not load as it should from $where in $(basename "$tcltk"):" >&2
        echo "$got" >&2
        exit 1
      fi
    done
  done
  rm -rf "$stage/tcl" "$stage/my tcl"
}

tcltk86=$(windows_tcltk 8.6 tcl8 tk8)
phase "Windows Tcl/Tk 8.6 in $tcltk86"
tcltk90=$(windows_tcltk 9.0 tcl9 tk9)
phase "Windows Tcl/Tk 9.0 in $tcltk90"

# The DLLs, and the Linux library whose gallery the DLLs' must match.
configure_dll "$build8" "$tcltk86"
configure_dll "$build9" "$tcltk90"
cmake --build "$build8" -j "$jobs"
cmake --build "$build9" -j "$jobs"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON >/dev/null
cmake --build build -j "$jobs" --target VEKPhoto >/dev/null
rm -rf "$build8/gallery-linux"
VEKPHOTO_LIB=$root/build/$vek_library_tcl8 tests/with-display.sh \
  "$(sed -n 's/^TCL_TCLSH:FILEPATH=//p' build/CMakeCache.txt)" scripts/gallery.tcl \
  "$build8/gallery-linux" >/dev/null
phase "built the two DLLs and the Linux gallery"

# Each suite under Wine, in a fresh prefix of its build folder's own.
for build in "$build8" "$build9"; do
  fresh_wine_prefix "$build/wineprefix" "$(tclsh_of "$build")"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
  phase "the test suite passed under Wine with $(basename "$(tclsh_of "$build")")"
done

# The zip only of builds whose suites passed.
make_zip
check_zip
phase "the zip's package loads in Windows Tcl/Tk 8.6 and 9.0"
echo "windows: written in $((SECONDS - started)) s:"
echo "$build8/$zip_name"

#!/bin/bash
# VEKPhoto for 64-bit Windows: cross-builds VEKPhoto.dll with mingw-w64,
# runs the test suite with a Windows tclsh under Wine, and writes
# dist/vekphoto-VERSION-windows-x86_64.zip. Installs what is missing (as
# root) or says what to install.
#
# The Windows Tcl/Tk 8.6 comes from Debian's source packages tcl8.6 and
# tk8.6, fetched with an apt state of its own (the system's sources stay as
# they are) and built once into a cache outside the clone:
# ${XDG_CACHE_HOME:-$HOME/.cache}/vekphoto/windows-tcltk8.6/.
# Build folder: build-windows/ (with the Wine prefix of the run).
# Usage: scripts/windows.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/deps.sh
vek_need_packages $VEK_BUILD_PACKAGES $VEK_WINE_PACKAGES groff-base

# Tk under Wine needs a display: one virtual display for the whole run.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" bash "$root/scripts/windows.sh" "$@"
fi

jobs=$(nproc)
build=$root/build-windows
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vekphoto/windows-tcltk8.6
tcltk=$cache/prefix
started=$SECONDS
phase_started=$SECONDS
phase() {
  echo "windows: $1 ($((SECONDS - phase_started)) s)"
  phase_started=$SECONDS
}

# --- The Windows Tcl/Tk, built once.
build_tcltk() {
  local apt=$cache/apt work=$cache/work mirror options
  rm -rf "$work" "$tcltk.new"
  mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$work"
  # The mirror the system already uses.
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s bookworm main\n' \
    "$mirror" >"$apt/sources.list"
  options=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o Dir::Etc::sourceparts=/dev/null
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt" -o APT::Sandbox::User=root)
  apt-get "${options[@]}" -qq update
  # apt checks each file against the signed index.
  (cd "$work" && apt-get "${options[@]}" -qq source --download-only tcl8.6 tk8.6)
  for tarball in "$work"/tcl8.6_*.orig.tar.gz "$work"/tk8.6_*.orig.tar.gz; do
    tar -xzf "$tarball" -C "$work"
  done
  local tcl_src tk_src
  tcl_src=$(echo "$work"/tcl8.6.*/win)
  tk_src=$(echo "$work"/tk8.6.*/win)
  mkdir "$work/tcl-build" "$work/tk-build"
  echo "windows: building $(basename "$(dirname "$tcl_src")") and $(basename "$(dirname "$tk_src")") for Windows (log in $work)"
  (cd "$work/tcl-build" && "$tcl_src/configure" --host=x86_64-w64-mingw32 --enable-64bit \
    --prefix="$tcltk.new" && make -j "$jobs" && make install) >"$work/tcl.log" 2>&1 ||
    { tail -20 "$work/tcl.log"; exit 1; }
  (cd "$work/tk-build" && "$tk_src/configure" --host=x86_64-w64-mingw32 --enable-64bit \
    --prefix="$tcltk.new" --with-tcl="$work/tcl-build" && make -j "$jobs" && make install) \
    >"$work/tk.log" 2>&1 || { tail -20 "$work/tk.log"; exit 1; }
  rm -rf "$tcltk"
  mv "$tcltk.new" "$tcltk"
  rm -rf "$work"
}
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ ! -x "$tcltk/bin/tclsh86.exe" ] || [ ! -e "$tcltk/lib/libtkstub86.a" ]; then
  build_tcltk
  phase "Windows Tcl/Tk 8.6 built into $tcltk"
else
  phase "Windows Tcl/Tk 8.6 from the cache $tcltk"
fi
flock -u 9

# --- The DLL, and the Linux library whose gallery the DLL's must match.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DVEK_WINDOWS_TCLTK="$tcltk" -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON -DVEK_BUILD_BENCH=OFF \
  -DVEK_REFERENCE_GALLERY="$build/gallery-linux" >/dev/null
cmake --build "$build" -j "$jobs"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON >/dev/null
cmake --build build -j "$jobs" --target VEKPhoto >/dev/null
rm -rf "$build/gallery-linux"
VEKPHOTO_LIB=$root/build/libVEKPhoto.so tests/with-display.sh \
  "$(sed -n 's/^TCL_TCLSH:FILEPATH=//p' build/CMakeCache.txt)" scripts/gallery.tcl \
  "$build/gallery-linux" >/dev/null
phase "built $build/VEKPhoto.dll and the Linux gallery"

# --- The zip: one package folder with the index, the DLL and the manual.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package=$(sed -n 's/^VEK_PACKAGE_DIR:STRING=//p' "$build/CMakeCache.txt")
zip_name=vekphoto-$version-windows-x86_64.zip
stage=$build/stage
# A failed run must not leave an older zip behind as if it were this one's.
rm -rf "$stage" "$build/$zip_name" "dist/$zip_name"
cmake --install "$build" --prefix "$stage/install" >/dev/null
mkdir -p "$stage/zip"
cp -r "$stage/install/$package" "$stage/zip/"
folder=$stage/zip/$(basename "$package")
# The manual as plain text, lines ending in CR LF for every Windows editor.
GROFF_NO_SGR=1 groff -man -Tutf8 -P -bcou doc/VEKPhoto.n | sed 's/$/\r/' >"$folder/VEKPhoto.txt"
(cd "$stage/zip" && cmake -E tar cf "$build/$zip_name" --format=zip "$(basename "$package")")

# --- Under Wine, in a fresh prefix of the build folder's own: the zip's
# package in a copy of the Windows Tcl (as a user unzips it into Tcl's lib
# folder), then the test suite.
export WINEPREFIX=$build/wineprefix
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
server=$(tests/wine/wine-run.sh --server)
stop_wine() { "$server" -k 2>/dev/null || true; }
trap stop_wine EXIT
# One server for every test; it ends when the run does.
mkdir -p "$WINEPREFIX"
"$server" -p
echo exit >"$stage/exit.tcl"
tests/wine/wine-run.sh "$tcltk/bin/tclsh86.exe" "$stage/exit.tcl" 2>/dev/null
phase "fresh Wine prefix $WINEPREFIX"

check=$stage/tcl
cp -r "$tcltk" "$check"
(cd "$check/lib" && cmake -E tar xf "$build/$zip_name")
cat >"$stage/package.tcl" <<'EOF'
package require Tk
wm withdraw .
puts [package require VEKPhoto]
image create photo p
p put {{#ff0000 #102030} {#c0c0c0 #fefefe}}
::VEK::imgcolorreduce p 1
::VEK::imgtransform p -scale 200 -rotate 90
puts "[image width p] [image height p] [p get 0 0] [p get 3 3]"
puts [file tail [lindex [package ifneeded VEKPhoto [package provide VEKPhoto]] end]]
exit
EOF
expected="$version
4 4 255 255 255 0 0 0
$(basename "$package")"
got=$(env -u TCLLIBPATH tests/wine/wine-run.sh "$check/bin/tclsh86.exe" "$stage/package.tcl" \
  2>/dev/null | tr -d '\r')
if [ "$got" != "$expected" ]; then
  echo "windows: the zip's package did not load as it should:" >&2
  echo "$got" >&2
  exit 1
fi
phase "the zip's package loads in a Windows Tcl/Tk"

ctest --test-dir "$build" --output-on-failure -j "$jobs"
phase "the test suite passed under Wine"

mkdir -p dist
cp "$build/$zip_name" dist/
echo "windows: dist/$zip_name written in $((SECONDS - started)) s"

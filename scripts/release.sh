#!/bin/bash
# Writes the release of the committed tree into dist/ (VERSION gives its
# number, V below):
#   vekphoto-V.tar.gz                  the source archive (git archive of HEAD)
#   vekphoto-V-linux-x86_64.tar.gz     a prefix: the package folder with the
#                                      Tcl 8.6 and 9.0 builds and the one
#                                      pkgIndex.tcl, the tool, the manual
#   vekphoto-V-windows-x86_64.zip      the Windows package (scripts/windows.sh)
#   vekphoto-V-*.whl                   the Python package (scripts/wheel.sh,
#                                      where the tree has it)
#   vekphoto_V-1_amd64.deb             the Debian package
#   SHA256SUMS
# The Linux builds are build/ and build-tcl9/ as scripts/test.sh makes them:
# reused as they are (brought up to date), configured here where missing.
# Installs what is missing (as root) or says what to install.
# VEK_WINDOWS_ZIP=FILE takes a zip that scripts/windows.sh has just made
# instead of running it again; VEK_NO_WINDOWS=1 leaves the zip out.
# Usage: scripts/release.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/deps.sh
vek_need_packages $VEK_BUILD_PACKAGES $VEK_RELEASE_PACKAGES

jobs=${VEK_JOBS:-$(nproc)}
say() { echo "release: $*" >&2; }

if [ ! -d .git ] && [ ! -f .git ]; then
  say "needs the git clone: the source archive is made from its committed tree"
  exit 1
fi
version=$(git show HEAD:VERSION)
if [ "$(cat VERSION)" != "$version" ]; then
  say "VERSION says $(cat VERSION), the committed one $version: commit it first"
  exit 1
fi
if ! grep -q "^## \[$version\]" CHANGELOG.md; then
  say "note: CHANGELOG.md has no part for $version yet"
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  say "note: uncommitted changes are left out of the source archive but built into the binaries"
fi

dist=$root/dist
stage=$root/build/release-stage
rm -rf "$stage"
mkdir -p "$stage" "$dist"
windows_zip=vekphoto-$version-windows-x86_64.zip
if [ -n "${VEK_WINDOWS_ZIP:-}" ]; then
  cp "$VEK_WINDOWS_ZIP" "$stage/$windows_zip"
fi
# Nothing of an earlier run of this version stays behind as if it were new.
rm -f "$dist/vekphoto-$version".tar.gz "$dist/vekphoto-$version"-linux-x86_64.tar.gz \
  "$dist/$windows_zip" "$dist/vekphoto-$version"-*.whl "$dist/vekphoto_$version"-*.deb \
  "$dist/SHA256SUMS"
# Every archive gets the time of the commit, so that a second run of the
# same commit gives the same bytes.
epoch=$(git log -1 --format=%ct HEAD)
pack_tar() { # ARCHIVE FOLDER DIR: FOLDER under DIR, as root, sorted, times of the commit
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    -C "$3" -cf - "$2" | gzip -9n >"$1"
}

# --- The source archive.
git archive --format=tar --prefix="vekphoto-$version/" HEAD | gzip -9n \
  >"$dist/vekphoto-$version.tar.gz"
say "dist/vekphoto-$version.tar.gz"

# --- The two Linux builds: optimised, without the checkers.
use_build() { # DIR CMAKE-OPTIONS...
  local dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON "$@" >/dev/null
  fi
  if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$dir/CMakeCache.txt" ||
    grep -qx 'VEK_SANITIZE:BOOL=ON' "$dir/CMakeCache.txt"; then
    say "$dir is not an optimised build without checkers: remove it or configure it as scripts/test.sh does"
    exit 1
  fi
  cmake --build "$dir" -j "$jobs" --target VEKPhoto >/dev/null
}
use_build build
if [ -f build-tcl9/CMakeCache.txt ]; then
  use_build build-tcl9
else
  use_build build-tcl9 -DVEK_TCLTK_PREFIX="$(VEK_JOBS=$jobs bash scripts/tcl9.sh)"
fi
package=$(sed -n 's/^VEK_PACKAGE_DIR:STRING=//p' build/CMakeCache.txt)
package_name=$(basename "$package")
libraries="libVEKPhoto.so libtcl9VEKPhoto.so"

# --- The Linux binary archive: a prefix, which unpacks anywhere (the tool
# finds the package beside it) or over /usr/local.
linux=vekphoto-$version-linux-x86_64
tree=$stage/$linux
cmake --install build --prefix "$tree" >/dev/null
cp "$tree/$package/pkgIndex.tcl" "$stage/pkgIndex-8.tcl"
cmake --install build-tcl9 --prefix "$tree" >/dev/null
if ! cmp -s "$stage/pkgIndex-8.tcl" "$tree/$package/pkgIndex.tcl"; then
  say "build/ and build-tcl9/ write different package indexes: both must be of this tree"
  exit 1
fi
for library in $libraries; do
  [ -f "$tree/$package/$library" ] || { say "no $library in the package folder"; exit 1; }
done
# The tool that picks its tclsh where it runs, not the one of the build
# installed last.
install -m 0755 build/release/vekphoto "$tree/bin/vekphoto"
cp LICENSE CHANGELOG.md "$tree/"
cat >"$tree/README.txt" <<EOF
VEKPhoto $version for Linux x86-64: Tk photo image operations for Tcl/Tk 8.6
and 9.0. BSD-style licence: see LICENSE.

$package/
    the package: libVEKPhoto.so for Tcl 8.6, libtcl9VEKPhoto.so for Tcl 9.0,
    one pkgIndex.tcl that loads the one for the running Tcl
bin/vekphoto
    the command-line tool (vekphoto --help)
share/man/
    the manual pages VEKPhoto(n) and vekphoto(1)

Use it where it is unpacked:
    TCLLIBPATH=\$PWD/lib/tcltk tclsh8.6      then: package require VEKPhoto
    bin/vekphoto -scale 50 in.png out.png
or unpack it over a prefix that Tcl searches, for Debian's tclsh8.6:
    sudo tar -xzf $linux.tar.gz -C /usr/local --strip-components=1
A Tcl 9 built from source searches only its own prefix: add
<prefix>/lib/tcltk to its auto_path or TCLLIBPATH.
EOF
pack_tar "$dist/$linux.tar.gz" "$linux" "$stage"
say "dist/$linux.tar.gz"

# --- The Debian package, by Debian's Tcl policy: the package folder where
# Debian's tclsh finds it, the Tcl manual page in section 3tcl.
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg --print-architecture)
deb=$stage/deb
debian_package=usr/lib/tcltk/$triplet/$package_name
maintainer="The VEKPhoto authors <vekphoto@example.org>"
install -d -m 0755 "$deb/DEBIAN" "$deb/$debian_package" "$deb/usr/bin" \
  "$deb/usr/share/man/man1" "$deb/usr/share/man/man3" "$deb/usr/share/doc/vekphoto"
for library in $libraries; do
  install -m 0644 "$tree/$package/$library" "$deb/$debian_package/"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note \
    "$deb/$debian_package/$library"
done
install -m 0644 "$tree/$package/pkgIndex.tcl" "$deb/$debian_package/"
install -m 0755 build/release/vekphoto "$deb/usr/bin/vekphoto"
gzip -9n <"$tree/share/man/man1/vekphoto.1" >"$deb/usr/share/man/man1/vekphoto.1.gz"
sed '0,/^\.TH VEKPhoto n /s//.TH VEKPhoto 3tcl /' "$tree/share/man/mann/VEKPhoto.n" |
  gzip -9n >"$deb/usr/share/man/man3/VEKPhoto.3tcl.gz"
# The tool's own Tcl files where it looks for them (<prefix>/share/vekphoto).
for file in "$tree"/share/vekphoto/*; do
  install -D -m 0644 "$file" "$deb/usr/share/vekphoto/$(basename "$file")"
done
# Whatever else the install holds has no place in the package yet: say so
# rather than leave it out unseen.
known="bin/vekphoto $package/LICENSE $package/pkgIndex.tcl $package/libVEKPhoto.so
  $package/libtcl9VEKPhoto.so share/man/man1/vekphoto.1 share/man/mann/VEKPhoto.n"
unplaced=$(cd "$tree" && find bin lib share -type f | grep -v '^share/vekphoto/' |
  grep -vxF "$(printf '%s\n' $known)" || true)
if [ -n "$unplaced" ]; then
  say "the install holds files that the Debian package has no place for:" $unplaced
  exit 1
fi
gzip -9n <CHANGELOG.md >"$deb/usr/share/doc/vekphoto/changelog.gz"
cat >"$stage/changelog.Debian" <<EOF
vekphoto ($version-1) unstable; urgency=medium

  * Release $version; upstream's changes in /usr/share/doc/vekphoto/changelog.gz.

 -- $maintainer  $(date -u -R -d "@$epoch")
EOF
gzip -9n <"$stage/changelog.Debian" >"$deb/usr/share/doc/vekphoto/changelog.Debian.gz"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: VEKPhoto"
  echo
  echo "Files: *"
  echo "Copyright: 2026 the VEKPhoto authors"
  echo "License: TCL"
  echo
  echo "License: TCL"
  # The licence text, blank lines as " ." as the format asks.
  sed -n '/^This software is copyrighted/,$p' LICENSE | sed 's/^$/./; s/^/ /'
} >"$deb/usr/share/doc/vekphoto/copyright"
chmod 0644 "$deb/usr/share/doc/vekphoto/"*
# The C and C++ runtime the libraries need, as dpkg-shlibdeps finds them;
# Tcl and Tk come in through their stubs, so the package names them itself.
mkdir -p "$stage/shlibs/debian"
printf 'Source: vekphoto\n\nPackage: vekphoto\nArchitecture: any\n' >"$stage/shlibs/debian/control"
shlibs=$(cd "$stage/shlibs" && dpkg-shlibdeps -O $(for library in $libraries; do
  printf -- '-e%s ' "$deb/$debian_package/$library"; done) 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { say "dpkg-shlibdeps found no dependencies"; exit 1; }
cat >"$deb/DEBIAN/control" <<EOF
Package: vekphoto
Version: $version-1
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$deb" | cut -f1)
Depends: $shlibs, libtcl8.6 (>= 8.6.0) | libtcl9.0, libtk8.6 (>= 8.6.0) | libtk9.0, tcl8.6 | tcl9.0
Recommends: libtk-img
Section: interpreters
Priority: optional
Description: Tk photo image operations for Tcl/Tk 8.6 and 9.0
 VEKPhoto is a Tcl/Tk extension that reworks Tk photo images in place:
 resizing (nearest-neighbour or bilinear), quarter turns, gray, black and
 white by error diffusion, 3x3 filters, a transforming copy, an alpha copy
 and palettes of 2, 16 or 256 colours. Load it with
 "package require VEKPhoto". The package also has the command-line tool
 vekphoto; its JPEG and other formats beyond PNG, GIF and PPM need the Img
 extension (libtk-img).
EOF
(cd "$deb" && find usr -type f -printf '%P\n' | LC_ALL=C sort |
  sed 's|^|usr/|' | xargs md5sum >DEBIAN/md5sums)
chmod 0644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"
find "$deb" -type d -exec chmod 0755 {} +
find "$deb" -exec touch -h -d "@$epoch" {} +
deb_file=vekphoto_${version}-1_$arch.deb
SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$deb" "$dist/$deb_file" >/dev/null
say "dist/$deb_file"

# --- The Windows zip, from scripts/windows.sh.
if [ -f "$stage/$windows_zip" ]; then
  cp "$stage/$windows_zip" "$dist/"
  say "dist/$windows_zip (from $VEK_WINDOWS_ZIP)"
elif [ "${VEK_NO_WINDOWS:-0}" = 1 ]; then
  say "note: VEK_NO_WINDOWS=1: no Windows zip"
else
  vek_want_packages $VEK_WINE_PACKAGES
  if [ -z "$(vek_missing_packages $VEK_WINE_PACKAGES)" ]; then
    # With the Windows builds of an earlier run, only the zip (and its load
    # check); without them the whole build with its suites under Wine.
    if [ -f build-windows/CMakeCache.txt ] && grep -q -- '--zip ?DIR?' scripts/windows.sh; then
      bash scripts/windows.sh --zip "$dist"
    else
      bash scripts/windows.sh
    fi
  else
    say "note: without$(vek_missing_packages $VEK_WINE_PACKAGES) there is no Windows zip"
  fi
fi

# --- The Python wheel.
if [ -f scripts/wheel.sh ]; then
  bash scripts/wheel.sh "$dist" >/dev/null
else
  say "note: this tree has no scripts/wheel.sh: no Python wheel"
fi

(cd "$dist" && sha256sum $(ls vekphoto-"$version".tar.gz vekphoto-"$version"-* \
  vekphoto_"$version"-* 2>/dev/null) >SHA256SUMS)
say "dist/SHA256SUMS:"
sed 's/^/  /' "$dist/SHA256SUMS" >&2

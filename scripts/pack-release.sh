#!/bin/bash
# Packs the builds that scripts/test.sh has just tested into the files of a
# release, written into OUTDIR (made anew; L below is the release's label,
# scripts/release-label.sh):
#   vekphoto-L.tar.gz                  the source archive (git archive of HEAD)
#   vekphoto-L-linux-x86_64.tar.gz     a prefix: the package folder with the
#                                      Tcl 8.6 and 9.0 builds and the one
#                                      pkgIndex.tcl, the tool, the manual
#   vekphoto-L-windows-x86_64.zip      the Windows package: ZIP, as
#                                      scripts/windows.sh wrote it
#   vekphoto-L-*.whl                   the Python package: WHEEL, as
#                                      scripts/wheel.sh wrote it
#   vekphoto_L-1_amd64.deb             the Debian package
#   SHA256SUMS
# It builds nothing: the Linux files come from build/ and build-tcl9/ as
# they are, which must be complete optimised builds; anything missing fails
# the run. Not a command of its own: scripts/release.sh makes a release,
# and scripts/test.sh calls this once its suites passed, then checks the
# result (scripts/check-release.sh) before it becomes dist/.
# Usage: scripts/pack-release.sh OUTDIR ZIP WHEEL
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: scripts/pack-release.sh OUTDIR ZIP WHEEL" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$1 tested_zip=$2 tested_wheel=$3
cd "$root"
. scripts/deps.sh
. scripts/release-label.sh
vek_need_packages $VEK_BUILD_PACKAGES $VEK_RELEASE_PACKAGES

say() { echo "release: $*" >&2; }

if [ ! -d .git ] && [ ! -f .git ]; then
  say "needs the git clone: the source archive is made from its committed tree"
  exit 1
fi
version=$(head -n 1 VERSION)
if [ "$(git show HEAD:VERSION)" != "$version" ]; then
  say "VERSION says $version, the committed one $(git show HEAD:VERSION): commit it first"
  exit 1
fi
label=$(vek_release_label)
for file in "$tested_zip" "$tested_wheel"; do
  [ -f "$file" ] || { say "no $file"; exit 1; }
done

rm -rf "$dist"
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
stage=$root/build/release-stage
rm -rf "$stage"
mkdir -p "$stage"
windows_zip=vekphoto-$label-windows-x86_64.zip
# Every archive gets the time of the commit, so that a second run of the
# same commit gives the same bytes.
epoch=$(git log -1 --format=%ct HEAD)
pack_tar() { # ARCHIVE FOLDER DIR: FOLDER under DIR, as root, sorted, times of the commit
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    -C "$3" -cf - "$2" | gzip -9n >"$1"
}

# --- The source archive.
# Fixed modes (0644, 0755 for folders and executables), whatever the
# builder's umask.
git -c tar.umask=0022 archive --format=tar --prefix="vekphoto-$label/" HEAD | gzip -9n \
  >"$dist/vekphoto-$label.tar.gz"
say "vekphoto-$label.tar.gz"

# --- The two Linux builds, optimised, without the checkers, and complete.
for dir in build build-tcl9; do
  if [ ! -f "$dir/CMakeCache.txt" ] || ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$dir/CMakeCache.txt" ||
    grep -qx 'VEK_SANITIZE:BOOL=ON' "$dir/CMakeCache.txt"; then
    say "$dir is not an optimised build without checkers, as scripts/test.sh makes it"
    exit 1
  fi
  if [ "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")" != "$version" ]; then
    say "$dir is not a build of version $version"
    exit 1
  fi
done
package=$(sed -n 's/^VEK_PACKAGE_DIR:STRING=//p' build/CMakeCache.txt)
package_name=$(basename "$package")
# The library for each Tcl, and beside each the tool's averaging helper.
libraries="libVEKPhoto.so libtcl9VEKPhoto.so libVEKPhotoTool.so libtcl9VEKPhotoTool.so"

# --- The Linux binary archive: a prefix, which unpacks anywhere (the tool
# finds the package beside it) or over /usr/local.
linux=vekphoto-$label-linux-x86_64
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
VEKPhoto $label for Linux x86-64: Tk photo image operations for Tcl/Tk 8.6
and 9.0. BSD-style licence: see LICENSE.

$package/
    the package: libVEKPhoto.so for Tcl 8.6, libtcl9VEKPhoto.so for Tcl 9.0,
    one pkgIndex.tcl that loads the one for the running Tcl, and the
    tool's averaging helper for each (libVEKPhotoTool.so, libtcl9VEKPhotoTool.so)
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
say "$linux.tar.gz"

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
  $package/libtcl9VEKPhoto.so $package/libVEKPhotoTool.so $package/libtcl9VEKPhotoTool.so
  share/man/man1/vekphoto.1 share/man/mann/VEKPhoto.n"
unplaced=$(cd "$tree" && find bin lib share -type f | grep -v '^share/vekphoto/' |
  grep -vxF "$(printf '%s\n' $known)" || true)
if [ -n "$unplaced" ]; then
  say "the install holds files that the Debian package has no place for:" $unplaced
  exit 1
fi
gzip -9n <CHANGELOG.md >"$deb/usr/share/doc/vekphoto/changelog.gz"
cat >"$stage/changelog.Debian" <<EOF
vekphoto ($label-1) unstable; urgency=medium

  * Release $label; upstream's changes in /usr/share/doc/vekphoto/changelog.gz.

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
Version: $label-1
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
deb_file=vekphoto_${label}-1_$arch.deb
SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$deb" "$dist/$deb_file" >/dev/null
say "$deb_file"

# --- The Windows zip and the wheel, as the run made and tested them.
cp "$tested_zip" "$dist/$windows_zip"
say "$windows_zip"
cp "$tested_wheel" "$dist/"
say "$(basename "$tested_wheel")"

(cd "$dist" && sha256sum vekphoto-"$label".tar.gz vekphoto-"$label"-* vekphoto_"$label"-* >SHA256SUMS)
say "SHA256SUMS:"
sed 's/^/  /' "$dist/SHA256SUMS" >&2

#!/bin/bash
# Packs the builds that scripts/test.sh has just tested into the files of a
# release, written into OUTDIR (made anew; L below is the release's label,
# scripts/release-label.sh):
#   vekphoto-L.tar.gz                  the source archive (git archive of HEAD)
#   vekphoto-L-linux-x86_64.tar.gz     a prefix: the package folder with the
#                                      Tcl 8.6 and 9.0 builds and the one
#                                      pkgIndex.tcl, the tool, the manual,
#                                      the documents in share/doc/vekphoto/
#   vekphoto-L-windows-x86_64.zip      the Windows package: ZIP, as
#                                      scripts/windows.sh wrote it
#   vekphoto-L-*.whl                   the Python package: WHEEL, as
#                                      scripts/wheel.sh wrote it
#   sdist/vekphoto-L.tar.gz            its source distribution, which
#                                      scripts/wheel.sh wrote beside WHEEL
#                                      (a folder of its own: Python's name
#                                      for it is the source archive's)
#   tk-vekphoto_L-1_amd64.deb          the Debian package of the library
#   vekphoto_L-1_amd64.deb             the Debian package of the tool
#   SHA256SUMS
# and where scripts/test.sh built and tested arm64 (VEK_PACK_ARM64=1):
#   vekphoto-L-linux-aarch64.tar.gz, the aarch64 wheel (scripts/arm64-pack.sh)
#   tk-vekphoto_L-1_arm64.deb, vekphoto_L-1_arm64.deb   the same packages
#                                      of build-arm64/ and build-arm64-tcl9/
# It builds nothing: the Linux files come from build/ and build-tcl9/ (and
# build-arm64/ and build-arm64-tcl9/) as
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
. scripts/buildflags.sh
. scripts/release-label.sh
. scripts/layout.sh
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
tested_sdist=$(dirname "$tested_wheel")/sdist/vekphoto-$label.tar.gz
for file in "$tested_zip" "$tested_wheel" "$tested_sdist"; do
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

# --- The Linux builds, optimised, without the checkers, and complete.
arm64_builds=""
[ "${VEK_PACK_ARM64:-0}" != 1 ] || arm64_builds="build-arm64 build-arm64-tcl9"
for dir in build build-tcl9 $arm64_builds; do
  if [ ! -f "$dir/CMakeCache.txt" ] || ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$dir/CMakeCache.txt" ||
    grep -qx 'VEK_SANITIZE:BOOL=ON' "$dir/CMakeCache.txt"; then
    say "$dir is not an optimised build without checkers, as scripts/test.sh makes it"
    exit 1
  fi
  # The arm64 builds get Debian's arm64 flags from scripts/arm64.sh.
  if [ "${dir#build-arm64}" = "$dir" ] && ! vek_has_hardening "$dir"; then
    say "$dir was not configured with Debian's hardening flags (scripts/buildflags.sh), as scripts/test.sh configures it"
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
libraries="$vek_library_tcl8 $vek_library_tcl9 $vek_helper_tcl8 $vek_helper_tcl9"

# Installs the Tcl 8.6 build $2 and the Tcl 9.0 build $3 into the prefix $1.
install_tree() {
  cmake --install "$2" --prefix "$1" >/dev/null
  cp "$1/$package/pkgIndex.tcl" "$stage/pkgIndex-8.tcl"
  cmake --install "$3" --prefix "$1" >/dev/null
  if ! cmp -s "$stage/pkgIndex-8.tcl" "$1/$package/pkgIndex.tcl"; then
    say "$2/ and $3/ write different package indexes: both must be of this tree"
    exit 1
  fi
  for library in $libraries; do
    [ -f "$1/$package/$library" ] || { say "no $library in the package folder of $2/ and $3/"; exit 1; }
  done
  # The tool that picks its tclsh where it runs, not the one of the build
  # installed last.
  install -m 0755 "$2/release/vekphoto" "$1/bin/vekphoto"
  install -m 0755 "$2/release/vekphoto-view" "$1/bin/vekphoto-view"
}

# --- The Linux binary archive: a prefix, which unpacks anywhere (the tool
# finds the package beside it) or over /usr/local.
linux=vekphoto-$label-linux-x86_64
tree=$stage/$linux
install_tree "$tree" build build-tcl9
# Stripped as dh_strip strips shared objects: no debug information, no
# symbols beyond the dynamic ones.
for library in $libraries; do
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$tree/$package/$library"
done
# Nothing but bin/, lib/ and share/ at the top, so that it unpacks over a
# prefix: the documents go where a prefix keeps them.
docs=$tree/share/doc/vekphoto
install -d -m 0755 "$docs"
install -m 0644 LICENSE CHANGELOG.md "$docs/"
cat >"$docs/README.txt" <<EOF
VEKPhoto $label for Linux x86-64: Tk photo image operations for Tcl/Tk 8.6
and 9.0. BSD-style licence: see LICENSE beside this file.

The archive is a prefix, with nothing at its top but bin/, lib/ and share/:
$package/
    the package: $vek_library_tcl8 for Tcl 8.6, $vek_library_tcl9 for Tcl 9.0,
    one pkgIndex.tcl that loads the one for the running Tcl, and the
    tool's averaging helper for each ($vek_helper_tcl8, $vek_helper_tcl9);
    the libraries are stripped
bin/vekphoto
    the command-line tool (vekphoto --help)
bin/vekphoto-view
    the viewer (vekphoto-view IMAGE)
share/vekphoto/
    the Tcl of the tool and the viewer
share/applications/, share/icons/
    the viewer's desktop entry and icon
share/man/
    the manual pages VEKPhoto(n), vekphoto(1) and vekphoto-view(1)
share/doc/vekphoto/
    this file, LICENSE and CHANGELOG.md

Use it where it is unpacked:
    tar -xzf $linux.tar.gz && cd $linux
    TCLLIBPATH=\$PWD/lib/tcltk tclsh8.6      then: package require VEKPhoto
    bin/vekphoto -scale 50 in.png out.png
or unpack it over a prefix that Tcl searches, for Debian's tclsh8.6:
    sudo tar -xzf $linux.tar.gz -C /usr/local --strip-components=1
which adds bin/vekphoto, bin/vekphoto-view, lib/tcltk/$package_name/,
share/vekphoto/, the desktop entry and icon, the three manual pages and
share/doc/vekphoto/ there and nothing else.
A Tcl 9 built from source searches only its own prefix: add
<prefix>/lib/tcltk to its auto_path or TCLLIBPATH.
The tool reads and writes JPEG, TIFF, BMP and other formats beyond PNG,
GIF and PPM with the Img extension (Debian: libtk-img).
EOF
pack_tar "$dist/$linux.tar.gz" "$linux" "$stage"
say "$linux.tar.gz"

# --- The Debian packages, by Debian's Tcl policy: tk-vekphoto, the
# library (the package folder where Debian's tclsh finds it, the Tcl manual
# page in section 3tcl), which any program with Tk can use and which
# installs beside itself for other architectures (Multi-Arch: same), and
# vekphoto, the tool, its helpers and its Tcl, which needs a tclsh, Img and
# a display. The binaries are stripped as dh_strip strips them; their
# debug information is dropped, not kept in a -dbgsym package: a crash is
# found again in a build of the same commit, which test.sh makes with the
# same flags (scripts/buildflags.sh).
# The maintainer and the home page: settings of the release, with
# placeholders of a reserved domain as defaults until the project has
# real ones. Set both for a package that is to leave the house.
maintainer=${VEK_MAINTAINER:-The VEKPhoto authors <vekphoto@example.org>}
homepage=${VEK_HOMEPAGE:-https://example.org/vekphoto}
cat >"$stage/changelog.Debian" <<EOF
vekphoto ($label-1) unstable; urgency=medium

  * Release $label.
    Upstream's changes are in changelog.gz beside this file.

 -- $maintainer  $(date -u -R -d "@$epoch")
EOF
# Stages the files of the install FILE... ($tree) for the Debian package
# NAME into $stage/deb-NAME: where Debian's policy puts them, stripped, with the
# documents every package carries.
stage_deb() {
  local name=$1 file target docs
  shift
  deb=$stage/deb-$name
  docs=$deb/usr/share/doc/$name
  rm -rf "$deb"
  install -d -m 0755 "$deb/DEBIAN" "$docs"
  for file in "$@"; do
    [ -f "$tree/$file" ] || { say "no $file in the install"; exit 1; }
    case $file in
      "$package"/*) target=$debian_package/${file#"$package"/} ;;
      share/man/mann/VEKPhoto.n) target=usr/share/man/man3/VEKPhoto.3tcl.gz ;;
      share/man/*) target=usr/$file.gz ;;
      *) target=usr/$file ;;
    esac
    install -d -m 0755 "$deb/$(dirname "$target")"
    case $file in
      share/man/mann/VEKPhoto.n)
        sed '0,/^\.TH VEKPhoto n /s//.TH VEKPhoto 3tcl /' "$tree/$file" | gzip -9n >"$deb/$target"
        ;;
      share/man/*) gzip -9n <"$tree/$file" >"$deb/$target" ;;
      bin/*) install -m 0755 "$tree/$file" "$deb/$target" ;;
      *.so)
        install -m 0644 "$tree/$file" "$deb/$target"
        "$strip" --strip-unneeded --remove-section=.comment --remove-section=.note "$deb/$target"
        ;;
      *) install -m 0644 "$tree/$file" "$deb/$target" ;;
    esac
  done
  gzip -9n <CHANGELOG.md >"$docs/changelog.gz"
  gzip -9n <"$stage/changelog.Debian" >"$docs/changelog.Debian.gz"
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
  } >"$docs/copyright"
  chmod 0644 "$docs/"*
}
# The C and C++ runtime that the shared objects of package NAME need, as
# dpkg-shlibdeps finds them; Tcl and Tk come in through their stubs, so the
# packages name them themselves.
runtime_depends() {
  local name=$1 depends
  rm -rf "$stage/shlibs"
  mkdir -p "$stage/shlibs/debian"
  printf 'Source: vekphoto\n\nPackage: %s\nArchitecture: any\n' "$name" >"$stage/shlibs/debian/control"
  depends=$(cd "$stage/shlibs" && DEB_HOST_ARCH=$arch dpkg-shlibdeps ${shlibdeps_options[@]+"${shlibdeps_options[@]}"} \
    -O $(find "$stage/deb-$name" -name '*.so' -printf '-e%p ') 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  [ -n "$depends" ] || { say "dpkg-shlibdeps found no dependencies for $name"; exit 1; }
  echo "$depends"
}
# Writes the control file (the fields on standard input after the
# package's own) and md5sums of the staged package NAME, and builds it.
build_deb() {
  local name=$1 deb=$stage/deb-$1
  {
    echo "Package: $name"
    echo "Source: vekphoto"
    echo "Version: $label-1"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$deb" | cut -f1)"
    cat
    echo "Homepage: $homepage"
  } >"$deb/DEBIAN/control"
  (cd "$deb" && find usr -type f -printf '%P\n' | LC_ALL=C sort |
    sed 's|^|usr/|' | xargs md5sum >DEBIAN/md5sums)
  chmod 0644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"
  find "$deb" -type d -exec chmod 0755 {} +
  find "$deb" -exec touch -h -d "@$epoch" {} +
  SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$deb" \
    "$dist/${name}_$label-1_$arch.deb" >/dev/null
  say "${name}_$label-1_$arch.deb"
}

# Packs both packages for the Debian architecture $1 from the install $2.
debs() {
  local arch=$1 tree=$2 triplet debian_package strip=strip shlibdeps_options=() sysroot admin
  triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  debian_package=usr/lib/tcltk/$triplet/$package_name
  if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    # Another architecture's: its binutils, and its libraries as the
    # build's sysroot has them, with the dpkg database that says which
    # package holds each (scripts/arm64-sysroot.sh). The system's own dpkg
    # database is not read.
    strip=$triplet-strip
    sysroot=$(sed -n 's/^VEK_ARM64_SYSROOT:PATH=//p' build-arm64/CMakeCache.txt)
    admin=$(bash scripts/arm64-sysroot.sh --dpkg)
    case $(basename "$admin") in
      "dpkg-$(basename "$sysroot")"-*) ;;
      *) say "build-arm64/ was built against $sysroot, not the sysroot of today's packages: run scripts/arm64.sh"; exit 1 ;;
    esac
    shlibdeps_options=(--admindir="$admin" -l"$sysroot/usr/lib/$triplet" -l"$sysroot/lib/$triplet")
  fi
  # The files each package takes from the install; each is checked to be
  # there, and anything else the install holds stops the release.
  local library_files="$package/$vek_library_tcl8 $package/$vek_library_tcl9 $package/pkgIndex.tcl
    share/man/mann/VEKPhoto.n" tool_files
  tool_files="bin/vekphoto $package/$vek_helper_tcl8 $package/$vek_helper_tcl9
    share/man/man1/vekphoto.1 $(cd "$tree" && find share/vekphoto -type f | LC_ALL=C sort)
    bin/vekphoto-view share/man/man1/vekphoto-view.1 share/applications/vekphoto-view.desktop
    share/icons/hicolor/scalable/apps/vekphoto-view.svg"
  # LICENSE: in copyright, in Debian's form; share/doc/vekphoto/ is the
  # archive's.
  local unplaced
  unplaced=$(cd "$tree" && find bin lib share -type f -not -path 'share/doc/vekphoto/*' |
    grep -vxF "$(printf '%s\n' $library_files $tool_files "$package/LICENSE")" || true)
  if [ -n "$unplaced" ]; then
    say "the install in $tree holds files that the Debian packages have no place for:" $unplaced
    exit 1
  fi
  stage_deb tk-vekphoto $library_files
  build_deb tk-vekphoto <<EOF
Multi-Arch: same
Depends: $(runtime_depends tk-vekphoto), libtcl8.6 (>= 8.6.0) | libtcl9.0, libtk8.6 (>= 8.6.0) | libtk9.0
Suggests: vekphoto
Section: interpreters
Priority: optional
Description: Tk photo image operations for Tcl/Tk 8.6 and 9.0
 VEKPhoto is a Tcl/Tk extension that reworks Tk photo images in place:
 resizing (nearest-neighbour or bilinear), quarter turns, gray, black and
 white by error diffusion, 3x3 filters, a transforming copy, an alpha copy
 and palettes of 2, 16 or 256 colours. Load it with
 "package require VEKPhoto" in any Tcl with Tk, tkinter's included.
 .
 The package holds the library for Tcl/Tk 8.6 and the one for Tcl/Tk 9.0.
 Debian 12 (bookworm) has no Tcl/Tk 9.0 and uses only the first: the
 second serves a Tcl/Tk 9.0 built from source, which searches
 /usr/lib/tcltk/$triplet once it is on its auto_path.
EOF
  stage_deb vekphoto $tool_files
  build_deb vekphoto <<EOF
Depends: tk-vekphoto (= $label-1), $(runtime_depends vekphoto), tcl8.6 | tcl9.0, libtk-img
Recommends: xvfb
Section: graphics
Priority: optional
Description: command-line tool to resize, turn and filter images with VEKPhoto
 vekphoto transforms image files with the VEKPhoto library (package
 tk-vekphoto): resizing, fitting into a box with an area average, quarter
 turns, gray, black and white, 3x3 filters and palettes of 2, 16 or 256
 colours, one file or a batch at a time. It reads and writes PNG, GIF and
 PPM with Tk itself, and JPEG, TIFF, BMP and more with the Img extension
 (libtk-img). Tk needs an X display: where there is none, the tool starts
 a virtual one of its own with Xvfb (package xvfb).
 .
 The package also holds the viewer vekphoto-view, which opens a photo
 upright, applies the same operations with before and after side by
 side, shows the equivalent vekphoto command and saves with the camera
 data kept.
EOF
}
debs "$(dpkg --print-architecture)" "$tree"

# --- The Windows zip and the Python package, as the run made and tested them.
cp "$tested_zip" "$dist/$windows_zip"
say "$windows_zip"
cp "$tested_wheel" "$dist/"
say "$(basename "$tested_wheel")"
mkdir "$dist/sdist"
cp "$tested_sdist" "$dist/sdist/"
say "sdist/$(basename "$tested_sdist")"

# The arm64 archive, wheel and Debian packages, where this run's
# scripts/arm64.sh built and tested both builds (scripts/test.sh says so
# with VEK_PACK_ARM64=1).
if [ -n "$arm64_builds" ]; then
  VEK_RELEASE_LABEL=$label bash scripts/arm64-pack.sh "$dist"
  install_tree "$stage/install-arm64" build-arm64 build-arm64-tcl9
  debs arm64 "$stage/install-arm64"
fi

(cd "$dist" && sha256sum vekphoto-"$label".tar.gz vekphoto-"$label"-* tk-vekphoto_"$label"-* \
  vekphoto_"$label"-* sdist/vekphoto-"$label".tar.gz >SHA256SUMS)
say "SHA256SUMS:"
sed 's/^/  /' "$dist/SHA256SUMS" >&2

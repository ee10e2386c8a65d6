#!/bin/bash
# Checks the release in DIST (default dist/), as scripts/test.sh packed it
# (scripts/pack-release.sh): SHA256SUMS; the files named by the release's
# label (scripts/release-label.sh), and CHANGELOG.md's part where it is a
# release; each archive holds what it should; the source archive, unpacked
# on its own (no git there), passes scripts/test.sh --quick; the Linux
# archive and the Debian package (dpkg-deb -x; scripts/deb-chroot.sh
# installs it) load in fresh Tcl 8.6 and 9.0 shells, their tools run;
# lintian finds no error in the package; the Windows zip loads in each
# Windows Tcl under Wine that scripts/windows.sh built; the wheel holds both
# builds, its manylinux tag is the one its libraries earn
# (scripts/manylinux.py), its metadata is complete, and pip takes it; the
# sdist builds a wheel offline whose package passes the Python suite.
# Where the run packed arm64 (scripts/arm64-pack.sh): its archive, wheel and
# Debian packages, checked as the x86-64 ones and under qemu-user: the
# package loads in the arm64 tclsh8.6 and tclsh9.0 and the tool converts
# PNG files, from the archive and installed from the packages into a
# scratch copy of the sysroot. The Tcl shells are those of build/,
# build-tcl9/, build-arm64/ and build-arm64-tcl9/, which nothing here
# rebuilds. Exits 1 after the checks when any failed.
# Usage: scripts/check-release.sh ?DIST?     (VEK_JOBS: parallel jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/deps.sh
. scripts/release-label.sh
. scripts/layout.sh
vek_need_packages $VEK_RELEASE_PACKAGES

# Tk needs a display: one virtual display for the whole check.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" bash "$root/scripts/check-release.sh" "$@"
fi

jobs=${VEK_JOBS:-$(nproc)}
version=$(head -n 1 VERSION)
label=$(vek_release_label)
package=vekphoto$(echo "$version" | cut -d. -f1-2)
dist=$(cd "${1:-$root/dist}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vekphoto-release.XXXXXX")
stop() {
  [ -n "${wine_server:-}" ] && WINEPREFIX=$work/wineprefix "$wine_server" -k 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
failed=0
fail() {
  echo "check-release: FAILED: $*" >&2
  failed=$((failed + 1))
}
pass() { echo "check-release: $*"; }
started=$SECONDS
# Prints the lines of FILE that are not in OTHER and the reverse ("-" and "+").
differ() { { diff "$1" "$2" || true; } | sed -n 's/^< /  missing: /p; s/^> /  extra: /p' >&2; }
tclsh8=$(sed -n 's/^TCL_TCLSH:FILEPATH=//p' build/CMakeCache.txt)
tclsh9=$(sed -n 's/^TCL_TCLSH:FILEPATH=//p' build-tcl9/CMakeCache.txt)

source_archive=vekphoto-$label.tar.gz
linux=vekphoto-$label-linux-x86_64
library_deb=tk-vekphoto_${label}-1_$(dpkg --print-architecture).deb
tool_deb=vekphoto_${label}-1_$(dpkg --print-architecture).deb
zip=vekphoto-$label-windows-x86_64.zip
# The wheel's name holds the glibc its libraries need, checked below.
wheel=$(cd "$dist" && ls vekphoto-"$label"-py3-none-manylinux_2_*_x86_64.whl 2>/dev/null | head -n 1 || true)
wheel=${wheel:-vekphoto-$label-py3-none-manylinux_2_X_x86_64.whl}
sdist=sdist/vekphoto-$label.tar.gz
expected="$source_archive $linux.tar.gz $library_deb $tool_deb $zip $wheel $sdist"
# The arm64 archive, wheel and Debian packages, where the run built and
# tested arm64 (scripts/arm64.sh).
arm64=vekphoto-$label-linux-aarch64.tar.gz
arm64_wheel=$(cd "$dist" && ls vekphoto-"$label"-py3-none-manylinux_2_*_aarch64.whl 2>/dev/null | head -n 1 || true)
arm64_wheel=${arm64_wheel:-vekphoto-$label-py3-none-manylinux_2_X_aarch64.whl}
[ ! -f "$dist/$arm64" ] ||
  expected="$expected $arm64 $arm64_wheel tk-vekphoto_${label}-1_arm64.deb vekphoto_${label}-1_arm64.deb"
# The Debian packages' maintainer and home page, as pack-release.sh sets them.
maintainer=${VEK_MAINTAINER:-The VEKPhoto authors <vekphoto@example.org>}
homepage=${VEK_HOMEPAGE:-https://example.org/vekphoto}

# --- The history: a release has its part, a snapshot says so.
if [ "$label" = "$version" ] && ! grep -q "^## \[$version\]" CHANGELOG.md; then
  fail "CHANGELOG.md has no part for $version (## [$version] - DATE)"
elif [ "$label" != "$version" ]; then
  pass "a snapshot after $version: $label"
fi

# --- SHA256SUMS: every file, and each sum right.
if [ ! -f "$dist/SHA256SUMS" ]; then
  fail "no dist/SHA256SUMS"
else
  sed 's/^[0-9a-f]*  //' "$dist/SHA256SUMS" | sort >"$work/summed"
  printf '%s\n' $expected | sort >"$work/expected"
  if ! cmp -s "$work/expected" "$work/summed"; then
    fail "SHA256SUMS does not name the release's files:"
    differ "$work/expected" "$work/summed"
  elif ! (cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS); then
    fail "SHA256SUMS: a sum does not match"
  else
    pass "SHA256SUMS: $(echo $expected | wc -w) files, sums match"
  fi
fi

# Runs tclsh $1 on the package in the folder $2 (TCLLIBPATH): prints the
# version, a transform's size and the library that was loaded.
load_check() {
  env -u VEKPHOTO_LIB TCLLIBPATH="$2" "$1" <<'EOF' 2>&1
package require Tk
wm withdraw .
puts [package require VEKPhoto]
image create photo p -width 10 -height 4
::VEK::imgtransform p -scale 50 -rotate 90
puts "[image width p]x[image height p]\
    [lindex [lsearch -inline -index 1 [info loaded] Vekphoto] 0]"
exit
EOF
}
# Checks that tclsh 8.6 and 9.0 each load their own build from FOLDER ($1),
# whose package folder is $2; $3 names the archive.
load_both() {
  local tclsh library got
  for tclsh in "$tclsh8" "$tclsh9"; do
    library=$vek_library_tcl8
    case $(echo 'puts [info tclversion]' | "$tclsh") in 9.*) library=$vek_library_tcl9 ;; esac
    got=$(load_check "$tclsh" "$1" || true)
    if [ "$got" != "$(printf '%s\n2x5 %s' "$version" "$2/$library")" ]; then
      fail "$3: package require VEKPhoto in $tclsh:"
      echo "$got" | sed 's/^/  /' >&2
    else
      pass "$3: $(basename "$tclsh") loads $library"
    fi
  done
}
# The .TH version of the manual pages given.
check_pages() {
  local page
  for page in "${@:2}"; do
    if ! zcat -f "$page" | grep -q "^\.TH [^ ]* [^ ]* $version "; then
      fail "$1: $(basename "$page") does not say version $version in its .TH line"
    fi
  done
}
# Whether ARCHIVE reads to its end without an error.
readable() {
  case $1 in
    *.tar.gz) gzip -t "$1" 2>/dev/null && tar -tzf "$1" >/dev/null 2>&1 ;;
    *.deb) dpkg-deb --fsys-tarfile "$1" 2>/dev/null | tar -t >/dev/null 2>&1 ;;
    *.zip | *.whl) python3 -m zipfile -t "$1" >/dev/null 2>&1 ;;
  esac
}
# The tool's own Tcl files (tools/lib/) as they stand under FOLDER.
tool_files() {
  local file
  for file in tools/lib/*.tcl; do
    echo "$1/$(basename "$file")"
  done
  # The rules the build prints (cmake/rules.cmake), and the layout by which
  # the installed tool finds its parts.
  echo "$1/rules.tcl"
  echo "$1/layout"
  for file in tools/view/*.tcl; do
    [ "$(basename "$file")" = screenshot.tcl ] || echo "$1/view/$(basename "$file")"
  done
}
# The viewer's files under the prefix $1 beyond its parts: the program,
# its manual page ($2: the page's name, .gz in a Debian package), its
# desktop entry and icon.
viewer_files() {
  printf '%s\n' "$1/bin/vekphoto-view" "$1/share/man/man1/$2" "$1/share/applications/vekphoto-view.desktop" \
    "$1/share/icons/hicolor/scalable/apps/vekphoto-view.svg"
}
# Checks the viewer under the prefix $1 of artefact $2: its desktop entry is
# valid and it starts (--version loads every part, with no display).
check_viewer() {
  if ! desktop-file-validate "$1/share/applications/vekphoto-view.desktop" >"$work/desktop.log" 2>&1; then
    fail "$2: the viewer's desktop entry is not valid: $(head -3 "$work/desktop.log")"
  fi
  if [ "$(env -u DISPLAY "$1/bin/vekphoto-view" --version 2>&1)" != "vekphoto-view $version" ]; then
    fail "$2: bin/vekphoto-view --version does not say vekphoto-view $version"
  fi
}
# Lists the files (no folders) of a tar archive, sorted.
tar_files() { tar -tzf "$1" | grep -v '/$' | LC_ALL=C sort; }
# Checks that the ELF files given under $1's name are stripped as dh_strip
# strips them: no symbol table, no debug information, no .comment.
check_stripped() {
  local what=$1 file
  shift
  for file in "$@"; do
    if readelf -S -W "$file" | grep -qE '\] \.(symtab|debug_[a-z_]*|comment) '; then
      fail "$what: $(basename "$file") is not stripped:$(readelf -S -W "$file" |
        grep -oE '\] \.(symtab|debug_[a-z_]*|comment) ' | awk '{print " " $2}' | tr -d '\n')"
    fi
  done
}

# --- The source archive: the committed tree, and it builds and passes the
# quick suite on its own.
if [ -f "$dist/$source_archive" ] && ! readable "$dist/$source_archive"; then
  fail "$source_archive cannot be read"
elif [ -f "$dist/$source_archive" ]; then
  tar_files "$dist/$source_archive" >"$work/source-files"
  # Fixed modes, whatever the umask of the one who packed it.
  if tar -tvzf "$dist/$source_archive" | awk 'substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w"' |
    grep . >&2; then
    fail "$source_archive: files or folders that group or others may write"
  fi
  if [ -d .git ] || [ -f .git ]; then
    git ls-files | sed "s|^|vekphoto-$label/|" | LC_ALL=C sort >"$work/committed"
    if ! cmp -s "$work/committed" "$work/source-files"; then
      fail "$source_archive is not the committed tree:"
      differ "$work/committed" "$work/source-files"
    fi
  fi
  mkdir "$work/source"
  tar -xzf "$dist/$source_archive" -C "$work/source"
  tree=$work/source/vekphoto-$label
  if [ -e "$tree/.git" ] || [ ! -f "$tree/VERSION" ]; then
    fail "$source_archive: a .git or no VERSION in vekphoto-$label/"
  else
    step=$SECONDS
    if (cd "$tree" && env -u VEKPHOTO_LIB -u TCLLIBPATH VEK_JOBS="$jobs" \
      bash scripts/test.sh --quick) >"$work/source.log" 2>&1; then
      pass "$source_archive: unpacked alone, scripts/test.sh --quick passes ($((SECONDS - step)) s)"
    else
      fail "$source_archive: scripts/test.sh --quick fails when unpacked alone:"
      tail -30 "$work/source.log" >&2
    fi
    rm -rf "$work/source"
  fi
else
  fail "no dist/$source_archive"
fi

# --- The Linux archive: a prefix with both builds.
if [ -f "$dist/$linux.tar.gz" ] && ! readable "$dist/$linux.tar.gz"; then
  fail "$linux.tar.gz cannot be read"
elif [ -f "$dist/$linux.tar.gz" ]; then
  # A prefix: bin/, lib/ and share/ and nothing else at the top, so that
  # it unpacks over one; the documents in share/doc/vekphoto/.
  folder=$linux/lib/tcltk/$package
  docs=$linux/share/doc/vekphoto
  printf '%s\n' "$docs/CHANGELOG.md" "$docs/LICENSE" "$docs/README.txt" \
    "$linux/bin/vekphoto" "$folder/LICENSE" "$folder/$vek_library_tcl8" \
    "$folder/$vek_library_tcl9" "$folder/$vek_helper_tcl8" "$folder/$vek_helper_tcl9" \
    "$folder/pkgIndex.tcl" "$linux/share/man/man1/vekphoto.1" \
    "$linux/share/man/mann/VEKPhoto.n" $(tool_files "$linux/share/vekphoto") \
    $(viewer_files "$linux" vekphoto-view.1) |
    LC_ALL=C sort >"$work/linux-expected"
  tar_files "$dist/$linux.tar.gz" >"$work/linux-files"
  if ! cmp -s "$work/linux-expected" "$work/linux-files"; then
    fail "$linux.tar.gz does not hold what it should:"
    differ "$work/linux-expected" "$work/linux-files"
  fi
  mkdir "$work/linux"
  tar -xzf "$dist/$linux.tar.gz" -C "$work/linux"
  unpacked=$work/linux/$linux
  top=$(ls -A "$unpacked" | paste -sd' ')
  if [ "$(ls -A "$work/linux")" != "$linux" ] || [ "$top" != "bin lib share" ]; then
    fail "$linux.tar.gz: not one folder $linux/ holding only bin, lib and share: $(ls -A "$work/linux") / $top"
  fi
  check_stripped "$linux.tar.gz" "$unpacked/lib/tcltk/$package"/*.so
  # As its README says: unpacked over a prefix, it adds only bin/, lib/
  # and share/ there, and Tcl finds the package in the prefix's
  # lib/tcltk.
  mkdir "$work/prefix"
  tar -xzf "$dist/$linux.tar.gz" -C "$work/prefix" --strip-components=1
  if [ "$(ls -A "$work/prefix" | paste -sd' ')" != "bin lib share" ]; then
    fail "$linux.tar.gz: unpacked over a prefix it adds $(ls -A "$work/prefix" | paste -sd' ')"
  fi
  load_both "$work/prefix/lib/tcltk" "$work/prefix/lib/tcltk/$package" "$linux.tar.gz over a prefix"
  # Its README tells how to unpack it over a prefix, and that it is one.
  if ! grep -qF "tar -xzf $linux.tar.gz -C /usr/local --strip-components=1" "$unpacked/share/doc/vekphoto/README.txt" ||
    ! grep -q 'bin/, lib/ and share/' "$unpacked/share/doc/vekphoto/README.txt"; then
    fail "$linux.tar.gz: share/doc/vekphoto/README.txt does not say how it unpacks over a prefix"
  fi
  load_both "$unpacked/lib/tcltk" "$unpacked/lib/tcltk/$package" "$linux.tar.gz"
  check_pages "$linux.tar.gz" "$unpacked"/share/man/*/*
  # The tool finds the package beside it, with any Tcl.
  echo 'package require Tk; image create photo p -width 8 -height 6
    p write [lindex $argv 0] -format png; exit' >"$work/png.tcl"
  "$tclsh8" "$work/png.tcl" "$work/in.png"
  if [ "$("$unpacked/bin/vekphoto" --version)" != "vekphoto $version" ] ||
    ! env -u VEKPHOTO_LIB -u TCLLIBPATH "$unpacked/bin/vekphoto" -scale 50 "$work/in.png" \
      "$work/out.png" || [ ! -s "$work/out.png" ] ||
    ! env -u VEKPHOTO_LIB -u TCLLIBPATH "$unpacked/bin/vekphoto" -fit 4x3 "$work/in.png" \
      "$work/fit.png" || [ ! -s "$work/fit.png" ]; then
    fail "$linux.tar.gz: bin/vekphoto does not run"
  fi
  check_viewer "$unpacked" "$linux.tar.gz"
else
  fail "no dist/$linux.tar.gz"
fi

# --- The Debian packages of each architecture, extracted together:
# Debian's Tcl policy places, the split into the library and the tool,
# their fields, stripped binaries; lintian on all of them.
# The files of package NAME ($1) beyond its documents ($2...), sorted.
deb_expected() {
  local name=$1
  shift
  printf '%s\n' "$@" ./usr/share/doc/"$name"/changelog.Debian.gz \
    ./usr/share/doc/"$name"/changelog.gz ./usr/share/doc/"$name"/copyright | LC_ALL=C sort
}
# Prints field FIELD ($2) of the package file $1.
field() { dpkg-deb -f "$1" "$2"; }
# The packages' names in a Depends field, one a line, sorted.
depends_names() { echo "$1" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//' | grep . | LC_ALL=C sort -u; }
# Checks the two packages for the Debian architecture $1, extracted into
# $work/deb-$1; on this machine's, they load and run here.
check_debs() {
  local arch=$1 library_deb=tk-vekphoto_${label}-1_$1.deb tool_deb=vekphoto_${label}-1_$1.deb
  local triplet folder deb name depends debs_found=0 extracted=$work/deb-$1
  triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  folder=usr/lib/tcltk/$triplet/$package
  for deb in "$library_deb" "$tool_deb"; do
    if [ ! -f "$dist/$deb" ]; then
      fail "no dist/$deb"
    elif ! readable "$dist/$deb"; then
      fail "$deb cannot be read"
    else
      debs_found=$((debs_found + 1))
      dpkg-deb -x "$dist/$deb" "$extracted"
    fi
  done
  [ $debs_found = 2 ] || return 0
  deb_expected tk-vekphoto "./$folder/$vek_library_tcl8" "./$folder/$vek_library_tcl9" \
    "./$folder/pkgIndex.tcl" ./usr/share/man/man3/VEKPhoto.3tcl.gz >"$work/deb-expected-tk-vekphoto"
  deb_expected vekphoto ./usr/bin/vekphoto "./$folder/$vek_helper_tcl8" \
    "./$folder/$vek_helper_tcl9" ./usr/share/man/man1/vekphoto.1.gz \
    $(tool_files ./usr/share/vekphoto) $(viewer_files ./usr vekphoto-view.1.gz) \
    >"$work/deb-expected-vekphoto"
  for deb in "$library_deb" "$tool_deb"; do
    name=${deb%%_*}
    dpkg-deb --fsys-tarfile "$dist/$deb" | tar -t | grep -v '/$' | LC_ALL=C sort >"$work/deb-files"
    if ! cmp -s "$work/deb-expected-$name" "$work/deb-files"; then
      fail "$deb does not hold what it should:"
      differ "$work/deb-expected-$name" "$work/deb-files"
    fi
    if [ "$(dpkg-deb -f "$dist/$deb" Package Source Version Architecture Maintainer Homepage)" != \
      "$(printf 'Package: %s\nSource: vekphoto\nVersion: %s-1\nArchitecture: %s\nMaintainer: %s\nHomepage: %s' \
        "$name" "$label" "$arch" "$maintainer" "$homepage")" ]; then
      fail "$deb: its fields are not right:"
      dpkg-deb -f "$dist/$deb" | sed 's/^/  /' >&2
    fi
  done
  # The library any Tk program uses, for every architecture at once; the
  # tool on top of it, with Img and a tclsh, and Xvfb where there is no
  # display.
  depends=$(field "$dist/$library_deb" Depends)
  if [ "$(field "$dist/$library_deb" Multi-Arch)" != same ] ||
    ! echo "$depends" | grep -q 'libtcl8\.6' || ! echo "$depends" | grep -q 'libtk8\.6' ||
    echo "$depends" | grep -qE '(^|[ ,|])(tcl8\.6|libtk-img)( |,|$)' ||
    ! field "$dist/$library_deb" Description | grep -q 'bookworm' ||
    ! field "$dist/$library_deb" Description | grep -qF "/usr/lib/tcltk/$triplet"; then
    fail "$library_deb: Multi-Arch, Depends or the description (bookworm, Tcl 9 and $triplet) are not right:"
    dpkg-deb -f "$dist/$library_deb" | sed 's/^/  /' >&2
  fi
  depends=$(field "$dist/$tool_deb" Depends)
  if ! echo "$depends" | grep -qF "tk-vekphoto (= $label-1)" ||
    ! echo "$depends" | grep -q 'libtk-img' || ! echo "$depends" | grep -q 'tcl8\.6 | tcl9\.0' ||
    [ "$(field "$dist/$tool_deb" Recommends)" != xvfb ]; then
    fail "$tool_deb: Depends or Recommends are not right:"
    dpkg-deb -f "$dist/$tool_deb" | sed 's/^/  /' >&2
  fi
  # Another architecture's packages depend on the same packages as this
  # machine's (dpkg-shlibdeps of each architecture; versions may differ).
  if [ "$arch" != "$native_arch" ]; then
    for deb in "$library_deb" "$tool_deb"; do
      name=${deb%%_*}
      if [ ! -f "$dist/${name}_${label}-1_$native_arch.deb" ]; then
        fail "$deb: no ${name}_${label}-1_$native_arch.deb to compare its Depends with"
      elif [ "$(depends_names "$(field "$dist/$deb" Depends)")" != \
        "$(depends_names "$(field "$dist/${name}_${label}-1_$native_arch.deb" Depends)")" ]; then
        fail "$deb depends on other packages than ${name}_${label}-1_$native_arch.deb:"
        echo "  $arch: $(field "$dist/$deb" Depends)" >&2
        echo "  $native_arch: $(field "$dist/${name}_${label}-1_$native_arch.deb" Depends)" >&2
      fi
    done
  fi
  check_stripped "the Debian packages for $arch" "$extracted/$folder"/*.so
  check_pages "the Debian packages for $arch" "$extracted"/usr/share/man/*/*
  if [ "$arch" = "$native_arch" ]; then
    if ! echo 'puts $auto_path' | tclsh8.6 | tr ' ' '\n' | grep -qx "/usr/lib/tcltk/$triplet"; then
      fail "Debian's tclsh8.6 does not search /usr/lib/tcltk/$triplet"
    fi
    load_both "$extracted/usr/lib/tcltk/$triplet" "$extracted/$folder" "$library_deb"
    if [ "$("$extracted/usr/bin/vekphoto" --version)" != "vekphoto $version" ]; then
      fail "$tool_deb: usr/bin/vekphoto --version does not say $version"
    fi
    check_viewer "$extracted/usr" "$tool_deb"
  else
    arm64_installed "$library_deb" "$tool_deb" "$folder"
  fi
  lintian_debs+=("$dist/$library_deb" "$dist/$tool_deb")
}
# The arm64 packages ($1, $2, their package folder $3) installed into a
# scratch copy of the arm64 sysroot of build-arm64/ (hard links where it
# can; the cached sysroot is never changed): under qemu-user the arm64
# tclsh8.6 and tclsh9.0 load the installed package, and the installed
# tool, its workers included, converts a PNG. qemu-user's -L serves the
# sysroot's files to open() but not to access(), with which Tcl looks for
# a pkgIndex.tcl: TCLLIBPATH names the installed folder by its path here.
arm64_installed() {
  local sysroot tcl9 installed=$work/arm64-root file got tclsh library path
  sysroot=$(sed -n 's/^VEK_ARM64_SYSROOT:PATH=//p' build-arm64/CMakeCache.txt 2>/dev/null || true)
  tcl9=$(sed -n 's/^VEK_TCLTK_PREFIX:PATH=//p' build-arm64-tcl9/CMakeCache.txt 2>/dev/null || true)
  if [ ! -x "$sysroot/usr/bin/tclsh8.6" ] || [ ! -x "$tcl9/bin/tclsh9.0" ]; then
    fail "$1, $2: no arm64 sysroot or Tcl 9 in build-arm64/ and build-arm64-tcl9/ to run them in"
    return
  fi
  # Installed over the sysroot's packages, they replace none of their files.
  for file in $(dpkg-deb --fsys-tarfile "$dist/$1" | tar -t; dpkg-deb --fsys-tarfile "$dist/$2" | tar -t); do
    if [ -e "$sysroot/$file" ] && [ ! -d "$sysroot/$file" ]; then
      fail "$1, $2: ${file#.} is a file of the arm64 system already"
      return
    fi
  done
  cp -al "$sysroot" "$installed" 2>/dev/null || { rm -rf "$installed" && cp -a "$sysroot" "$installed"; }
  dpkg-deb -x "$dist/$1" "$installed"
  dpkg-deb -x "$dist/$2" "$installed"
  # Its fonts' cache as the sysroot's (tests/qemu/qemu-run.sh): the same
  # fonts at the same paths.
  ln -s "$sysroot.fontconfig" "$installed.fontconfig"
  tests/qemu/wrapper.sh "$installed" "$installed/usr/bin/tclsh8.6" "$work/arm64-tclsh8.6"
  tests/qemu/wrapper.sh "$installed" "$tcl9/bin/tclsh9.0" "$work/arm64-tclsh9.0"
  path=$installed/${3%/*}
  for tclsh in tclsh8.6 tclsh9.0; do
    library=$vek_library_tcl8
    [ $tclsh = tclsh8.6 ] || library=$vek_library_tcl9
    got=$(load_check "$work/arm64-$tclsh" "$path" || true)
    if [ "$got" != "$(printf '%s\n2x5 %s' "$version" "$installed/$3/$library")" ]; then
      fail "$1: package require VEKPhoto in the arm64 $tclsh, installed:"
      echo "$got" | sed 's/^/  /' >&2
    else
      pass "$1: the arm64 $tclsh under qemu-user loads the installed /$3/$library"
    fi
  done
  # The installed tool in the arm64 tclsh8.6, one file and a batch of two
  # in two workers.
  if [ ! -f "$work/in.png" ]; then
    echo 'package require Tk; image create photo p -width 8 -height 6
      p write [lindex $argv 0] -format png; exit' >"$work/png.tcl"
    "$tclsh8" "$work/png.tcl" "$work/in.png"
  fi
  cp "$work/in.png" "$work/arm64-a.png"
  cp "$work/in.png" "$work/arm64-b.png"
  if ! arm64_tool "$installed" -verbose -scale 50 "$work/in.png" "$work/arm64-out.png" ||
    [ "$(png_size "$work/arm64-out.png")" != 4x3 ] ||
    ! grep -qF "($installed/$3/$vek_library_tcl8)" "$work/arm64-tool.log"; then
    fail "$2: the installed vekphoto does not convert a PNG with the installed library under qemu-user"
    sed 's/^/  /' "$work/arm64-tool.log" >&2
  elif ! arm64_tool "$installed" -j 2 -fit 4x3 -o "$work/arm64-batch" "$work/arm64-a.png" "$work/arm64-b.png" ||
    [ "$(png_size "$work/arm64-batch/arm64-a.png") $(png_size "$work/arm64-batch/arm64-b.png")" != "4x3 4x3" ]; then
    fail "$2: the installed vekphoto does not convert a batch of two PNG in two workers under qemu-user"
    sed 's/^/  /' "$work/arm64-tool.log" >&2
  else
    pass "$2: the installed vekphoto converts a PNG under qemu-user, and a batch in two workers"
  fi
}
# Runs the tool installed in the arm64 root $1 with ARGS in its tclsh8.6
# (whose own name, the wrapper, its workers start), the package in $path.
arm64_tool() {
  local installed=$1
  shift
  env -u VEKPHOTO_LIB TCLLIBPATH="$path" VEKPHOTO_TCLSH="$work/arm64-tclsh8.6" \
    "$installed/usr/bin/vekphoto" "$@" >"$work/arm64-tool.log" 2>&1
}
# The width x height of a PNG file, from its header.
png_size() {
  [ -f "$1" ] || return 0
  od -An -tu1 -j16 -N8 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 "x" $5 * 16777216 + $6 * 65536 + $7 * 256 + $8}'
}
native_arch=$(dpkg --print-architecture)
lintian_debs=()
check_debs "$native_arch"
[ ! -f "$dist/$arm64" ] || check_debs arm64
# lintian at its most exacting: nothing but the note that a first upload
# closes no bug.
if [ ${#lintian_debs[@]} -gt 0 ]; then
  lintian -I --pedantic --fail-on none "${lintian_debs[@]}" >"$work/lintian.log" 2>&1 ||
    fail "lintian did not run: $(tail -5 "$work/lintian.log")"
  if grep -E '^[EWIPX]: ' "$work/lintian.log" | grep -v ' initial-upload-closes-no-bugs' |
    grep . >"$work/lintian-tags"; then
    fail "lintian -I --pedantic finds more than initial-upload-closes-no-bugs:"
    sed 's/^/  /' "$work/lintian-tags" >&2
  else
    pass "$(for deb in "${lintian_debs[@]}"; do basename "$deb"; done | paste -sd' '):" \
      "lintian -I --pedantic finds nothing but initial-upload-closes-no-bugs"
  fi
fi

# --- The Windows zip: its files, and under Wine in each Windows Tcl that
# scripts/windows.sh built, as a user unzips it into Tcl's lib folder.
windows_tclshs=""
for build in build-windows build-windows-tcl9; do
  windows_tclshs="$windows_tclshs $(sed -n 's/^TCL_TCLSH:FILEPATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
done
if [ "$(echo $windows_tclshs | wc -w)" != 2 ]; then
  fail "$zip: build-windows/ and build-windows-tcl9/ do not name both Windows tclsh to load it in"
fi
if [ -f "$dist/$zip" ] && ! readable "$dist/$zip"; then
  fail "$zip cannot be read"
elif [ -f "$dist/$zip" ]; then
  cmake -E tar tf "$dist/$zip" | grep -v '/$' | LC_ALL=C sort >"$work/zip-files"
  printf '%s\n' pkgIndex.tcl "$vek_dll_tcl8" "$vek_dll_tcl9" LICENSE.txt README.txt VEKPhoto.txt |
    sed "s|^|$package/|" | LC_ALL=C sort >"$work/zip-expected"
  if ! cmp -s "$work/zip-expected" "$work/zip-files"; then
    fail "$zip does not hold what it should:"
    differ "$work/zip-expected" "$work/zip-files"
  fi
  mkdir "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$dist/$zip")
  # The text files as Windows editors expect them: every line ends in CR LF.
  for file in LICENSE.txt README.txt VEKPhoto.txt; do
    text=$work/zip/$package/$file
    if [ -f "$text" ] && { [ ! -s "$text" ] || grep -q $'[^\r]$\|^$' "$text" ||
      [ "$(tail -c 1 "$text" | od -An -c | tr -d ' ')" != '\n' ]; }; then
      fail "$zip: $package/$file has lines that do not end in CR LF"
    fi
  done
  # The README says where the folder goes and how Tcl finds it there.
  readme=$work/zip/$package/README.txt
  for words in "lib folder" "Magicsplat" "puts [file dirname [info library]]" \
    "package require VEKPhoto" "lappend auto_path" "TCLLIBPATH"; do
    if [ -f "$readme" ] && ! grep -qF -- "$words" "$readme"; then
      fail "$zip: $package/README.txt does not say \"$words\""
    fi
  done
  # The manual with Windows names, not Debian's paths.
  if [ -f "$work/zip/$package/VEKPhoto.txt" ] && { grep -q '/usr/' "$work/zip/$package/VEKPhoto.txt" ||
    ! grep -q 'LICENSE\.txt' "$work/zip/$package/VEKPhoto.txt"; }; then
    fail "$zip: $package/VEKPhoto.txt names Linux paths, or not LICENSE.txt"
  fi
  # The DLLs stripped: no debug sections, no COFF symbol table.
  for dll in "$work/zip/$package"/*.dll; do
    if ! command -v x86_64-w64-mingw32-objdump >/dev/null; then
      fail "$zip: no x86_64-w64-mingw32-objdump here to see whether the DLLs are stripped"
      break
    fi
    if x86_64-w64-mingw32-objdump -h "$dll" | grep -q ' \.debug_' ||
      ! x86_64-w64-mingw32-objdump -t "$dll" | grep -qx 'no symbols'; then
      fail "$zip: $package/$(basename "$dll") is not stripped"
    fi
  done
  echo 'package require Tk; wm withdraw .; puts [package require VEKPhoto]
    image create photo p -width 10 -height 4; ::VEK::imgtransform p -scale 50 -rotate 90
    puts [image width p]x[image height p]
    puts [file tail [lindex [lsearch -inline -index 1 [info loaded] Vekphoto] 0]]
    exit' >"$work/zip.tcl"
  for tclsh in $windows_tclshs; do
    dll=$vek_dll_tcl8
    case $tclsh in *tclsh90.exe) dll=$vek_dll_tcl9 ;; esac
    if [ ! -x "$tclsh" ] || ! tests/wine/wine-run.sh --find >/dev/null 2>&1; then
      fail "$zip: no $tclsh or no Wine here to load it in"
      continue
    fi
    if ! grep -qx "$package/$dll" "$work/zip-files"; then
      fail "$zip has no $package/$dll for $(basename "$tclsh")"
      continue
    fi
    if [ -z "${wine_server:-}" ]; then
      export WINEPREFIX=$work/wineprefix
      wine_server=$(tests/wine/wine-run.sh --server)
      mkdir -p "$WINEPREFIX"
      "$wine_server" -p
    fi
    windows_tcl=$work/windows-tcl
    rm -rf "$windows_tcl"
    cp -r "$(dirname "$(dirname "$tclsh")")" "$windows_tcl"
    (cd "$windows_tcl/lib" && cmake -E tar xf "$dist/$zip")
    got=$(env -u TCLLIBPATH tests/wine/wine-run.sh "$windows_tcl/bin/$(basename "$tclsh")" \
      "$work/zip.tcl" 2>/dev/null | tr -d '\r' || true)
    if [ "$got" != "$(printf '%s\n2x5\n%s' "$version" "$dll")" ]; then
      fail "$zip: package require VEKPhoto in $(basename "$tclsh") under Wine:"
      echo "$got" | sed 's/^/  /' >&2
    else
      pass "$zip: $(basename "$tclsh") loads $dll under Wine"
    fi
  done
elif echo "$expected" | grep -q "$zip"; then
  fail "no dist/$zip"
fi

# --- The wheel: the version, the licence, both builds, the tag its
# libraries earn, the metadata an index wants, and pip takes it here.
# Checks wheel $1 (in dist/) whose platform is manylinux for machine $2.
wheel_check() {
  local wheel=$1 machine=$2 files=$work/wheel-$2 failed_before=$failed
  if [ ! -f "$dist/$wheel" ]; then
    fail "no $wheel"
    return
  elif ! readable "$dist/$wheel"; then
    fail "$wheel cannot be read"
    return
  fi
  mkdir -p "$files"
  python3 -m zipfile -e "$dist/$wheel" "$files"
  local info=$files/vekphoto-$label.dist-info pattern tag earned
  for pattern in "$info/METADATA" "$files/vekphoto/tcl/pkgIndex.tcl" "$info/LICENSE" \
    "$files/vekphoto/tcl/$vek_library_tcl8" "$files/vekphoto/tcl/$vek_library_tcl9" \
    "$files/vekphoto/_layout.py"; do
    [ -f "$pattern" ] || fail "$wheel has no ${pattern#"$files"/}"
  done
  tag=${wheel#vekphoto-"$label"-}
  tag=py3-none-${tag#py3-none-}
  tag=${tag%.whl}
  if earned=$(python3 scripts/manylinux.py "$files"/vekphoto/tcl/*.so); then
    [ "py3-none-$earned" = "$tag" ] || fail "$wheel is tagged $tag, its libraries earn $earned"
    [ "${earned##*_"$machine"}" = "" ] || fail "$wheel's libraries are for another machine: $earned"
  else
    fail "$wheel: its libraries earn no manylinux tag"
  fi
  grep -qx "Tag: $tag" "$info/WHEEL" || fail "$wheel's WHEEL does not say Tag: $tag"
  for pattern in "Name: vekphoto" "Version: $label" "License: TCL" \
    "Author-email: .*<.*@.*>" "Project-URL: Homepage, https://.*" "Requires-Python: .*"; do
    grep -qx -- "$pattern" "$info/METADATA" || fail "$wheel's METADATA has no line like '$pattern'"
  done
  # pip of this machine (Debian 12, glibc 2.36) accepts a tag up to its glibc.
  if [ "$machine" = "$(uname -m)" ] &&
    ! PIP_DISABLE_PIP_VERSION_CHECK=1 "$venv/bin/python" -m pip install -q --dry-run --no-index \
      --no-deps --ignore-installed "$dist/$wheel" >"$work/pip.log" 2>&1; then
    fail "pip does not take $wheel: $(cat "$work/pip.log")"
  fi
  [ $failed != "$failed_before" ] || pass "$wheel: both builds, $tag as its libraries need, metadata complete"
}
# Debian's Python, whose pip installs into virtual environments only.
venv=$work/venv
/usr/bin/python3 -m venv --system-site-packages "$venv"
wheel_check "$wheel" x86_64
[ ! -f "$dist/$arm64" ] || wheel_check "$arm64_wheel" aarch64

# --- The sdist: unpacked on its own, pip builds a wheel of it offline in a
# fresh virtual environment (the library for Tcl/Tk 8.6 and 9.0), and that
# wheel passes the Python suite.
if [ ! -f "$dist/$sdist" ]; then
  fail "no $sdist"
elif ! readable "$dist/$sdist"; then
  fail "$sdist cannot be read"
else
  mkdir "$work/sdist"
  tar -xzf "$dist/$sdist" -C "$work/sdist"
  tcl9_prefix=$(sed -n 's/^VEK_TCLTK_PREFIX:PATH=//p' build-tcl9/CMakeCache.txt)
  if ! (cd "$work/sdist/vekphoto-$label" && VEK_JOBS=$jobs VEK_TCLTK9_PREFIX=$tcl9_prefix \
    PIP_DISABLE_PIP_VERSION_CHECK=1 "$venv/bin/python" -m pip wheel -q --no-index \
    --no-deps --no-build-isolation -w "$work/sdist-wheel" .) >"$work/sdist.log" 2>&1; then
    cat "$work/sdist.log" >&2
    fail "$sdist builds no wheel"
  elif ! bash scripts/python-test.sh "$work"/sdist-wheel/vekphoto-"$label"-py3-none-*.whl \
    >"$work/sdist.log" 2>&1; then
    cat "$work/sdist.log" >&2
    fail "the wheel built from $sdist fails the Python suite"
  else
    pass "$sdist: builds $(basename "$work"/sdist-wheel/*.whl), which passes the Python suite"
  fi
fi

# --- The arm64 archive under qemu-user: the package loads, the tool runs.
if [ -f "$dist/$arm64" ]; then
  if bash scripts/arm64-pack.sh --check "$dist/$arm64"; then
    pass "$arm64 and $arm64_wheel under qemu-user: the package loads in the arm64 tclsh8.6 and tclsh9.0, the tool converts PNG files, python/tests pass on the wheel"
  else
    fail "$arm64 or $arm64_wheel does not work under qemu-user"
  fi
fi

if [ $failed -gt 0 ]; then
  echo "check-release: $failed checks failed ($((SECONDS - started)) s)" >&2
  exit 1
fi
pass "the release $label is as it should be ($((SECONDS - started)) s)"

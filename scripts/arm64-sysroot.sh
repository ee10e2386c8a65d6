#!/bin/bash
# Debian 12's arm64 binary packages that the arm64 builds and their suites
# under qemu need, unpacked into a sysroot in the cache and its path
# printed: ${XDG_CACHE_HOME:-$HOME/.cache}/vekphoto/arm64/sysroot-KEY, KEY
# telling the package list, this recipe and the closure that the mirror's
# index resolves it to (each file's name, version and SHA-256). The files
# come with a private apt state (its own sources list, status and cache in
# the cache folder): the system's dpkg architectures and apt sources are
# never touched. apt checks every file's sum against the signed index.
# Beside it, in dpkg-sysroot-KEY-KEY2 (KEY2: its recipe), the dpkg
# database of an arm64 system with these packages installed: status, each
# package's file list (with the sysroot's paths), symbols and shlibs, so
# that dpkg-shlibdeps --admindir tells which package holds an arm64
# library and what its users depend on (scripts/pack-release.sh).
# Usage: scripts/arm64-sysroot.sh ?--dpkg?   (--dpkg: prints the database's
# path instead)
set -euo pipefail
print=sysroot
if [ "${1:-}" = --dpkg ]; then
  print=database
elif [ $# -gt 0 ]; then
  echo "usage: scripts/arm64-sysroot.sh ?--dpkg?" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
. scripts/deps.sh
. scripts/pinned-sources.sh
vek_need_packages apt dpkg

# Tcl/Tk 8.6 and what Tk 9 builds against; the unit tests' GoogleTest and
# the tool's libjpeg; Python with tkinter, pytest and Pillow for the wheel;
# Img and the Thread package for the tool and the suites.
VEK_ARM64_PACKAGES="libc6-dev libstdc++6 tcl8.6 tk8.6 tcl8.6-dev tk8.6-dev tcl-thread libtk-img
  libx11-dev libxext-dev libxft-dev libfontconfig-dev libxss-dev zlib1g-dev libjpeg62-turbo-dev
  libgtest-dev python3 python3-tk python3-pytest python3-pil python3-pil.imagetk"

cache=$VEK_CACHE/arm64
apt_dir=$cache/apt
mkdir -p "$apt_dir/etc/sources.list.d" "$apt_dir/etc/preferences.d" "$apt_dir/state/lists/partial" \
  "$apt_dir/cache/archives/partial"
exec 8>"$cache/lock"
flock 8
# The system's own sources (its mirror and suites), read, not changed.
cp /etc/apt/sources.list.d/*.sources "$apt_dir/etc/sources.list.d/" 2>/dev/null || true
[ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$apt_dir/etc/sources.list"
touch "$apt_dir/etc/sources.list"
apt_opts=(-o APT::Architecture=arm64 -o APT::Architectures=arm64
  -o Dir::Etc="$apt_dir/etc" -o Dir::Etc::sourcelist="$apt_dir/etc/sources.list"
  -o Dir::Etc::sourceparts="$apt_dir/etc/sources.list.d"
  -o Dir::Etc::preferencesparts="$apt_dir/etc/preferences.d"
  -o Dir::Etc::trusted=/etc/apt/trusted.gpg -o Dir::Etc::trustedparts=/etc/apt/trusted.gpg.d
  -o Dir::State="$apt_dir/state" -o Dir::State::status=/dev/null
  -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User="$(id -un)" -o APT::Install-Recommends=0 -o Acquire::Languages=none)
say() { echo "arm64-sysroot: $*" >&2; }

apt-get "${apt_opts[@]}" -qq update >"$cache/update.log" 2>&1 || {
  cat "$cache/update.log" >&2
  say "apt-get update failed"
  exit 1
}
# The closure as the index has it: 'URI' name_version_arch.deb size SHA256:sum.
closure=$(apt-get "${apt_opts[@]}" -qq --print-uris -y install $VEK_ARM64_PACKAGES | LC_ALL=C sort)
recipe=$(sed -n '/^unpack()/,/^}/p' "$0")
key=$(vek_cache_key "$VEK_ARM64_PACKAGES" "$recipe" "$(echo "$closure" | awk '{print $2, $4}')")
sysroot=$cache/sysroot-$key
database_recipe=$(sed -n '/^make_database()/,/^}/p' "$0")
database=$cache/dpkg-sysroot-$key-$(vek_cache_key "$database_recipe")
if [ -f "$sysroot/.complete" ] && [ -f "$database/.complete" ]; then
  echo "${!print}"
  exit 0
fi

# Unpacks every downloaded file of the closure into the sysroot; absolute
# links are made relative, so that they point inside it.
unpack() {
  local deb link target
  for deb in "$@"; do
    dpkg-deb -x "$deb" "$sysroot"
  done
  find "$sysroot" -type l -lname '/*' | while read -r link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done
}

# The dpkg database of the packages given, for the sysroot: dpkg's names
# (package:arch for a Multi-Arch: same package), paths in the sysroot.
make_database() {
  local deb name info file control
  rm -rf "$database"
  mkdir -p "$database/info"
  echo 1 >"$database/info/format"
  : >"$database/status"
  control=$(mktemp -d)
  for deb in "$@"; do
    name=$(dpkg-deb -f "$deb" Package)
    info=$database/info/$name
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" != same ] || info=$info:$(dpkg-deb -f "$deb" Architecture)
    { dpkg-deb -f "$deb" | sed '1a Status: install ok installed'; echo; } >>"$database/status"
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed "s|^\./|$sysroot/|; s|/\$||" >"$info.list"
    rm -rf "$control"
    dpkg-deb -e "$deb" "$control"
    for file in symbols shlibs; do
      [ ! -f "$control/$file" ] || cp "$control/$file" "$info.$file"
    done
  done
  rm -rf "$control"
  touch "$database/.complete"
}

say "fetching $(echo "$closure" | wc -l) arm64 packages for $sysroot"
apt-get "${apt_opts[@]}" -qq -y --download-only install $VEK_ARM64_PACKAGES >"$cache/download.log" 2>&1 || {
  cat "$cache/download.log" >&2
  say "apt-get download failed"
  exit 1
}
mapfile -t debs < <(echo "$closure" | awk '{print $2}' | sed "s|^|$apt_dir/cache/archives/|")
if [ ! -f "$sysroot/.complete" ]; then
  rm -rf "$sysroot"
  mkdir -p "$sysroot"
  unpack "${debs[@]}"
  touch "$sysroot/.complete"
  for old in "$cache"/sysroot-*; do
    [ "$old" = "$sysroot" ] || rm -rf "$old"
  done
fi
make_database "${debs[@]}"
for old in "$cache"/dpkg-sysroot-*; do
  [ "$old" = "$database" ] || rm -rf "$old"
done
apt-get "${apt_opts[@]}" -qq clean
say "ready: $sysroot and its dpkg database $database"
echo "${!print}"

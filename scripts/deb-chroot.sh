#!/bin/bash
# Installs the Debian packages of VEKPhoto (the library tk-vekphoto and the
# tool vekphoto) with apt into a throwaway chroot of
# the system's own Debian release (Debian 12) and checks them there: apt
# resolves its dependencies (Tcl/Tk 8.6 and the recommended libtk-img, none
# of them in the base), plain tclsh8.6 finds the package with no auto_path
# changes and loads the library for Tcl 8.6, the tool prints its version
# and converts PNG and JPEG files (to the byte what the library does in
# tclsh; -fit through the averaging helper), and `apt-get purge` leaves
# nothing of it. The machine's own system is never touched. (A real system
# rather than `dpkg --root` into a scratch tree or `dpkg-deb -x`: only there
# does apt resolve the dependencies and run the package's install as a
# user's would; scripts/check-release.sh does the dpkg-deb -x check.)
#
# The base (debootstrap, minbase with Xvfb and xauth) is made within the
# run where it is missing, from the Debian mirror that the system's apt
# uses: about 35 s, 95 MB downloaded, 400 MB on disk. It is kept outside
# the clone, in ${XDG_CACHE_HOME:-$HOME/.cache}/vekphoto/deb-chroot/base-KEY/,
# keyed by all that goes into it: the recipe number below, the suite, the
# point release that the system's apt last saw (such as 12.15), the
# mirror, the architecture, the variant and its packages, the versions of
# debootstrap and of the archive keyring. Its archives/ keeps the .debs
# that apt fetched for the package, so that a warm run needs no network
# (about 5 s). Whatever else is in deb-chroot/ (an older base, what a
# killed run left) is removed. Each run works on a fresh copy of the base,
# removed at the end; the chroot's mounts and processes live in mount and
# PID namespaces of their own, which end with the run however it ends (a
# SIGKILL leaves only its copy, which the next run removes), and the
# install and the checks in a network of their own, so that its X server
# never meets the host's. Runs wait for each other (a lock).
#
# Root only (debootstrap, chroot, mount): the test command runs it as root
# in every full run, after the release; a run as another user leaves it out
# and says so.
# Usage: scripts/deb-chroot.sh ?DEB ...?
# DEB: the .deb files to install together and check; without them, the
# .debs that dist/SHA256SUMS names (the last release's), their sums checked.
# Those for another architecture are left out, with a line that says so.
set -euo pipefail
say() { echo "deb-chroot: $*" >&2; }
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  echo "usage: scripts/deb-chroot.sh ?DEB ...?" >&2
  exit 2
fi
debs=()
for file in "$@"; do
  [ -f "$file" ] || { say "no file $file"; exit 1; }
  debs+=("$(realpath "$file")")
done
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "$(id -u)" -ne 0 ]; then
  say "needs root (debootstrap, chroot, mount)"
  exit 1
fi
if [ ${#debs[@]} = 0 ]; then
  sums=dist/SHA256SUMS
  [ -f "$sums" ] || { say "no $sums: run scripts/release.sh first, or name the .debs"; exit 1; }
  lines=$(grep -E '^[0-9a-f]{64}  [^/]*\.deb$' "$sums" || true)
  if [ -z "$lines" ]; then
    say "$sums names no .deb: name the ones to check"
    exit 1
  fi
  (cd dist && echo "$lines" | sha256sum --check --quiet --strict) ||
    { say "a .deb in dist/ does not match $sums"; exit 1; }
  while read -r line; do
    debs+=("$root/dist/${line#*  }")
  done <<<"$lines"
fi
. scripts/deps.sh
. scripts/layout.sh
vek_need_packages $VEK_CHROOT_PACKAGES dpkg-dev
started=$SECONDS
took() { echo "$((SECONDS - started)) s"; }

# What the packages say of themselves: one version for all. Those of
# another architecture (arm64's, checked under qemu-user by
# scripts/check-release.sh) need a chroot of theirs: left out, in one line.
arch=$(dpkg --print-architecture)
native=()
foreign=()
for deb in "${debs[@]}"; do
  deb_arch=$(dpkg-deb -f "$deb" Architecture) || { say "$deb is not a Debian package"; exit 1; }
  if [ "$deb_arch" = "$arch" ] || [ "$deb_arch" = all ]; then
    native+=("$deb")
  else
    foreign+=("$(basename "$deb")")
  fi
done
if [ ${#foreign[@]} -gt 0 ]; then
  say "left out, for another architecture than this machine's $arch: ${foreign[*]}"
fi
if [ ${#native[@]} = 0 ]; then
  say "no package for $arch to install"
  exit 1
fi
debs=("${native[@]}")
packages=()
deb_version=
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package) || { say "$deb is not a Debian package"; exit 1; }
  packages+=("$package")
  version=$(dpkg-deb -f "$deb" Version)
  if [ -n "$deb_version" ] && [ "$version" != "$deb_version" ]; then
    say "$(basename "$deb") is version $version, the others $deb_version"
    exit 1
  fi
  deb_version=$version
done
names="${packages[*]}"
# The upstream version (no epoch, no Debian revision), and the one Tcl
# knows, which has no snapshot label (1.0.0 of 1.0.0+git316.e50708f).
upstream=${deb_version#*:}
upstream=${upstream%-*}
tcl_version=${upstream%%[+~]*}
triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
# The package folder: the one pkgIndex.tcl on Debian's auto_path.
index=$(for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '{print $6}' | sed 's|^\./|/|' |
  grep -E "^/usr/lib/tcltk/$triplet/[^/]+/pkgIndex\.tcl$" || true)
if [ -z "$index" ] || [ "$(echo "$index" | wc -l)" != 1 ]; then
  say "$names: no single pkgIndex.tcl in /usr/lib/tcltk/$triplet/"
  exit 1
fi
folder=$(dirname "$index")

# --- The base and its key.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ "$(. /etc/os-release && echo "$ID")" != debian ] || [ -z "$suite" ] ||
  [ ! -f "/usr/share/debootstrap/scripts/$suite" ]; then
  say "the system is not a Debian release that debootstrap knows"
  exit 1
fi
# The system's source of the suite's main component, and the point release
# its apt last saw.
debian_source() {
  apt-get indextargets --format '$(SITE) $(VERSION)' "Created-By: Packages" \
    "Release: $suite" "Component: main" "Architecture: $arch" "Origin: Debian" | head -1
}
source=$(debian_source)
if [ -z "$source" ]; then
  apt-get update -qq >&2
  source=$(debian_source)
fi
if [ -z "$source" ]; then
  say "the system's apt has no Debian source of $suite main for $arch"
  exit 1
fi
mirror=${source%% *}
point_release=${source#* }
# The recipe: one more whenever the making of the base below changes.
recipe=1
include=xvfb,xauth
key="recipe $recipe
suite $suite
point-release $point_release
mirror $mirror
architecture $arch
variant minbase
include $include
debootstrap $(dpkg-query -W -f='${Version}' debootstrap)
debian-archive-keyring $(dpkg-query -W -f='${Version}' debian-archive-keyring)"
key_hash=$(printf '%s\n' "$key" | sha256sum | cut -c1-12)

cache=${XDG_CACHE_HOME:-$HOME/.cache}/vekphoto/deb-chroot
base=$cache/base-$key_hash
mkdir -p "$cache"
exec 9>"$cache/.lock"
if ! flock -n 9; then
  say "waiting for another run to end (lock $cache/.lock)"
  flock 9
fi

# Everything the run made goes at its end, however it ends: the chroot's
# namespaces first (killing the unshare that holds them kills every process
# in them, and with the last one go their mounts), then the folders.
ns_pid=
remove=()
cleanup() {
  if [ -n "$ns_pid" ]; then
    kill -KILL "$ns_pid" 2>/dev/null || true
    wait "$ns_pid" 2>/dev/null || true
  fi
  for dir in ${remove[@]+"${remove[@]}"}; do
    remove_tree "$dir"
  done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# Removes a folder of the cache. Mounts are never made in the host's mount
# namespace; those that an older version of this script left are undone
# first all the same, so that rm never walks into them.
remove_tree() {
  awk -v dir="$1" '$5 == dir || index($5, dir "/") == 1 {print $5}' /proc/self/mountinfo |
    sort -r | while read -r mount; do umount -l "$mount"; done
  rm -rf --one-file-system "$1"
}
# Runs a command in mount and PID namespaces of its own (and with --offline
# a network of its own), in the background so that a signal reaches the
# traps at once. Should this script die unseen (SIGKILL), the unshare gets
# SIGKILL too, and so does all that it holds.
run_ns() {
  local net=()
  if [ "$1" = --offline ]; then
    net=(--net)
    shift
  fi
  setpriv --pdeathsig KILL unshare --mount --propagation private --pid --fork --kill-child \
    "${net[@]}" "$@" &
  ns_pid=$!
  local status=0
  wait "$ns_pid" || status=$?
  ns_pid=
  return $status
}

shopt -s nullglob dotglob
for entry in "$cache"/*; do
  if [ "$entry" != "$base" ] && [ "$entry" != "$cache/.lock" ]; then
    say "removing ${entry#"$cache/"} (of an older base or an ended run)"
    remove_tree "$entry"
  fi
done
shopt -u nullglob dotglob

if [ ! -f "$base/key" ]; then
  new=$(mktemp -d "$cache/new.XXXXXX")
  remove+=("$new")
  say "making the base: debootstrap of $suite ($point_release) from $mirror (log: $new/debootstrap.log)"
  run_ns debootstrap --variant=minbase --arch="$arch" --include="$include" "$suite" \
    "$new/root" "$mirror" >"$new/debootstrap.log" 2>&1 ||
    { tail -20 "$new/debootstrap.log" >&2; say "debootstrap failed"; exit 1; }
  # Its own downloads are no part of the base; the package lists are.
  rm -f "$new/root/var/cache/apt/archives/"*.deb
  if ! compgen -G "$new/root/var/lib/apt/lists/*_Packages*" >/dev/null; then
    say "debootstrap left no package lists"
    exit 1
  fi
  if [ -e "$new/root/usr/bin/tclsh8.6" ]; then
    say "the base holds tclsh8.6: the install would not show that apt brings it"
    exit 1
  fi
  mkdir "$new/archives"
  printf '%s\n' "$key" >"$new/key"
  mv "$new" "$base"
  remove=()
  say "base made in $(took): $base"
fi

# --- A fresh copy of the base for this run.
work=$(mktemp -d "$cache/run.XXXXXX")
remove+=("$work")
sandbox=$work/root
cp -a "$base/root" "$sandbox"
# The host's resolver for apt's downloads (a link in the copy would point
# into the host's own files: it goes first).
rm -f "$sandbox/etc/resolv.conf"
cp /etc/resolv.conf "$sandbox/etc/resolv.conf"
mkdir "$sandbox/tmp/debs"
in_chroot=()
for deb in "${debs[@]}"; do
  cp "$deb" "$sandbox/tmp/debs/"
  in_chroot+=("/tmp/debs/$(basename "$deb")")
done
cp -p "$base/archives/"*.deb "$sandbox/var/cache/apt/archives/" 2>/dev/null || true
# A command in the chroot, with its own /proc, nothing of the caller's
# environment, and nothing of it left when it ends.
in_sandbox() {
  local offline=()
  if [ "$1" = --offline ]; then
    offline=(--offline)
    shift
  fi
  run_ns "${offline[@]}" sh -c 'mount -t proc proc "$0/proc" && chroot "$0" "$@"' "$sandbox" \
    /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# The library alone is for any program with Tk: apt would bring neither the
# tool nor what only the tool needs (a tclsh, Img, Xvfb).
for i in "${!packages[@]}"; do
  if [ "${packages[$i]}" = tk-vekphoto ]; then
    in_sandbox --offline apt-get install -s -q "${in_chroot[$i]}" >"$work/alone.log" 2>&1 ||
      { cat "$work/alone.log" >&2; say "apt cannot resolve tk-vekphoto alone"; exit 1; }
    extra=$(awk '$1 == "Inst" {print $2}' "$work/alone.log" | grep -xE 'vekphoto|tcl8\.6|libtk-img|xvfb' |
      paste -sd' ' || true)
    if [ -n "$extra" ]; then
      say "tk-vekphoto alone would bring what only the tool needs: $extra"
      exit 1
    fi
    say "tk-vekphoto alone brings $(grep -c '^Inst ' "$work/alone.log") packages, none of the tool's"
  fi
done
# Apt resolves the dependencies from the suite's lists and fetches what the
# archives lack (nothing in a warm run); they are kept for the next run.
# Then the install itself, without a network.
in_sandbox apt-get install -y -q --download-only -o APT::Keep-Downloaded-Packages=true \
  "${in_chroot[@]}" >"$work/download.log" 2>&1 ||
  { cat "$work/download.log" >&2; say "apt cannot resolve or fetch the dependencies"; exit 1; }
cp -n -p "$sandbox/var/cache/apt/archives/"*.deb "$base/archives/" 2>/dev/null || true
in_sandbox --offline apt-get install -y -q -o Dpkg::Use-Pty=0 "${in_chroot[@]}" \
  >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; say "apt-get install failed"; exit 1; }
for package in "${packages[@]}"; do
  status=$(in_sandbox dpkg-query -W -f='${Status} ${Version}' "$package" 2>&1 || true)
  if [ "$status" != "install ok installed $deb_version" ]; then
    say "after apt-get install, dpkg says of $package: $status"
    exit 1
  fi
done
brought=$(grep -c '^Setting up ' "$work/install.log" || true)
say "$names $deb_version installed with apt, with the $((brought - ${#packages[@]})) packages" \
  "they depend on or recommend ($(took))"

cat >"$sandbox/tmp/check.tcl" <<'EOF'
# In the chroot, under xvfb-run, in plain tclsh8.6 (no TCLLIBPATH): one
# line for each check, exit status 1 at the first that fails.
lassign $argv version upstream folder library
proc fail {message} {
    puts "FAILED: $message"
    exit 1
}
proc run {args} {
    if {[catch {exec {*}$args 2>@1} output]} {
        fail "$args: $output"
    }
    return $output
}
package require Tk
wm withdraw .
if {[catch {package require VEKPhoto} got]} {
    fail "package require VEKPhoto: $got"
}
if {$got ne $version} {
    fail "package require VEKPhoto gives $got, not $version"
}
set loaded [lindex [lsearch -inline -index 1 [info loaded] Vekphoto] 0]
if {$loaded ne "$folder/$library"} {
    fail "tclsh8.6 loaded \"$loaded\", not $folder/$library"
}
puts "tclsh8.6 loads $loaded, VEKPhoto $got"

set said [run vekphoto --version]
if {$said ne "vekphoto $upstream" && $said ne "vekphoto $version"} {
    fail "vekphoto --version says \"$said\""
}
# Two colours side by side: the tool's result must be the library's to the
# byte, and -fit's averages of 2x2 blocks the colours themselves.
image create photo picture -width 12 -height 8
picture put #c03018 -to 0 0 6 8
picture put #2060d0 -to 6 0 12 8
picture write /tmp/in.png -format png
run vekphoto -scale 50 -rotate 90 -gray 1 /tmp/in.png /tmp/out.png
image create photo result -file /tmp/out.png
image create photo expected
expected copy picture
::VEK::imgtransform expected -scale 50 -rotate 90 -gray 1
if {[image width result] != 4 || [image height result] != 6
        || [result data] ne [expected data]} {
    fail "vekphoto -scale 50 -rotate 90 -gray 1 differs from ::VEK::imgtransform"
}
run vekphoto -fit 6x6 /tmp/in.png /tmp/fit.png
image create photo fit -file /tmp/fit.png
set corners [list [fit get 0 0] [fit get 5 3]]
if {[image width fit] != 6 || [image height fit] != 4
        || $corners ne {{192 48 24} {32 96 208}}} {
    fail "vekphoto -fit 6x6 gives [image width fit]x[image height fit], corners $corners"
}
if {[catch {package require Img} message]} {
    fail "package require Img (libtk-img, which the package recommends): $message"
}
picture write /tmp/in.jpg -format jpeg
run vekphoto -scale 50 /tmp/in.jpg /tmp/out.jpg
image create photo jpeg -file /tmp/out.jpg
if {[image width jpeg] != 6 || [image height jpeg] != 4} {
    fail "vekphoto -scale 50 makes a 12x8 JPEG [image width jpeg]x[image height jpeg]"
}
puts "$said; it converts PNG (as the library does, -fit averaged too) and JPEG"
# The viewer: installed with its desktop entry; it loads every part, and
# opens, turns and saves a JPEG with the installed library.
set viewed [run vekphoto-view --version]
if {$viewed ne "vekphoto-view $upstream" && $viewed ne "vekphoto-view $version"} {
    fail "vekphoto-view --version says \"$viewed\""
}
if {![file isfile /usr/share/applications/vekphoto-view.desktop]} {
    fail "no /usr/share/applications/vekphoto-view.desktop"
}
set channel [open /tmp/view.tcl w]
puts $channel {
    ::viewer::open_file /tmp/in.jpg
    .controls.rotate.r90 invoke
    if {![::viewer::save_file /tmp/viewed.jpg]} {
        error $::viewer::last_error
    }
    exit 0
}
close $channel
run env XDG_CONFIG_HOME=/tmp/viewer-config vekphoto-view -script /tmp/view.tcl
image create photo viewed -file /tmp/viewed.jpg
if {[image width viewed] != 8 || [image height viewed] != 12} {
    fail "vekphoto-view turns a 12x8 JPEG into [image width viewed]x[image height viewed]"
}
puts "$viewed, with its desktop entry; it opens, turns and saves a JPEG"
exit 0
EOF
in_sandbox --offline xvfb-run -a tclsh8.6 /tmp/check.tcl "$tcl_version" "$upstream" "$folder" "$vek_library_tcl8" \
  >"$work/check.log" 2>&1 || {
  cat "$work/check.log" >&2
  say "the installed package does not work as it should"
  exit 1
}
sed 's/^/deb-chroot: /' "$work/check.log" >&2

# Purged, nothing of it is left: no file of the package, no folder of it
# that was not in the base and belongs to no other package, no record in dpkg.
in_sandbox --offline apt-get purge -y -q -o Dpkg::Use-Pty=0 "${packages[@]}" >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log" >&2; say "apt-get purge failed"; exit 1; }
left=
while read -r mode path; do
  path=${path#.}
  path=${path%/}
  if [ -z "$path" ] || [ "$path" = / ]; then
    continue
  fi
  if [ "${mode:0:1}" = d ]; then
    if [ -d "$sandbox$path" ] && [ ! -d "$base/root$path" ] &&
      ! in_sandbox dpkg-query -S "$path" >/dev/null 2>&1; then
      left="$left $path/ (holding: $(ls -A "$sandbox$path" | head -5 | paste -sd " "))"
    fi
  elif [ -e "$sandbox$path" ] || [ -L "$sandbox$path" ]; then
    left="$left $path"
  fi
done < <(for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '{print substr($1, 1, 1), $6}')
for package in "${packages[@]}"; do
  left="$left$(find "$sandbox/var/lib/dpkg/info" -maxdepth 1 \( -name "$package.*" -o \
    -name "$package:*" \) -printf ' /var/lib/dpkg/info/%f')"
  status=$(in_sandbox dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case $status in
    "" | *" not-installed") ;;
    *) left="$left (dpkg: $package $status)" ;;
  esac
done
if [ -n "$left" ]; then
  say "left after apt-get purge:$left"
  exit 1
fi
say "apt-get purge leaves nothing of it; all in $(took)"

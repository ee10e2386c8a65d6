#!/bin/bash
# Installs the Debian package of dist/ into a throwaway Debian 12 chroot and
# checks it there: apt installs it with its dependencies, plain tclsh8.6
# finds the package without auto_path changes, the tool converts a JPEG (Img
# from libtk-img), and the package removes cleanly. The machine's own
# system is never touched: the chroot's base (debootstrap, minbase with
# Tcl/Tk 8.6, libtk-img and Xvfb) is made once into a cache outside the
# clone, ${XDG_CACHE_HOME:-$HOME/.cache}/vekphoto/deb-chroot/base, and each
# run works on a fresh copy of it, removed at the end. Root only; not part
# of the test command (it downloads Debian 12's base once, about 150 MB).
# Usage: scripts/deb-chroot.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "$(id -u)" -ne 0 ]; then
  echo "deb-chroot: needs root (chroot, mount)" >&2
  exit 1
fi
. scripts/deps.sh
vek_need_packages debootstrap dpkg-dev

version=$(cat VERSION)
deb=$root/dist/vekphoto_${version}-1_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  echo "deb-chroot: no $deb: run scripts/release.sh first" >&2
  exit 1
fi
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vekphoto/deb-chroot
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ ! -x "$cache/base/usr/bin/tclsh8.6" ]; then
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  rm -rf "$cache/base.new"
  echo "deb-chroot: debootstrap of Debian 12 into $cache/base (log in $cache/debootstrap.log)" >&2
  debootstrap --variant=minbase --include=tcl8.6,tk8.6,libtk-img,xvfb,xauth bookworm \
    "$cache/base.new" "${mirror:-http://deb.debian.org/debian}" >"$cache/debootstrap.log" 2>&1 ||
    { tail -20 "$cache/debootstrap.log" >&2; exit 1; }
  rm -rf "$cache/base"
  mv "$cache/base.new" "$cache/base"
fi

work=$(mktemp -d "$cache/run.XXXXXX")
sandbox=$work/root
cleanup() {
  umount "$sandbox/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$cache/base" "$sandbox"
mount -t proc proc "$sandbox/proc"
cp "$deb" "$sandbox/tmp/vekphoto.deb"
# A network of its own, so that its X server and the host's never meet.
in_sandbox() { unshare --net chroot "$sandbox" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

# Everything it depends on is in the base: dpkg checks that the
# dependencies are met by Debian 12's packages.
in_sandbox dpkg -i /tmp/vekphoto.deb >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; exit 1; }
echo "deb-chroot: $(basename "$deb") installed"

cat >"$sandbox/tmp/check.tcl" <<'EOF'
package require Tk
wm withdraw .
package require Img
puts [package require VEKPhoto]
puts [lindex [lsearch -inline -index 1 [info loaded] Vekphoto] 0]
image create photo p -width 12 -height 8
p put #336699 -to 0 0 12 8
p write /tmp/in.jpg -format jpeg
exec vekphoto -scale 50 /tmp/in.jpg /tmp/out.jpg
image create photo q -file /tmp/out.jpg
puts [image width q]x[image height q]
exit
EOF
got=$(in_sandbox xvfb-run -a tclsh8.6 /tmp/check.tcl 2>&1 || true)
expected="$version
/usr/lib/tcltk/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/vekphoto$(echo "$version" | cut -d. -f1-2)/libVEKPhoto.so
6x4"
if [ "$got" != "$expected" ]; then
  echo "deb-chroot: the installed package does not work as it should:" >&2
  echo "$got" >&2
  exit 1
fi
echo "deb-chroot: tclsh8.6 loads it with no auto_path changes; vekphoto converts a JPEG"

in_sandbox dpkg --purge vekphoto >/dev/null
left=$(in_sandbox dpkg -L vekphoto 2>/dev/null || true)
if [ -n "$left" ] || [ -e "$sandbox/usr/bin/vekphoto" ]; then
  echo "deb-chroot: files left after dpkg --purge" >&2
  exit 1
fi
echo "deb-chroot: removed cleanly"

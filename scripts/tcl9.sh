#!/bin/bash
# Builds Tcl/Tk 9.0 from Debian's upstream tarballs into a cache folder
# outside the clone and prints its prefix on standard output. Debian 12 has
# no Tcl 9: the tarballs are the pinned ones of scripts/pinned-sources.sh
# (the Tcl/Tk 9 of Debian trixie), checked by their SHA-256, so every
# machine builds the same Tcl. A build is reused only while everything that
# went into it is the same: the tarballs, the recipe below, the compiler and
# the -dev packages; its folder is named by the key of all of them.
# Installs what the build needs (as root) or says what to install.
# Usage: scripts/tcl9.sh      (VEK_JOBS: parallel jobs, default all cores)
#        scripts/tcl9.sh --tarballs   (only fetches and checks the upstream
#        tarballs; prints their paths, Tcl's first, for other builds of them)
set -euo pipefail
mode=${1:-}
cd "$(dirname "$0")/.."
. scripts/deps.sh
. scripts/pinned-sources.sh
vek_need_packages $VEK_TCL9_PACKAGES

cache=$VEK_CACHE/tcl9
jobs=${VEK_JOBS:-$(nproc)}
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9

say() { echo "tcl9: $*" >&2; }

tcl_tarball=$(vek_fetch_pinned tcl9)
tk_tarball=$(vek_fetch_pinned tk9)
if [ "$mode" = --tarballs ]; then
  printf '%s\n' "$tcl_tarball" "$tk_tarball"
  exit 0
fi

# Configures, builds and installs Tcl and Tk from the unpacked tarballs in
# the current folder into PREFIX.
build_tcltk() {
  local prefix=$1
  (cd tcl9*/unix && ./configure --prefix="$prefix" && make -j"$jobs" && make install)
  (cd tk9*/unix && ./configure --prefix="$prefix" --with-tcl="$prefix/lib" &&
    make -j"$jobs" && make install)
}

key=$(vek_cache_key "$(declare -f build_tcltk)" "$(sha256sum "$tcl_tarball" "$tk_tarball" | cut -d' ' -f1)" \
  "$(gcc --version | head -n 1)" "$(vek_package_versions $VEK_TCL9_PACKAGES)")
prefix=$cache/tcltk-$VEK_TCL9_VERSION-$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

say "building Tcl/Tk $VEK_TCL9_VERSION from $(basename "$tcl_tarball") and $(basename "$tk_tarball") into $prefix"
rm -rf "$prefix" "$cache/work"
mkdir -p "$cache/work"
tar -xf "$tcl_tarball" -C "$cache/work"
tar -xf "$tk_tarball" -C "$cache/work"
log=$cache/build.log
if ! (cd "$cache/work" && build_tcltk "$prefix") >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  say "the build failed; its log is $log"
  exit 1
fi
rm -rf "$cache/work"
if ! echo 'puts [info patchlevel]' | "$prefix/bin/tclsh9.0" | grep -qx "$VEK_TCL9_VERSION"; then
  say "the new $prefix/bin/tclsh9.0 does not report $VEK_TCL9_VERSION"
  exit 1
fi
touch "$prefix/.complete"
# Builds of other inputs are not used again.
for old in "$cache"/tcltk-*; do
  [ "$old" = "$prefix" ] || rm -rf "$old"
done
rm -rf "$cache/tarballs" "$cache/lists" "$cache/apt" "$cache/current" "$cache/tarballs.current"
say "Tcl/Tk $VEK_TCL9_VERSION ready in $prefix"
echo "$prefix"

#!/bin/bash
# Builds Tcl/Tk 9.0 from Debian's source packages into a cache folder outside
# the clone and prints its prefix on standard output. Debian 12 has no Tcl 9:
# the sources come from trixie, or from sid where trixie's files are not
# served, through a private apt state, so the system's apt sources stay as
# they are and none of 9's binary packages is installed. The upstream
# tarballs are checked against the index's SHA-256 sums; a build is reused
# while the tarballs are the same. Installs what the build needs (as root)
# or says what to install.
# Usage: scripts/tcl9.sh      (VEK_JOBS: parallel jobs, default all cores)
#        scripts/tcl9.sh --tarballs   (only fetches and checks the upstream
#        tarballs; prints their paths, Tcl's first, for other builds of them)
set -euo pipefail
mode=${1:-}
cd "$(dirname "$0")/.."
. scripts/deps.sh
vek_need_packages $VEK_TCL9_PACKAGES

cache=${XDG_CACHE_HOME:-$HOME/.cache}/vekphoto/tcl9
jobs=${VEK_JOBS:-$(nproc)}
# Bump when the configure options below change, so that old builds go.
recipe=1
mkdir -p "$cache/lists/partial" "$cache/apt/archives/partial" "$cache/tarballs"
exec 9>"$cache/lock"
flock 9

say() { echo "tcl9: $*" >&2; }

mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
mirror=${mirror:-http://deb.debian.org/debian}
suites="trixie sid"
for suite in $suites; do
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main"
done >"$cache/sources.list"
apt_private=(-o "Dir::Etc::sourcelist=$cache/sources.list" -o Dir::Etc::sourceparts=/dev/null
  -o "Dir::State::Lists=$cache/lists" -o "Dir::Cache=$cache/apt"
  -o "APT::Sandbox::User=$(id -un)")

# The upstream tarball of PACKAGE in SUITE's index, newest version first:
# one "version sha256 file" line per version.
orig_tarballs() {
  local index
  for index in "$cache"/lists/*_dists_"$1"_main_source_Sources*; do
    [ -e "$index" ] || continue
    /usr/lib/apt/apt-helper cat-file "$index"
  done | awk -v package="$2" '
    /^Package: / { inside = ($2 == package) }
    inside && /^Version: / { version = $2 }
    inside && /^Checksums-Sha256:/ { sums = 1; next }
    sums && /^ / { if ($3 ~ /\.orig\.tar\./) print version, $1, $3; next }
    { sums = 0 }' | sort -u -k1,1 | sort -r -V -k1,1
}

# Whether FILE has the SHA-256 sum SUM.
matches() { echo "$1  $2" | sha256sum --quiet -c - >/dev/null 2>&1; }

# Puts PACKAGE's upstream tarball from SUITE into the cache, checked against
# the index; prints its file name. Fails when no version's tarball is served.
fetch_tarball() {
  local suite=$1 package=$2 version sum file scratch
  while read -r version sum file; do
    if ! matches "$sum" "$cache/tarballs/$file"; then
      scratch=$(mktemp -d "$cache/fetch.XXXXXX")
      # apt fails the whole call when the .dsc or Debian's patches are not
      # served; only the upstream tarball is needed, and it is checked here.
      (cd "$scratch" && apt-get "${apt_private[@]}" source --download-only \
        "$package=$version") >"$cache/fetch.log" 2>&1 || true
      if matches "$sum" "$scratch/$file"; then
        mv "$scratch/$file" "$cache/tarballs/$file"
      fi
      rm -rf "$scratch"
    fi
    if matches "$sum" "$cache/tarballs/$file"; then
      echo "$file"
      return 0
    fi
    say "$suite: $package $version: $file is not served or does not match the index"
  done < <(orig_tarballs "$suite" "$package")
  return 1
}

# When the sources cannot be had (offline, or a new version not served yet)
# the last complete build still serves; without one, LOG says why.
last_build_or_fail() {
  if [ "$mode" = --tarballs ]; then
    if [ -f "$cache/tarballs.current" ] && xargs -a "$cache/tarballs.current" ls >/dev/null 2>&1; then
      say "$1; using the last tarballs"
      cat "$cache/tarballs.current"
      exit 0
    fi
  elif [ -f "$cache/current" ] && [ -f "$(cat "$cache/current")/.complete" ]; then
    say "$1; using the last build"
    cat "$cache/current"
    exit 0
  fi
  cat "$2" >&2 2>/dev/null || true
  say "$1"
  exit 1
}

if ! apt-get "${apt_private[@]}" update -qq >"$cache/update.log" 2>&1; then
  last_build_or_fail "cannot read Debian's source index" "$cache/update.log"
fi

tcl_tarball="" tk_tarball=""
for suite in $suites; do
  if tcl_tarball=$(fetch_tarball "$suite" tcl9.0) && tk_tarball=$(fetch_tarball "$suite" tk9.0); then
    break
  fi
  tcl_tarball="" tk_tarball=""
done
if [ -z "$tk_tarball" ]; then
  last_build_or_fail "no suite of $suites serves the tarballs of tcl9.0 and tk9.0" \
    "$cache/fetch.log"
fi

printf '%s\n' "$cache/tarballs/$tcl_tarball" "$cache/tarballs/$tk_tarball" >"$cache/tarballs.current"
if [ "$mode" = --tarballs ]; then
  cat "$cache/tarballs.current"
  exit 0
fi

key=$( (echo "$recipe"; cd "$cache/tarballs" && sha256sum "$tcl_tarball" "$tk_tarball") |
  sha256sum | cut -c1-12)
version=${tcl_tarball#tcl9.0_}
version=${version%%.orig*}
version=${version%%+*}
prefix=$cache/tcltk-$version-$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix" >"$cache/current"
  echo "$prefix"
  exit 0
fi

say "building Tcl/Tk $version from $tcl_tarball and $tk_tarball into $prefix"
rm -rf "$prefix" "$cache/work"
mkdir -p "$cache/work"
tar -xf "$cache/tarballs/$tcl_tarball" -C "$cache/work"
tar -xf "$cache/tarballs/$tk_tarball" -C "$cache/work"
log=$cache/build.log
if ! (set -e
  cd "$cache/work"/tcl9*/unix
  ./configure --prefix="$prefix"
  make -j"$jobs"
  make install
  cd "$cache/work"/tk9*/unix
  ./configure --prefix="$prefix" --with-tcl="$prefix/lib"
  make -j"$jobs"
  make install) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  say "the build failed; its log is $log"
  exit 1
fi
rm -rf "$cache/work"
if ! echo 'puts [info patchlevel]' | "$prefix/bin/tclsh9.0" | grep -qx "$version"; then
  say "the new $prefix/bin/tclsh9.0 does not report $version"
  exit 1
fi
touch "$prefix/.complete"
echo "$prefix" >"$cache/current"
# Builds and tarballs of other sources are not used again.
for old in "$cache"/tcltk-*; do
  [ "$old" = "$prefix" ] || rm -rf "$old"
done
for old in "$cache"/tarballs/*; do
  case $(basename "$old") in
    "$tcl_tarball" | "$tk_tarball") ;;
    *) rm -f "$old" ;;
  esac
done
say "Tcl/Tk $version ready in $prefix"
echo "$prefix"

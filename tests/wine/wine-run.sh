#!/bin/sh
# Runs a Windows program under Wine with an X display (tests/with-display.sh)
# and passes its exit status on. Arguments that are absolute paths of files
# or folders here are handed over as Z: paths, Wine's drive for /.
# WINEPREFIX is the caller's (the test suite gives each build folder its
# own); a prefix that is not there yet is made once, also when several
# tests start together. Exits 77 when Wine is not installed.
# Usage: wine-run.sh PROGRAM ?ARG ...?
#        wine-run.sh --find     (prints the Wine loader)
#        wine-run.sh --server   (prints Wine's server program)
set -eu
here=$(cd "$(dirname "$0")" && pwd)

# Debian keeps the loader in Wine's library folder, off the PATH.
wine=""
for candidate in wine64 wine /usr/lib/wine/wine64 /usr/lib/x86_64-linux-gnu/wine/wine64; do
  if [ -z "$wine" ] && command -v "$candidate" >/dev/null 2>&1; then
    wine=$(command -v "$candidate")
  fi
done
if [ -z "$wine" ]; then
  echo "skipped: needs Wine (Debian: wine64)" >&2
  exit 77
fi
case ${1:-} in
  --find)
    echo "$wine"
    exit 0 ;;
  --server)
    for server in "$(dirname "$wine")/wineserver64" "$(dirname "$wine")/wineserver" wineserver; do
      if command -v "$server" >/dev/null 2>&1; then
        command -v "$server"
        exit 0
      fi
    done
    echo "no wineserver beside $wine" >&2
    exit 1 ;;
esac

export WINEDEBUG=-all
# No dialogs offering to download Mono or Gecko into a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "${WINEPREFIX:-}" ] && [ ! -e "$WINEPREFIX/.vek-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock -o "$WINEPREFIX.lock" sh -c '
    [ -e "$WINEPREFIX/.vek-ready" ] && exit 0
    "$1" wineboot -i >/dev/null 2>&1 && touch "$WINEPREFIX/.vek-ready"' make-prefix "$wine"
fi

program=$1
shift
for argument in "$@"; do
  case $argument in
    /*) [ -e "$argument" ] && argument=Z:$argument ;;
  esac
  set -- "$@" "$argument"
  shift
done
exec "$here/../with-display.sh" "$wine" "$program" "$@"

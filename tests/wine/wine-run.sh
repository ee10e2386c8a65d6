#!/bin/sh
# Runs a Windows program under Wine with an X display (tests/with-display.sh)
# and passes its exit status on. Arguments that are absolute paths of files
# or folders here are handed over as Z: paths, Wine's drive for /.
# WINEPREFIX is the caller's (the test suite gives each build folder its
# own); a prefix that is not there yet is made once, also when several
# tests start together. Exits 77 when Wine is not installed. The program's
# error output comes once it has ended; when it fails, its exit status and
# Wine's own error lines follow.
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

# Wine's own error lines are kept, and shown when the program fails.
export WINEDEBUG=-all,err+all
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
# A run that fails says why: its exit status and what Wine itself wrote.
# Wine's lines start with "err:" (or a thread id and ":err:") or "wine".
log=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
show_log() {
  grep -v -E '^([0-9a-f]+:)?err:' "$log" >&2 || true
  if [ "$1" -ne 0 ]; then
    echo "wine-run.sh: $program ended with status $1; Wine's own lines:" >&2
    grep -E '^([0-9a-f]+:)?err:|^wine' "$log" >&2 || echo "(none)" >&2
  fi
  rm -f "$log"
}
trap 'show_log 143; exit 143' TERM
trap 'show_log 130; exit 130' INT
# Wine maps the shared user data at a fixed address. In a randomised
# address space something else now and then lies there first, and the
# program ends at once ("failed to map the shared user data: c0000018");
# without randomisation for Wine's processes the layout is the same each
# time.
fixed_layout=""
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed_layout="setarch $(uname -m) -R"
fi
status=0
"$here/../with-display.sh" $fixed_layout "$wine" "$program" "$@" 2>"$log" || status=$?
trap - TERM INT
show_log "$status"
exit "$status"

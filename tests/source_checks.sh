#!/bin/bash
# The source checks (scripts/check-sources.sh) on a scratch git copy of the
# tree: the copy as it is passes; each row of the table below plants one
# fault into it, and the check must fail and name each file:line of the row
# (or, for a row that expects "pass", must still pass: text that only looks
# like a fault). The copy is reset between rows.
# Usage: tests/source_checks.sh ?SOURCE_DIR?   (exits 77 without git, groff or man)
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/..}" && pwd -P)
check=$src/scripts/check-sources.sh
for tool in git groff man; do
  if ! command -v $tool >/dev/null; then
    echo "skipped: no $tool (scripts/deps.sh, VEK_SOURCE_CHECK_PACKAGES)"
    exit 77
  fi
done
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
work=$(mktemp -d "${TMPDIR:-/tmp}/vek-source-checks.XXXXXX")
trap 'rm -rf "$work"' EXIT
copy=$work/tree
mkdir "$copy"

# The tree's files as they are now, committed alone in a scratch repository:
# git's tracked files, or outside git every file but the build's.
if [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$src" ]; then
  git -C "$src" ls-files -z
else
  (cd "$src" && find . \( -path ./.git -o -path './build*' -o -path ./out -o -path ./dist \) \
    -prune -o -type f ! -name '*.o' ! -name '*.so' -print0)
fi | (cd "$src" && while IFS= read -r -d '' file; do
  if [ -f "$file" ] && [ ! -L "$file" ]; then printf '%s\0' "$file"; fi
done) | tar -C "$src" --null -T - -cf - | tar -C "$copy" -xf -
git_copy() { git -C "$copy" -c user.name=test -c user.email=test@example.invalid "$@"; }
git_copy init -q
git_copy add -A -f .
git_copy commit -q -m scratch

# Marker lines made here, so that no line of this file starts with one.
lt=$(printf '%7s' '' | tr ' ' '<')
gt=$(printf '%7s' '' | tr ' ' '>')
bar=$(printf '%7s' '' | tr ' ' '|')
eq=$(printf '%7s' '' | tr ' ' '=')
version=$(cat "$copy/VERSION")
wrong=${version%%.*}.99.0
wrong_minor=${version%%.*}.99
# The line of FILE (in the copy) that first matches the regular expression.
line_of() { grep -nE "$2" "$copy/$1" | head -n 1 | cut -d: -f1; }
# Inserts TEXT (through printf %b: \r, \xHH) before line N of FILE, keeping
# the file's mode.
insert() {
  TEXT=$(printf '%b' "$3") awk -v n="$2" 'FNR == n { print ENVIRON["TEXT"] } 1' "$copy/$1" \
    >"$work/inserted"
  cat "$work/inserted" >"$copy/$1"
}
threads=$(line_of doc/VEKPhoto.n '^\.SH "THREADS')
description=$(line_of doc/VEKPhoto.n '^\.SH DESCRIPTION')
tool_description=$(line_of doc/vekphoto.1 '^\.SH DESCRIPTION')
tool_version=$(line_of tools/vekphoto '^ *variable version ')
folder=$(line_of doc/DEVELOPING.md 'vekphoto[0-9]')
wheel=$(line_of README.md 'py3-none-manylinux')

# name | the file:line items the check must name, or "pass" | how to plant
# the fault (shell, run in the copy: the rest of the line).
rows=$(
  cat <<ROWS
conflict block in the manual | doc/VEKPhoto.n:$((threads + 1)) doc/VEKPhoto.n:$((threads + 3)) doc/VEKPhoto.n:$((threads + 5)) | insert doc/VEKPhoto.n $((threads + 1)) '$lt HEAD'; insert doc/VEKPhoto.n $((threads + 3)) '$eq'; insert doc/VEKPhoto.n $((threads + 5)) '$gt lib-faults'
diff3 base marker in C++ | src/init/init.cpp:5 | insert src/init/init.cpp 5 '$bar merged common ancestors'
lone end marker in a script | scripts/gallery.sh:3 | insert scripts/gallery.sh 3 '$gt main'
marker in CRLF text | README.md:2 | insert README.md 2 '$lt HEAD\\r'
a heading's underline is text | pass | insert README.md 2 'Heading'; insert README.md 3 '$eq'
marker bytes in a binary file | pass | printf '\\0\\n%s x\\n' '$lt' >>doc/gallery.png
marker in an untracked file | pass | echo '$lt HEAD' >stray.txt
wrong .TH version | doc/vekphoto.1:4 | sed -i '4s/ $version / $wrong /' doc/vekphoto.1
wrong tool version | tools/vekphoto:$tool_version | sed -i 's/^\( *variable version \).*/\1$wrong/' tools/vekphoto
VERSION changed alone | doc/VEKPhoto.n:4 doc/vekphoto.1:4 tools/vekphoto:$tool_version | echo $wrong >VERSION
stale wheel name in README | README.md:$wheel | sed -i 's/vekphoto-VERSION-py3/vekphoto-$wrong-py3/' README.md
stale package folder | doc/DEVELOPING.md:$folder | sed -i '${folder}s/vekphoto[0-9.]*[0-9]/vekphoto$wrong_minor/' doc/DEVELOPING.md
stale package require | python/README.md:3 | insert python/README.md 3 '    package require VEKPhoto $wrong'
unknown macro | doc/VEKPhoto.n:$description | insert doc/VEKPhoto.n $description '.XX not a macro'
non-ASCII byte in a page | doc/vekphoto.1:$tool_description | insert doc/vekphoto.1 $tool_description 'caf\\xc3\\xa9'
new page with a warning | doc/extra.3:3 | printf '.TH extra 3 $version\\n.SH NAME\\n.XX x\\n' >doc/extra.3; git add doc/extra.3
ROWS
)

run_check() { bash "$check" "$copy" >"$work/out" 2>&1; }
if ! run_check; then
  echo "FAILED: the unchanged copy does not pass:"
  cat "$work/out"
  exit 1
fi
echo "ok: the unchanged copy passes"
failures=0
while IFS='|' read -r name expected plant; do
  read -r name <<<"$name"
  read -r expected <<<"$expected"
  (cd "$copy" && eval "$plant") </dev/null
  if run_check; then status=pass; else status=fail; fi
  if [ "$expected" = pass ]; then
    ok=$([ $status = pass ] && echo 1 || echo 0)
  else
    ok=$([ $status = fail ] && echo 1 || echo 0)
    for item in $expected; do
      grep -qF "check-sources: $item:" "$work/out" || ok=0
    done
  fi
  if [ "$ok" = 1 ]; then
    echo "ok: $name ($status${expected:+: $expected})"
  else
    echo "FAILED: $name: expected $expected, the check ended with $status:"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  fi
  git_copy reset -q --hard
  git_copy clean -q -f -d -x
done <<<"$rows"
if [ $failures -gt 0 ]; then
  echo "FAILED: $failures rows"
  exit 1
fi
echo "every row as expected"

#!/bin/bash
# Runs .clang-tidy's checks on every library source that a build folder
# compiles, from its compile database (CMAKE_EXPORT_COMPILE_COMMANDS): the
# Windows-only sources have no entry in a Linux build's. Any finding fails.
# Usage: scripts/tidy.sh ?build folder?   (default build/)
# VEK_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
database=$dir/compile_commands.json
if [ ! -f "$database" ]; then
  echo "no $database: configure $dir with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
  exit 1
fi
# The tree's src/ as the database writes it, from the entry one source
# always has.
root=$(grep -o '"file": "[^"]*/src/init/init\.cpp"' "$database" | head -n 1 |
  sed 's/^"file": "//; s#/src/init/init\.cpp"$##')
# Each source once, though the library and its fault-injection twin both
# compile it. Compiler warnings are the compiler's (the build has them as
# errors); the counts of the ones clang-tidy leaves out are noise.
grep -o '"file": "[^"]*"' "$database" | sed 's/^"file": "//; s/"$//' |
  grep -F "$root/src/" | sort -u |
  xargs -P "${VEK_JOBS:-$(nproc)}" -n 1 clang-tidy -p "$dir" --quiet --extra-arg=-Wno-error 2>&1 |
  { grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true; }

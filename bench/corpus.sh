#!/bin/bash
# The tool on a corpus of real files from other projects' test data: the
# images in the pinned upstream sources of libpng (contrib/pngsuite), libtiff
# (test/images) and libjpeg-turbo (testimages). Each file is run alone
# (-fit 64x64 to PNG), and the files are counted by outcome: written,
# written with a warning, refused with a reason, failed (a crash, an
# internal error, or no line saying why). Then the whole corpus as one
# batch at -j 1: a batch that dies early writes fewer files. Prints
# figures; asserts nothing.
#   bench/corpus.sh ?TOOL?    (default: this tree's tools/vekphoto)
# VEKPHOTO_LIB names the library (default: the Tcl 8 one in build/). The
# corpus is unpacked once into ${XDG_CACHE_HOME:-$HOME/.cache}/vekphoto/corpus,
# under a key of the three pins.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/pinned-sources.sh
. scripts/layout.sh
tool=${1:-$PWD/tools/vekphoto}
export VEKPHOTO_LIB=${VEKPHOTO_LIB:-$PWD/build/$vek_library_tcl8}
unset DISPLAY

key=$(vek_cache_key "$(echo "$VEK_PINNED_SOURCES" | grep -E '^(libpng|tiff|libjpeg-turbo) ')")
corpus=$VEK_CACHE/corpus/$key
if [ ! -f "$corpus/.done" ]; then
  rm -rf "$corpus"
  mkdir -p "$corpus/unpacked" "$corpus/files"
  for name in libpng tiff libjpeg-turbo; do
    tar -xf "$(vek_fetch_pinned "$name")" -C "$corpus/unpacked" \
      --wildcards '*/contrib/pngsuite/*' '*/test/images/*' '*/testimages/*' 2>/dev/null || true
  done
  # One flat folder, each name prefixed by its project so that none collide.
  find "$corpus/unpacked" -type f \( -iname '*.png' -o -iname '*.tif' -o -iname '*.tiff' \
    -o -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.bmp' -o -iname '*.ppm' -o -iname '*.pgm' \
    -o -iname '*.gif' \) -print0 |
    while IFS= read -r -d '' file; do
      project=${file#"$corpus/unpacked/"}
      project=${project%%/*}
      cp "$file" "$corpus/files/${project%%-*}-$(basename "$file")"
    done
  touch "$corpus/.done"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
written=0 warned=0 refused=0 failed=0
failures="" reasons=""
for file in "$corpus"/files/*; do
  status=0
  "$tool" -fit 64x64 "$file" "$work/out.png" 2>"$work/err" || status=$?
  lines=$(wc -l <"$work/err")
  if [ $status -eq 0 ] && [ "$lines" -eq 0 ]; then
    written=$((written + 1))
  elif [ $status -eq 0 ]; then
    warned=$((warned + 1))
  elif [ $status -eq 1 ] && [ "$lines" -ge 1 ] && ! grep -q 'internal error' "$work/err"; then
    refused=$((refused + 1))
    reasons+="  $(head -n 1 "$work/err" | sed "s|^vekphoto: $corpus/files/||")"$'\n'
  else
    failed=$((failed + 1))
    failures+="  $(basename "$file"): exit $status: $(head -c 200 "$work/err" | tr '\n' ' ')"$'\n'
  fi
  rm -f "$work/out.png"
done
total=$((written + warned + refused + failed))
echo "corpus: $total files ($(ls "$corpus/files" | sed 's/.*\.//' | tr A-Z a-z | sort | uniq -c |
  awk '{printf "%s%d %s", (NR > 1 ? ", " : ""), $1, $2}')), tool $tool"
echo "one run a file: $written written, $warned written with a warning or note," \
  "$refused refused with a reason, $failed failed"
[ -n "$reasons" ] && printf 'refused:\n%s' "$reasons"
[ -n "$failures" ] && printf 'failed:\n%s' "$failures"
status=0
"$tool" -j 1 -fit 64x64 -o "$work/batch" "$corpus"/files/* 2>"$work/batch.err" || status=$?
echo "one batch at -j 1: exit $status, $(find "$work/batch" -type f 2>/dev/null | wc -l) files" \
  "written; its last line: $(tail -n 1 "$work/batch.err")"

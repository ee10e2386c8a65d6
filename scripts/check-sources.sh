#!/bin/bash
# The source checks that the test command runs first, before anything is
# built (in --quick too). It refuses:
#  - merge-conflict markers in any file git tracks (binary files skipped);
#  - manual pages (doc/*.n, doc/*.1, any tracked file with a .TH line or a
#    man section's extension) that do not render cleanly: groff -ww -z -man
#    (also with -rW1 -Tutf8, as the zip's VEKPhoto.txt is made) and
#    man --warnings -l must print nothing, and the source must be ASCII;
#  - version literals that differ from VERSION: the .TH lines, the tool's
#    "variable version" line, and anywhere outside CHANGELOG.md a release
#    file's name (vekphoto-X.Y.Z..., vekphoto_X.Y.Z-1...), the package folder
#    (vekphotoX.Y) and a version after "package require VEKPhoto";
#  - manual pages whose filter defaults differ from
#    src/filters/filter_defaults.h.
# Every finding names the file and line and says what to do; all of them are
# reported, then the status is 1.
# Usage: scripts/check-sources.sh ?ROOT?
# ROOT: the top of the work tree to check (default: this project). Outside a
# git work tree (an unpacked source archive) every file under ROOT but
# build*/, out/, dist/ and *.o, *.so (as .gitignore has them) counts as
# tracked.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "${1:-$here}" && pwd -P)
. "$here/scripts/deps.sh"
vek_need_packages $VEK_SOURCE_CHECK_PACKAGES
# Git's variables from a caller (a hook) would point git elsewhere.
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
cd "$root"
export LC_ALL=C

problems=0
# Reports one finding: FILE:LINE: what, and what to do.
problem() {
  echo "check-sources: $*" >&2
  problems=$((problems + 1))
}

# --- The files: those git tracks that are there as regular files.
files=()
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  scope="tracked by git"
  while IFS= read -r -d '' file; do
    [ -f "$file" ] && [ ! -L "$file" ] && files+=("$file")
  done < <(git ls-files -z)
else
  scope="under $root (not a git work tree)"
  while IFS= read -r -d '' file; do
    files+=("${file#./}")
  done < <(find . \( -path ./.git -o -path './build*' -o -path ./out -o -path ./dist \) -prune \
    -o -type f ! -name '*.o' ! -name '*.so' -print0 | sort -z)
fi
# Runs grep with the arguments on every text file (-I: binary files are
# skipped); prints nothing and succeeds when nothing matches.
grep_files() {
  [ ${#files[@]} -gt 0 ] || return 0
  printf '%s\0' "${files[@]}" | xargs -0 grep -I "$@" -- || [ $? = 1 ]
}

# --- Conflict markers: <<<<<<< , ||||||| and >>>>>>> at the start of a line
# (followed by a space and a label, or nothing), and ======= alone on its
# line between them. A ======= elsewhere (a heading's underline) is text.
markers='^(<<<<<<<|>>>>>>>|\|\|\|\|\|\|\|)( |$)'
while IFS= read -r found; do
  problem "${found%%: *}: a merge-conflict marker (${found#*: }): merge the two sides into" \
    "one text that is true of the code now, then delete the marker lines"
done < <(grep_files -lE "$markers" | while IFS= read -r file; do
  MARKERS=$markers awk -v file="$file" '
    { sub(/\r$/, "") }
    $0 ~ ENVIRON["MARKERS"] {
      print file ":" FNR ": " $0
      inside = substr($0, 1, 1) != ">"
      next
    }
    inside && $0 == "=======" { print file ":" FNR ": " $0 }
  ' "$file"
done)

# --- The version: VERSION holds it, X.Y.Z.
version=$(cat VERSION 2>/dev/null || true)
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  problem "VERSION:1: must be one line with the version number X.Y.Z, got \"$version\""
  version=
fi
# The version cut to as many parts as $1 has: 1.0 of 1.0.0 for 1.0.
version_like() {
  local parts=${1//[^.]/}
  echo "$version" | cut -d. -f1-$((${#parts} + 1))
}

# --- Manual pages: any tracked file with a .TH line, or named for a manual
# section (page.n, page.1, page.3tcl, ...).
pages=()
while IFS= read -r page; do
  pages+=("$page")
done < <({
  grep_files -lE '^\.TH '
  printf '%s\n' "${files[@]}" | grep -E '\.([1-9][a-z]*|n)$' || true
} | sort -u)
for page in "${pages[@]}"; do
  # Each warning as FILE:LINE: what (groff names the file, man its input),
  # after the command that gave it and a separator.
  s=$'\037'
  rendered=$({
    groff -ww -z -man "$page" 2>&1 | sed "s/^/groff -ww -z -man$s/" ||
      echo "groff -ww -z -man${s}failed with status $?"
    groff -ww -z -rW1 -Tutf8 -man "$page" 2>&1 | sed "s/^/groff -ww -z -rW1 -Tutf8 -man$s/" ||
      echo "groff -ww -z -rW1 -Tutf8 -man${s}failed with status $?"
    MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null | sed "s/^/man --warnings -l$s/" ||
      echo "man --warnings -l${s}failed with status $?"
  } | sed -E "s#$s(troff: )?(<standard input>|$page):([0-9]+): #$s\3$s#" |
    awk -F "$s" -v OFS="$s" '{
        key = $2 OFS $3
        if (!(key in how)) { order[++n] = key; how[key] = $1 } else { how[key] = how[key] ", " $1 }
      }
      END { for (i = 1; i <= n; i++) print how[order[i]], order[i] }')
  while IFS=$s read -r how where what; do
    [ -n "$how" ] || continue
    if [ -z "$what" ]; then
      what=$where
      where=
    fi
    problem "$page${where:+:$where}: $what (from $how on $page): mend the page there"
  done <<<"$rendered"
  # groff without preconv (the zip's VEKPhoto.txt) reads bytes as Latin-1.
  while IFS=: read -r line _; do
    problem "$page:$line: a byte outside ASCII in a manual page: write the character as a" \
      "groff escape (\\(mc for the micro sign, \\['e] for e acute; groff_char(7))"
  done < <(grep -naP '[^\x00-\x7f]' "$page" || true)
  # .TH title section version ...: the installed page gets VERSION at
  # configure time (cmake/install.cmake); this copy is what man -l shows.
  th=$(grep -nE '^\.TH ' "$page" | head -n 1 || true)
  if [ -z "$th" ]; then
    problem "$page: no .TH line: a manual page starts with .TH TITLE SECTION VERSION ..."
  elif [ -n "$version" ]; then
    th_version=$(echo "${th#*:}" | awk '{ gsub(/"/, "", $4); print $4 }')
    if [ "$th_version" != "$version" ]; then
      problem "$page:${th%%:*}: the .TH line says version \"$th_version\", VERSION says $version:" \
        "write $version there"
    fi
  fi
done

# --- Version literals that stay in the sources, each compared with VERSION.
if [ -n "$version" ]; then
  # The tool's own line (its installed and released copies get VERSION at
  # configure time; this one serves a copy run outside a tree).
  if [ -f tools/vekphoto ]; then
    tool_lines=$(grep -nE '^ *variable version ' tools/vekphoto || true)
    if [ "$(echo "$tool_lines" | grep -c .)" != 1 ]; then
      problem "tools/vekphoto: must set its version on one line of its own" \
        "(variable version $version; cmake/install.cmake writes VERSION over it)"
    else
      tool_version=$(echo "${tool_lines#*:}" | awk '{ print $3 }')
      if [ "$tool_version" != "$version" ]; then
        problem "tools/vekphoto:${tool_lines%%:*}: variable version $tool_version, VERSION says" \
          "$version: write $version there"
      fi
    fi
  fi
  # Anywhere but the history: a release file's name, the package folder, a
  # version asked of package require. Prose writes VERSION for the number.
  release_name='vekphoto[-_ ]v?[0-9]+\.[0-9]+\.[0-9]+'
  folder='vekphoto[0-9]+\.[0-9]+([^.0-9]|$)'
  required='package +require +(-exact +)?VEKPhoto( |\\f[BIRP]|\?)*[0-9]+(\.[0-9]+)*'
  while IFS= read -r found; do
    file=${found%%:*}
    rest=${found#*:}
    line=${rest%%:*}
    text=${rest#*:}
    case $file in CHANGELOG.md | VERSION) continue ;; esac
    case ${text,,} in
      package*) number=$(echo "$text" | grep -oE '[0-9]+(\.[0-9]+)*$') ;;
      *)
        text=${text%[^0-9]}
        number=$(echo "$text" | grep -oE '[0-9]+\.[0-9]+(\.[0-9]+)?' | head -n 1)
        ;;
    esac
    expected=$(version_like "$number")
    if [ "$number" != "$expected" ]; then
      problem "$file:$line: \"$text\" has version $number, VERSION says $version: write" \
        "$expected, or VERSION for the number"
    fi
  done < <(grep_files -HnoiE "$release_name|$folder|$required")
fi

# --- The filters' defaults: the manual pages state the numbers that
# src/filters/filter_defaults.h holds (the tool prints them from there).
defaults_header=src/filters/filter_defaults.h
if [ -f "$defaults_header" ]; then
  # Each default as its texts show it: "sharpen 0.5", "smooth 1.0", "edges 30".
  declare -A filter_default=()
  while read -r name value decimals; do
    filter_default[$name]=$(printf '%.*f' "$decimals" "$value")
  done < <(sed -nE 's/^inline constexpr FilterDefault [a-z_]+ = \{"([a-z]+)", ([0-9.]+), ([0-9]+)\};$/\1 \2 \3/p' \
    "$defaults_header")
  if [ "${#filter_default[@]}" != 3 ]; then
    problem "$defaults_header: expected the three filters' defaults, one" \
      "'inline constexpr FilterDefault name = {\"filter\", value, decimals};' line each"
  else
    sharpen=${filter_default[sharpen]} smooth=${filter_default[smooth]} edges=${filter_default[edges]}
    for phrase in "doc/VEKPhoto.n:default: strength $sharpen, scale $smooth," \
      "doc/VEKPhoto.n:threshold $edges. " "doc/VEKPhoto.n:With the default $edges," \
      "doc/vekphoto.1:(strength, default $sharpen)" "doc/vekphoto.1:(scale, default $smooth)" \
      "doc/vekphoto.1:(threshold, default $edges)"; do
      page=${phrase%%:*}
      if [ -f "$page" ] && ! grep -qF -- "${phrase#*:}" "$page"; then
        problem "$page: has no \"${phrase#*:}\": the filters' defaults are those of" \
          "$defaults_header; write them so"
      fi
    done
  fi
fi

if [ $problems -gt 0 ]; then
  echo "check-sources: FAILED: $problems problems in $root" >&2
  exit 1
fi
echo "check-sources: no conflict markers in ${#files[@]} files $scope, ${#pages[@]} manual" \
  "pages render cleanly, every version literal says $version"

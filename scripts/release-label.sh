# Sourced by the release scripts: the name that a release's files carry.
# It is VERSION only for a release: CHANGELOG.md has a part for VERSION, its
# [Unreleased] part is empty, and the committed tree is the one built. Any
# other build is named as what it is, a snapshot after VERSION:
# VERSION+gitYYYYMMDD.HASH (the commit's date in UTC and its hash), with
# .dirty where tracked files differ from the commit. Debian and Python both
# sort such a version after VERSION, and package indexes refuse it. The
# library's own version (package require) stays VERSION.
vek_release_label() {
  local version label changed
  version=$(head -n 1 VERSION)
  changed=$(git status --porcelain --untracked-files=no)
  if vek_is_release && [ -z "$changed" ]; then
    echo "$version"
    return
  fi
  label=$version+git$(TZ=UTC0 git log -1 --format=%cd --date=format-local:%Y%m%d HEAD)
  label=$label.$(git rev-parse --short=7 HEAD)
  if [ -n "$changed" ]; then
    label=$label.dirty
  fi
  echo "$label"
}

# Whether CHANGELOG.md says that VERSION is released: a part for it, and
# nothing under [Unreleased].
vek_is_release() {
  grep -q "^## \[$(head -n 1 VERSION)\]" CHANGELOG.md &&
    [ -z "$(awk '/^## \[Unreleased\]/ {inside = 1; next} /^## \[/ {inside = 0}
      inside && NF' CHANGELOG.md)" ]
}

#!/bin/bash
# Makes the release of the committed tree into dist/: the whole test command
# (scripts/test.sh), whose last steps pack the builds it has just tested
# (scripts/pack-release.sh), check the result (scripts/check-release.sh),
# install the Debian package into a throwaway system as root
# (scripts/deb-chroot.sh), and only then put it into dist/ in place of the
# last one. Nothing is reused from an earlier run untested, and a failed
# run leaves dist/ as it was. The files are named by VERSION for a release
# (CHANGELOG.md has its part and nothing under [Unreleased]) and as a
# snapshot otherwise: see scripts/release-label.sh.
# A release leaves nothing out: it refuses the variables that leave steps
# out of the test command, and fails where a step cannot run (Tcl/Tk 9,
# the Windows cross compiler and Wine, the arm64 cross compiler and qemu).
# Usage: scripts/release.sh      (VEK_JOBS: parallel jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
for variable in VEK_NO_TCL9 VEK_NO_RELEASE VEK_NO_WINDOWS VEK_NO_WINE VEK_NO_ARM64; do
  if [ "${!variable:-0}" != 0 ]; then
    echo "release: $variable=${!variable} would leave part of the release out" >&2
    exit 1
  fi
done
if [ $# -gt 0 ]; then
  echo "usage: scripts/release.sh" >&2
  exit 2
fi
VEK_RELEASE_ALL=1 exec bash scripts/test.sh

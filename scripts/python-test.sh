#!/bin/bash
# Tests a vekphoto wheel as a user gets it: installs it into a fresh virtual
# environment of Debian's Python (which sees Debian's tkinter on Tcl/Tk 8.6,
# pytest and Pillow) and runs python/tests there under a display. The
# package's Tcl folder is also loaded by plain tclsh: VEK_TCLSH8 (default
# tclsh8.6) and VEK_TCLSH9 (default the Tcl 9 build's, when build-tcl9/ has
# one). Installs what is missing (as root) or says what to install.
# Usage: scripts/python-test.sh WHEEL ?PYTEST-ARGUMENT ...?
set -euo pipefail
if [ $# -lt 1 ] || [ ! -f "$1" ]; then
  echo "usage: scripts/python-test.sh WHEEL ?PYTEST-ARGUMENT ...?" >&2
  exit 2
fi
wheel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/deps.sh
vek_need_packages xvfb xauth tcl tk $VEK_PYTHON_TEST_PACKAGES

export VEK_TCLSH8=${VEK_TCLSH8:-$(command -v tclsh8.6)}
if [ -z "${VEK_TCLSH9:-}" ] && [ -f build-tcl9/CMakeCache.txt ]; then
  export VEK_TCLSH9=$(sed -n 's/^TCL_TCLSH:FILEPATH=//p' build-tcl9/CMakeCache.txt)
fi

# Debian's Python, not the first python3 on PATH: that one may lack tkinter
# or be built against another Tcl.
venv=$root/build-python/venv
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
PIP_DISABLE_PIP_VERSION_CHECK=1 "$venv/bin/python" -m pip install -q --no-index --no-deps "$wheel"
# Outside the source tree, so that only the installed package can be imported.
cd "$root/build-python"
VEK_TEST_INSTALLED=1 exec "$root/tests/with-display.sh" "$venv/bin/python" -m pytest -q -p no:cacheprovider \
  "$root/python/tests" "$@"

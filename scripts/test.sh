#!/bin/bash
# Builds VEKPhoto and runs the whole test suite. Installs what is missing
# (as root) or says what to install. Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vek_need_packages $VEK_BUILD_PACKAGES
vek_want_packages $VEK_WINE_PACKAGES

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEK_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

# One virtual display for the whole run when there is none.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" \
    ctest --test-dir build --output-on-failure -j "$jobs"
fi
ctest --test-dir build --output-on-failure -j "$jobs"

#!/bin/sh
# Writes WRAPPER, a host script that runs the arm64 PROGRAM of SYSROOT
# under qemu-user (qemu-run.sh beside this) with WRAPPER as the program's
# argv[0]:   wrapper.sh SYSROOT PROGRAM WRAPPER
# Tcl takes [info nameofexecutable] from argv[0]: a Tcl program that starts
# its own shell again (the tool's workers) starts the wrapper, which the
# host runs through /bin/sh and which starts the emulator again. No
# binfmt_misc, no setting of the system's.
if [ $# -ne 3 ]; then
  echo "usage: tests/qemu/wrapper.sh SYSROOT PROGRAM WRAPPER" >&2
  exit 2
fi
run=$(cd "$(dirname "$0")" && pwd)/qemu-run.sh
wrapper=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
# Each path single-quoted for the shell, its quotes escaped.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
printf '#!/bin/sh\nexec %s %s -0 %s %s "$@"\n' "$(quote "$run")" "$(quote "$1")" "$(quote "$wrapper")" \
  "$(quote "$2")" >"$wrapper"
chmod 0755 "$wrapper"

#!/bin/sh
# Runs an arm64 program under qemu-user: qemu-run.sh SYSROOT PROGRAM ARGS...
# The sysroot's loader and libraries, and its Tcl/Tk scripts for the
# sysroot's own tclsh (a Tcl/Tk of VEK_TCLTK_PREFIX brings its own).
sysroot=$1
shift
lib="$sysroot/lib/aarch64-linux-gnu:$sysroot/usr/lib/aarch64-linux-gnu"
case $1 in
"$sysroot"/*)
  TCL_LIBRARY=$sysroot/usr/share/tcltk/tcl8.6
  TK_LIBRARY=$sysroot/usr/share/tcltk/tk8.6
  export TCL_LIBRARY TK_LIBRARY
  ;;
esac
LD_LIBRARY_PATH="${VEK_QEMU_LIBRARY_PATH:+$VEK_QEMU_LIBRARY_PATH:}$lib" \
  exec qemu-aarch64-static -L "$sysroot" "$@"

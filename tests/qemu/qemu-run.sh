#!/bin/sh
# Runs an arm64 program under qemu-user:
#   qemu-run.sh SYSROOT ?-0 ARGV0? PROGRAM ARGS...
# The sysroot's loader and libraries, and its Tcl/Tk scripts for the
# sysroot's own tclsh (a Tcl/Tk of VEK_TCLTK_PREFIX brings its own).
# -0 ARGV0: the program's argv[0] (tests/qemu/wrapper.sh).
sysroot=$1
shift
argv0=
if [ "$1" = -0 ]; then
  argv0=$2
  shift 2
fi
lib="$sysroot/lib/aarch64-linux-gnu:$sysroot/usr/lib/aarch64-linux-gnu"
case $1 in
"$sysroot"/*)
  TCL_LIBRARY=$sysroot/usr/share/tcltk/tcl8.6
  TK_LIBRARY=$sysroot/usr/share/tcltk/tk8.6
  export TCL_LIBRARY TK_LIBRARY
  ;;
esac
# Fontconfig's cache of its own: the emulated fontconfig sees the
# sysroot's fonts under the host's paths, and writing its cache into the
# host's /var/cache/fontconfig would put the host's out of date, which
# host programs then rewrite (under a file size limit, with an error).
fonts=$sysroot.fontconfig
if [ ! -f "$fonts/fonts.conf" ]; then
  mkdir -p "$fonts/cache"
  conf=$(mktemp "$fonts/fonts.conf.XXXXXX")
  cat >"$conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <cachedir>$fonts/cache</cachedir>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
</fontconfig>
CONF
  mv -f "$conf" "$fonts/fonts.conf"
fi
FONTCONFIG_FILE=$fonts/fonts.conf
export FONTCONFIG_FILE
[ -z "$argv0" ] || set -- -0 "$argv0" "$@"
LD_LIBRARY_PATH="${VEK_QEMU_LIBRARY_PATH:+$VEK_QEMU_LIBRARY_PATH:}$lib" \
  exec qemu-aarch64-static -L "$sysroot" "$@"

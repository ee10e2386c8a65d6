#!/bin/sh
# The library must export its two initialisers and nothing else.
# Usage: check-exports.sh LIBRARY ?OBJDUMP?   (OBJDUMP reads a Windows DLL)
set -eu
case $1 in
  *.dll)
    # The names listed under the export table's name pointers.
    actual=$("${2:-objdump}" -p "$1" |
      awk '/\[Ordinal\/Name Pointer\] Table/ {names = 1; next}
           names && /^\t\[/ {print $NF; next}
           names {names = 0}' | sort | tr '\n' ' ') ;;
  *) actual=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ') ;;
esac
expected="Vekphoto_Init ns_Vekphoto_Init "
if [ "$actual" != "$expected" ]; then
  echo "exported: $actual"
  echo "expected: $expected"
  exit 1
fi
echo "exports: $actual"

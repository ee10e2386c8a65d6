#!/usr/bin/python3
"""Prints the manylinux platform tag that ELF files earn by what they need,
the way auditwheel's policy judges a wheel: manylinux_2_X_ARCH, where 2.X
is the highest GLIBC_ symbol version any of them needs from the C library
(read from `readelf --version-info`) and ARCH the machine of their ELF
header. Fails, saying why, when a file needs a library outside the
manylinux set that every such system has, or needs libstdc++: our
libraries link the C++ runtime in, so that they run on systems with an
older libstdc++ than the compiler's (RHEL 9 has GCC 11's), and a NEEDED
libstdc++ means that link was lost. Of libgcc_s (the unwinder) only the
symbol versions of GCC 4.2 and before, which every manylinux system has.
Tcl and Tk are not NEEDED at all: the library links their stub libraries
and finds Tcl and Tk through the interpreter that loads it.
Usage: scripts/manylinux.py ELF ...
"""

import re
import subprocess
import sys

# The libraries every manylinux system has (auditwheel's policy lists
# these for each manylinux_2_X): the C library's parts and its loader.
# libstdc++ is in that policy too, capped by version; ours link it in.
ALLOWED = {
    "libgcc_s.so.1",
    "libc.so.6",
    "libm.so.6",
    "libdl.so.2",
    "librt.so.1",
    "libpthread.so.0",
    "libresolv.so.2",
    "libutil.so.1",
    "ld-linux-x86-64.so.2",
    "ld-linux-aarch64.so.1",
}
GCC_VERSIONS = {"GCC_3.0", "GCC_3.3", "GCC_3.3.1", "GCC_3.4", "GCC_3.4.2", "GCC_4.0.0", "GCC_4.2.0"}
# readelf's machine names, as the wheel tags spell them; the lowest glibc
# a manylinux tag of that machine can name (the oldest policy's).
MACHINES = {
    "Advanced Micro Devices X86-64": ("x86_64", 5),
    "AArch64": ("aarch64", 17),
}


def readelf(option, path):
    return subprocess.run(
        ["readelf", "--wide", option, path],
        check=True,
        capture_output=True,
        text=True,
        env={"LC_ALL": "C"},
    ).stdout


def judge(path, problems):
    """Returns (machine, highest glibc minor) of one ELF file."""
    header = readelf("--file-header", path)
    found = re.search(r"^\s*Machine:\s*(.+?)\s*$", header, re.M)
    if not found or found.group(1) not in MACHINES:
        problems.append(f"{path}: a machine no manylinux tag names")
        return None, 0
    machine, floor = MACHINES[found.group(1)]
    for needed in re.findall(r"\(NEEDED\).*\[(.+)\]", readelf("--dynamic", path)):
        if needed not in ALLOWED:
            problems.append(f"{path}: needs {needed}, which manylinux systems need not have")
    highest = floor
    for version in re.findall(r"Name: (\S+)\s+Flags", readelf("--version-info", path)):
        if version.startswith("GLIBC_2."):
            minor = re.match(r"GLIBC_2\.(\d+)", version)
            highest = max(highest, int(minor.group(1)))
        elif version in GCC_VERSIONS:
            pass
        elif version.startswith(("GLIBCXX_", "CXXABI_", "GCC_")):
            problems.append(f"{path}: needs {version} of the C++ runtime, which should be linked in")
        elif not version.startswith("GLIBC_PRIVATE"):
            problems.append(f"{path}: needs symbol version {version}")
        else:
            problems.append(f"{path}: needs the C library's private symbols")
    return machine, highest


def main(paths):
    if not paths:
        print("usage: scripts/manylinux.py ELF ...", file=sys.stderr)
        return 2
    problems = []
    machines = set()
    highest = 0
    for path in paths:
        machine, minor = judge(path, problems)
        if machine:
            machines.add(machine)
            highest = max(highest, minor)
    if len(machines) > 1:
        problems.append("files of more than one machine: " + " ".join(sorted(machines)))
    if problems:
        for problem in problems:
            print(f"manylinux: {problem}", file=sys.stderr)
        return 1
    print(f"manylinux_2_{highest}_{machines.pop()}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""Writes the Python package's source distribution, OUTDIR/vekphoto-V.tar.gz,
with the stdlib's tarfile: python/ (the package, its build files and tests),
the LICENSE, the version, layout and rules files and the metadata of WHEEL (the
wheel scripts/wheel.sh made of the same tree, so that both say the same),
and in native/ the C++
sources and what CMake reads to build the library from them (python/setup.py).
Files come from git's index where ROOT is a clone, so nothing untracked goes
in. Same bytes for the same tree: sorted, owned by root, and dated
SOURCE_DATE_EPOCH (default 0). Prints the sdist's path.
Usage: scripts/sdist.py ROOT WHEEL OUTDIR
"""

import gzip
import io
import os
import subprocess
import sys
import tarfile
import zipfile

# What CMake's configure step and the library's build read.
NATIVE = ["CMakeLists.txt", "VERSION", "LICENSE", "cmake", "src", "tools", "doc/VEKPhoto.n", "doc/vekphoto.1", "doc/vekphoto-view.1"]


def tracked(root, paths):
    """The files under PATHS (relative to ROOT), git's where ROOT is a clone."""
    if os.path.exists(os.path.join(root, ".git")):
        out = subprocess.run(
            ["git", "-C", root, "ls-files", "-z", "--", *paths], check=True, capture_output=True
        ).stdout
        return sorted(name for name in out.decode().split("\0") if name)
    found = []
    for path in paths:
        full = os.path.join(root, path)
        if os.path.isfile(full):
            found.append(path)
        for folder, _, files in os.walk(full):
            if "__pycache__" not in folder:
                found.extend(os.path.relpath(os.path.join(folder, f), root) for f in files)
    return sorted(found)


def main(argv):
    if len(argv) != 3:
        print("usage: scripts/sdist.py ROOT WHEEL OUTDIR", file=sys.stderr)
        return 2
    root, wheel, outdir = argv
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        metadata = archive.read(next(n for n in names if n.endswith(".dist-info/METADATA")))
        written = {name: archive.read(f"vekphoto/{name}") for name in ("_version.py", "_layout.py", "_rules.py")}
    release = next(
        line.split(":", 1)[1].strip()
        for line in metadata.decode().splitlines()
        if line.startswith("Version:")
    )
    top = f"vekphoto-{release}"
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    # (name in the sdist, bytes, executable)
    members = [(f"{top}/PKG-INFO", metadata, False)]
    members += [(f"{top}/vekphoto/{name}", data, False) for name, data in written.items()]
    for path in tracked(root, ["python"]):
        data = open(os.path.join(root, path), "rb").read()
        members.append((f"{top}/{path[len('python/'):]}", data, False))
    members.append((f"{top}/LICENSE", open(os.path.join(root, "LICENSE"), "rb").read(), False))
    for path in tracked(root, NATIVE):
        full = os.path.join(root, path)
        members.append((f"{top}/native/{path}", open(full, "rb").read(), os.access(full, os.X_OK)))
    members.sort()

    os.makedirs(outdir, exist_ok=True)
    target = os.path.join(outdir, f"{top}.tar.gz")
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for name, data, executable in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = epoch
            info.mode = 0o755 if executable else 0o644
            info.uname = info.gname = "root"
            tar.addfile(info, io.BytesIO(data))
    with open(target + ".new", "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as packed:
            packed.write(buffer.getvalue())
    os.replace(target + ".new", target)
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

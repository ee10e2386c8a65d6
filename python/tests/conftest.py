"""Lets ``pytest`` run inside python/ of the source tree, as well as on an
installed wheel (scripts/python-test.sh).

The source folder python/vekphoto has neither the libraries nor
_version.py and _layout.py: scripts/wheel.sh adds them to a copy. Where no
vekphoto is
installed, this does the same into a temporary folder, from the build
folders build/ and build-tcl9/ at the top of the tree (or those that
VEK_BUILD_TCL8 and VEK_BUILD_TCL9 name, as for scripts/wheel.sh), and
imports that copy. An installed vekphoto is tested as it is.
(Debian's pytest: python3-pytest, with python3-tk and python3-pil.imagetk.)
"""

import importlib.util
import os
import re
import runpy
import shutil
import sys
import tempfile

import pytest

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(PYTHON_DIR)
SOURCE_PACKAGE = os.path.join(PYTHON_DIR, "vekphoto")


def _installed():
    """Whether the vekphoto that Python finds is more than the bare sources."""
    found = importlib.util.find_spec("vekphoto")
    if found is None or found.origin is None:
        return False
    return os.path.dirname(os.path.abspath(found.origin)) != SOURCE_PACKAGE


def _cache_value(build, name):
    """A value of the CMake cache of build folder ``build``, or None."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
            for line in cache:
                match = re.match(rf"{re.escape(name)}:[A-Z]+=(.*)$", line.rstrip("\n"))
                if match:
                    return match.group(1)
    except OSError:
        pass
    return None


def _stage(folder):
    """The package of the source tree with both builds' libraries, in ``folder``."""
    build8 = os.environ.get("VEK_BUILD_TCL8", os.path.join(ROOT, "build"))
    build9 = os.environ.get("VEK_BUILD_TCL9", os.path.join(ROOT, "build-tcl9"))
    # The libraries' names as the build writes them from cmake/layout.txt.
    layout = os.path.join(build8, "_layout.py")
    libraries = runpy.run_path(layout)["LIBRARIES"] if os.path.isfile(layout) else {}
    files = [os.path.join(build8, "pkgIndex.tcl")] + [
        os.path.join(build, libraries[major])
        for build, major in ((build8, "8"), (build9, "9"))
        if major in libraries
    ]
    # The options as the build prints them from the library's table.
    rules = os.path.join(build8, "generated", "rules.py")
    missing = [path for path in [layout, *files, rules] if not os.path.isfile(path)]
    if missing:
        pytest.exit(
            "vekphoto is not installed, and the source tree has no builds to test: "
            f"missing {', '.join(missing)}. Build build/ and build-tcl9/ as "
            "doc/DEVELOPING.md says (or run scripts/wheel.sh and "
            "scripts/python-test.sh), or install the wheel into this Python.",
            returncode=4,
        )
    package = os.path.join(folder, "vekphoto")
    shutil.copytree(SOURCE_PACKAGE, package, ignore=shutil.ignore_patterns("__pycache__"))
    os.mkdir(os.path.join(package, "tcl"))
    for path in files:
        shutil.copy(path, os.path.join(package, "tcl"))
    shutil.copy(rules, os.path.join(package, "_rules.py"))
    shutil.copy(layout, package)
    with open(os.path.join(ROOT, "VERSION"), encoding="utf-8") as file:
        version = file.readline().strip()
    with open(os.path.join(package, "_version.py"), "w", encoding="utf-8") as file:
        file.write(f'__version__ = "{version}"\n__release__ = "{version}"\n')
    # The tclsh of each build, for the tests that load the folder on their own.
    os.environ.setdefault("VEK_TCLSH8", _cache_value(build8, "TCL_TCLSH") or "tclsh8.6")
    tclsh9 = _cache_value(build9, "TCL_TCLSH")
    if tclsh9:
        os.environ.setdefault("VEK_TCLSH9", tclsh9)


# scripts/python-test.sh sets VEK_TEST_INSTALLED=1: there only the
# installed wheel may be tested.
if not _installed() and os.environ.get("VEK_TEST_INSTALLED") != "1":
    _STAGED = tempfile.mkdtemp(prefix="vekphoto-pytest.")
    _stage(_STAGED)
    sys.path.insert(0, _STAGED)
    sys.modules.pop("vekphoto", None)


def pytest_unconfigure(config):
    staged = globals().get("_STAGED")
    if staged:
        shutil.rmtree(staged, ignore_errors=True)

"""The wheel holds native libraries but no Python extension: it goes into
the platform's site folder and is tagged for the platform and for any
Python 3, since no Python ABI is used. scripts/wheel.sh puts the tested
libraries into vekphoto/tcl/ and names the manylinux tag they earn
(VEK_WHEEL_PLATFORM); built from the sdist, which carries the C++ sources
in native/, the library is built here with CMake for Tcl/Tk 8.6 (Debian's
tcl-dev and tk-dev), and also for Tcl/Tk 9.0 where VEK_TCLTK9_PREFIX names
its prefix, and the wheel is tagged for this machine alone."""

import os
import runpy
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # only an sdist is being built
    bdist_wheel = None

HERE = os.path.dirname(os.path.abspath(__file__))
NATIVE = os.path.join(HERE, "native")


class binary_distribution(Distribution):
    def has_ext_modules(self):
        return True


def build_native(build_dir, target_dir, prefix, major):
    """Builds the library for Tcl MAJOR from native/ in BUILD_DIR (for the
    Tcl/Tk of PREFIX, or the system's) and copies it with the index to
    TARGET_DIR."""
    configure = ["cmake", "-S", NATIVE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DVEK_BUILD_TESTS=OFF", "-DVEK_BUILD_BENCH=OFF"]
    if prefix:
        configure.append(f"-DVEK_TCLTK_PREFIX={prefix}")
    subprocess.run(configure, check=True)
    jobs = os.environ.get("VEK_JOBS", str(os.cpu_count() or 1))
    subprocess.run(["cmake", "--build", build_dir, "-j", jobs, "--target", "VEKPhoto"], check=True)
    os.makedirs(target_dir, exist_ok=True)
    library = runpy.run_path(os.path.join(build_dir, "_layout.py"))["LIBRARIES"][major]
    for name in ("pkgIndex.tcl", library):
        shutil.copy2(os.path.join(build_dir, name), target_dir)


class native_build_py(build_py):
    def run(self):
        super().run()
        if os.path.isfile(os.path.join(HERE, "vekphoto", "tcl", "pkgIndex.tcl")):
            return
        if not os.path.isfile(os.path.join(NATIVE, "CMakeLists.txt")):
            raise RuntimeError("vekphoto: neither built libraries in vekphoto/tcl/ nor sources in native/")
        target = os.path.join(self.build_lib, "vekphoto", "tcl")
        temp = os.path.join(HERE, "build", "native")
        build_native(os.path.join(temp, "tcl8"), target, "", "8")
        prefix9 = os.environ.get("VEK_TCLTK9_PREFIX", "")
        if prefix9:
            build_native(os.path.join(temp, "tcl9"), target, prefix9, "9")


commands = {"build_py": native_build_py}
if bdist_wheel is not None:

    class platform_wheel(bdist_wheel):
        def get_tag(self):
            _, _, platform = super().get_tag()
            return "py3", "none", os.environ.get("VEK_WHEEL_PLATFORM") or platform

    commands["bdist_wheel"] = platform_wheel

setup(distclass=binary_distribution, cmdclass=commands)

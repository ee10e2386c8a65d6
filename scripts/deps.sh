# Sourced by the scripts: makes sure the Debian packages they need are there.
# As root it installs what is missing; otherwise it prints the command.

# The packages of the arguments that are not installed, on one line.
vek_missing_packages() {
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      printf ' %s' "$package"
    fi
  done
}

# Installs the missing ones as root; status 1 when that fails or is not root.
vek_install_packages() {
  [ "$(id -u)" -eq 0 ] || return 1
  echo "installing:$*" >&2
  apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >&2
}

vek_need_packages() {
  missing=$(vek_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if ! vek_install_packages $missing; then
    echo "missing Debian packages; install them with:" >&2
    echo "  sudo apt-get install -y$missing" >&2
    exit 1
  fi
}

# The packages to build the library and run it under a virtual display
# (libjpeg-dev for the tool's helper, which reads JPEGs for thumbnails).
VEK_BUILD_PACKAGES="cmake g++ make tcl-dev tk-dev xvfb xauth libgtest-dev tcl-thread libjpeg-dev"

# What scripts/tcl9.sh needs to fetch Debian's Tcl/Tk 9.0 sources and build
# them: Tcl's own C build, Tk's X11, Xft and screensaver headers, zlib.
VEK_TCL9_PACKAGES="apt xz-utils gcc make pkg-config zlib1g-dev
  libx11-dev libxext-dev libxft-dev libfontconfig-dev libxss-dev"

# The Img extension: JPEG, TIFF, BMP and more for the tool and the viewer,
# and the window format that the gallery's viewer screenshot is taken with;
# jpegtran, the peer that the tool's lossless JPEG turns are checked against.
VEK_IMAGE_PACKAGES="libtk-img libjpeg-turbo-progs"

# What scripts/wheel.sh builds the Python wheel with, offline: Debian's pip,
# setuptools and wheel. What the test command tests the wheel with: a fresh
# virtual environment, tkinter, pytest and Pillow's ImageTk.
# The peers of scripts/bench.sh (bench/peers/), for Debian's /usr/bin/python3.
VEK_PEER_PACKAGES="python3 python3-numpy python3-opencv python3-pil"
VEK_WHEEL_PACKAGES="python3 python3-pip python3-setuptools python3-wheel"
VEK_PYTHON_TEST_PACKAGES="python3-venv python3-tk python3-pytest python3-pil python3-pil.imagetk"

# What scripts/check-sources.sh, the test command's first step, needs: git
# for the tracked files, groff and man to render the manual pages.
VEK_SOURCE_CHECK_PACKAGES="git groff-base man-db"

# What the test command checks the sources with.
VEK_CHECK_PACKAGES="clang-format clang-tidy $VEK_SOURCE_CHECK_PACKAGES"

# What scripts/release.sh makes the archives and the Debian package with,
# and what the test command checks the package with.
VEK_RELEASE_PACKAGES="git dpkg-dev lintian desktop-file-utils"

# What scripts/deb-chroot.sh makes the Debian 12 chroot with, in which the
# test command (as root) installs the package with apt.
VEK_CHROOT_PACKAGES="debootstrap debian-archive-keyring"

# Optional: the cross compiler and Wine for the Windows build and its tests
# (scripts/windows.sh) and the comparison of the palette reduction with a
# real graphics device interface (tests/wine). Without them the test
# command leaves both out.
VEK_WINE_PACKAGES="g++-mingw-w64-x86-64-posix wine64"

# Optional: the cross compiler and user-mode emulation for the arm64 builds
# and their suites (scripts/arm64.sh). Without them the test command leaves
# both out.
VEK_ARM64_PACKAGES="g++-aarch64-linux-gnu qemu-user-static"
# What scripts/arm64.sh needs beside them: Tcl 9's cross build and its
# fetch with a private apt state.
VEK_ARM64_TOOL_PACKAGES="$VEK_ARM64_PACKAGES apt dpkg pkg-config xz-utils make"

# Like vek_need_packages, but what cannot be installed is only noted.
# VEK_NO_WINE=1 leaves them out altogether.
vek_want_packages() {
  [ "${VEK_NO_WINE:-0}" = 1 ] && return 0
  missing=$(vek_missing_packages "$@")
  [ -z "$missing" ] && return 0
  vek_install_packages $missing && return 0
  echo "note: without$missing the Windows build and the Wine comparison are skipped (sudo apt-get install -y --no-install-recommends$missing)" >&2
  return 0
}

# Sourced by the scripts: makes sure the Debian packages they need are there.
# As root it installs what is missing; otherwise it prints the command.
vek_need_packages() {
  missing=""
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $package"
    fi
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing:$missing" >&2
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >&2
  else
    echo "missing Debian packages; install them with:" >&2
    echo "  sudo apt-get install -y$missing" >&2
    exit 1
  fi
}

# The packages to build the library and run it under a virtual display.
VEK_BUILD_PACKAGES="cmake g++ make tcl-dev tk-dev xvfb xauth libgtest-dev"

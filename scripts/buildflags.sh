# Sourced by the scripts: the flags of the shipped builds (build/ and
# build-tcl9/), which the release packs. They are Debian's own for its
# packages, as dpkg-buildflags gives them with every hardening feature
# (stack protector, _FORTIFY_SOURCE, format checks, full RELRO with
# immediate binding), so that the libraries are built as Debian's are.
# The build type's -O3 comes after dpkg's -O2 and wins, as it does in every
# other build; the float flags (-ffp-contract=off, no fast math) are the
# project's own and stay. dpkg's -g gives debug information that the
# release strips (scripts/pack-release.sh). dpkg-buildflags maps the source
# folder to "." in the debug information: run from the top of the tree.
# Needs scripts/deps.sh sourced first (dpkg-dev).

# Sets the array VEK_HARDENING_ARGS to the cmake arguments that give a
# build those flags.
vek_hardening_args() {
  local cxxflags ldflags
  vek_need_packages dpkg-dev
  cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) $(
    DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
  ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
  VEK_HARDENING_ARGS=(-DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags"
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags")
}

# Whether the build folder DIR was configured with those flags.
vek_has_hardening() {
  local arg name value
  vek_hardening_args
  for arg in "${VEK_HARDENING_ARGS[@]}"; do
    name=${arg#-D}
    name=${name%%=*}
    value=${arg#*=}
    grep -qxF "$name:STRING=$value" "$1/CMakeCache.txt" || return 1
  done
}

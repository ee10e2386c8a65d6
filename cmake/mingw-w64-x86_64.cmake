# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix
# thread model, package g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake \
#     -DVEK_WINDOWS_TCLTK=DIR
# DIR is a Windows Tcl/Tk 8.6 or 9.0 installed there (bin/tclsh86.exe,
# include/, lib/tclConfig.sh ...): scripts/windows.sh builds both. The
# test suite then runs its tclsh under Wine (tests/wine/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEK_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${VEK_MINGW_TRIPLET}-g++-posix ${VEK_MINGW_TRIPLET}-g++
  REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VEK_MINGW_TRIPLET}-windres)

# Headers and libraries come from the cross compiler's own tree and the
# Windows Tcl/Tk; programs (cmake, sh) from the machine that builds.
set(CMAKE_FIND_ROOT_PATH /usr/${VEK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Windows Tcl/Tk: each path below can still be given on its own. The
# file names carry the version (tclsh86.exe, libtk86.dll.a, Tcl 9's
# libtcl9tk90.dll.a; Tcl 9's stub libraries carry none): the installed
# tclConfig.sh and tkConfig.sh name them.
if(VEK_WINDOWS_TCLTK)
  set(VEK_WINDOWS_TCLTK "${VEK_WINDOWS_TCLTK}" CACHE PATH "A Windows Tcl/Tk 8.6 or 9.0 installation")
  foreach(config tclConfig tkConfig)
    if(NOT EXISTS "${VEK_WINDOWS_TCLTK}/lib/${config}.sh")
      message(FATAL_ERROR "VEK_WINDOWS_TCLTK=${VEK_WINDOWS_TCLTK} has no lib/${config}.sh")
    endif()
    file(STRINGS "${VEK_WINDOWS_TCLTK}/lib/${config}.sh" lines REGEX "^T[CK]L?_[A-Z_]+='[^']*'$")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "^([A-Z_]+)='([^']*)'$" _ "${line}")
      set(windows_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endforeach()
  endforeach()
  string(REPLACE "." "" windows_nodot "${windows_TCL_VERSION}")
  set(TCL_INCLUDE_PATH "${VEK_WINDOWS_TCLTK}/include" CACHE PATH "")
  set(TK_INCLUDE_PATH "${VEK_WINDOWS_TCLTK}/include" CACHE PATH "")
  set(TCL_LIBRARY "${VEK_WINDOWS_TCLTK}/lib/${windows_TCL_LIB_FILE}" CACHE FILEPATH "")
  set(TK_LIBRARY "${VEK_WINDOWS_TCLTK}/lib/${windows_TK_LIB_FILE}" CACHE FILEPATH "")
  set(TCL_STUB_LIBRARY "${VEK_WINDOWS_TCLTK}/lib/${windows_TCL_STUB_LIB_FILE}" CACHE FILEPATH "")
  set(TK_STUB_LIBRARY "${VEK_WINDOWS_TCLTK}/lib/${windows_TK_STUB_LIB_FILE}" CACHE FILEPATH "")
  set(TCL_TCLSH "${VEK_WINDOWS_TCLTK}/bin/tclsh${windows_nodot}.exe" CACHE FILEPATH "")
  set(TK_WISH "${VEK_WINDOWS_TCLTK}/bin/wish${windows_nodot}.exe" CACHE FILEPATH "")
endif()

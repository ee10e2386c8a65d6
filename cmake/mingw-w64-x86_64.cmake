# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix
# thread model, package g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake \
#     -DVEK_WINDOWS_TCLTK=DIR
# DIR is a Windows Tcl/Tk 8.6 installed there (bin/tclsh86.exe,
# include/, lib/libtclstub86.a ...): scripts/windows.sh builds one. The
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

# The Windows Tcl/Tk: each path below can still be given on its own.
if(VEK_WINDOWS_TCLTK)
  set(VEK_WINDOWS_TCLTK "${VEK_WINDOWS_TCLTK}" CACHE PATH "A Windows Tcl/Tk 8.6 installation")
  set(TCL_INCLUDE_PATH "${VEK_WINDOWS_TCLTK}/include" CACHE PATH "")
  set(TK_INCLUDE_PATH "${VEK_WINDOWS_TCLTK}/include" CACHE PATH "")
  set(TCL_LIBRARY "${VEK_WINDOWS_TCLTK}/lib/libtcl86.dll.a" CACHE FILEPATH "")
  set(TK_LIBRARY "${VEK_WINDOWS_TCLTK}/lib/libtk86.dll.a" CACHE FILEPATH "")
  set(TCL_STUB_LIBRARY "${VEK_WINDOWS_TCLTK}/lib/libtclstub86.a" CACHE FILEPATH "")
  set(TK_STUB_LIBRARY "${VEK_WINDOWS_TCLTK}/lib/libtkstub86.a" CACHE FILEPATH "")
  set(TCL_TCLSH "${VEK_WINDOWS_TCLTK}/bin/tclsh86.exe" CACHE FILEPATH "")
  set(TK_WISH "${VEK_WINDOWS_TCLTK}/bin/wish86.exe" CACHE FILEPATH "")
endif()

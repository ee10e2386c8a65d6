# Cross-compiles for Linux on arm64 with Debian's g++-aarch64-linux-gnu:
#   cmake -S . -B build-arm64 --toolchain cmake/toolchain-aarch64.cmake \
#     -DVEK_ARM64_SYSROOT=DIR [-DVEK_TCLTK_PREFIX=TCL9]
# DIR is Debian's arm64 packages unpacked (scripts/arm64-sysroot.sh): Tcl/Tk
# 8.6's headers and stub libraries, X11's headers, GoogleTest, libjpeg.
# The C library and libstdc++ are the cross compiler's own. The suite runs
# the sysroot's tclsh under qemu-user (tests/qemu/qemu-run.sh).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VEK_CROSS_TRIPLET aarch64-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${VEK_CROSS_TRIPLET}-g++ REQUIRED)
# CMake's own test builds read this file again and need the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEK_ARM64_SYSROOT VEK_TCLTK_PREFIX)

if(NOT VEK_ARM64_SYSROOT OR NOT EXISTS "${VEK_ARM64_SYSROOT}/usr/include/tcl8.6/tcl.h")
  message(FATAL_ERROR "VEK_ARM64_SYSROOT=${VEK_ARM64_SYSROOT} is no arm64 sysroot "
    "(scripts/arm64-sysroot.sh makes one)")
endif()
set(VEK_ARM64_SYSROOT "${VEK_ARM64_SYSROOT}" CACHE PATH "Debian's arm64 packages unpacked")
set(VEK_ARM64_LIBDIRS "${VEK_ARM64_SYSROOT}/lib/${VEK_CROSS_TRIPLET}"
  "${VEK_ARM64_SYSROOT}/usr/lib/${VEK_CROSS_TRIPLET}")

set(CMAKE_FIND_ROOT_PATH ${VEK_ARM64_SYSROOT} /usr/${VEK_CROSS_TRIPLET})
set(CMAKE_LIBRARY_ARCHITECTURE ${VEK_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# aarch64 GCC fuses multiply and add unless told not to: every file of
# every target here (helpers and benchmarks too) keeps IEEE's two roundings.
string(APPEND CMAKE_CXX_FLAGS_INIT " -ffp-contract=off -fno-fast-math")
# X11's headers (for tk.h) after the cross compiler's own, so that the C
# library's headers stay the compiler's; the sysroot's libraries resolve
# the dependencies of the ones linked (libjpeg's).
string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter ${VEK_ARM64_SYSROOT}/usr/include/${VEK_CROSS_TRIPLET}"
  " -idirafter ${VEK_ARM64_SYSROOT}/usr/include")
foreach(dir IN LISTS VEK_ARM64_LIBDIRS)
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
endforeach()

# Programs built here run under qemu-user with the sysroot's loader.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/qemu/qemu-run.sh
  ${VEK_ARM64_SYSROOT})

# Tcl/Tk 8.6 of the sysroot, unless VEK_TCLTK_PREFIX names another.
if(NOT VEK_TCLTK_PREFIX)
  set(tcl_lib "${VEK_ARM64_SYSROOT}/usr/lib/${VEK_CROSS_TRIPLET}")
  set(TCL_INCLUDE_PATH "${VEK_ARM64_SYSROOT}/usr/include/tcl8.6" CACHE PATH "")
  set(TK_INCLUDE_PATH "${VEK_ARM64_SYSROOT}/usr/include/tcl8.6" CACHE PATH "")
  set(TCL_LIBRARY "${tcl_lib}/libtcl8.6.so" CACHE FILEPATH "")
  set(TK_LIBRARY "${tcl_lib}/libtk8.6.so" CACHE FILEPATH "")
  set(TCL_STUB_LIBRARY "${tcl_lib}/libtclstub8.6.a" CACHE FILEPATH "")
  set(TK_STUB_LIBRARY "${tcl_lib}/libtkstub8.6.a" CACHE FILEPATH "")
  set(TCL_TCLSH "${VEK_ARM64_SYSROOT}/usr/bin/tclsh8.6" CACHE FILEPATH "")
  set(TK_WISH "${VEK_ARM64_SYSROOT}/usr/bin/wish8.6" CACHE FILEPATH "")
endif()

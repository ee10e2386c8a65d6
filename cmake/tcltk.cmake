# Which Tcl/Tk the library is built for. VEK_TCLTK_PREFIX names an installed
# Tcl/Tk, such as the one scripts/tcl9.sh builds: headers, stub libraries,
# shared libraries, tclsh and wish are then all taken from its
# lib/tclConfig.sh and lib/tkConfig.sh. Without it CMake's own search finds
# them (on Debian the system's 8.6). Either way they must agree on one
# version, or the configuration stops: CMAKE_PREFIX_PATH alone finds another
# Tcl's headers but keeps the tclsh on PATH.
set(VEK_TCLTK_PREFIX "" CACHE PATH
  "Prefix of the Tcl/Tk to build for (its lib/ holds tclConfig.sh and tkConfig.sh)")

set(VEK_TCLTK_CACHED TCL_INCLUDE_PATH TK_INCLUDE_PATH TCL_STUB_LIBRARY TK_STUB_LIBRARY
  TCL_LIBRARY TK_LIBRARY TCL_TCLSH TK_WISH)

# Reads the NAME='value' lines of a tclConfig.sh or tkConfig.sh into
# variables of the caller named config_NAME.
function(vek_read_tcl_config file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "VEK_TCLTK_PREFIX=${VEK_TCLTK_PREFIX}: there is no ${file}")
  endif()
  file(STRINGS "${file}" lines REGEX "^[A-Z_]+='[^']*'$")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([A-Z_]+)='([^']*)'$" _ "${line}")
    set(config_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  endforeach()
endfunction()

if(VEK_TCLTK_PREFIX)
  vek_read_tcl_config("${VEK_TCLTK_PREFIX}/lib/tclConfig.sh")
  vek_read_tcl_config("${VEK_TCLTK_PREFIX}/lib/tkConfig.sh")
  string(REGEX REPLACE "^-I" "" tcl_include "${config_TCL_INCLUDE_SPEC}")
  string(REGEX REPLACE "^-I" "" tk_include "${config_TK_INCLUDE_SPEC}")
  set(TCL_INCLUDE_PATH "${tcl_include}" CACHE PATH "Tcl's headers" FORCE)
  set(TK_INCLUDE_PATH "${tk_include}" CACHE PATH "Tk's headers" FORCE)
  set(TCL_STUB_LIBRARY "${config_TCL_STUB_LIB_PATH}" CACHE FILEPATH "Tcl's stub library" FORCE)
  set(TK_STUB_LIBRARY "${config_TK_STUB_LIB_PATH}" CACHE FILEPATH "Tk's stub library" FORCE)
  set(TCL_LIBRARY "${config_TCL_EXEC_PREFIX}/lib/${config_TCL_LIB_FILE}"
    CACHE FILEPATH "Tcl's library" FORCE)
  set(TK_LIBRARY "${config_TK_EXEC_PREFIX}/lib/${config_TK_LIB_FILE}"
    CACHE FILEPATH "Tk's library" FORCE)
  set(TCL_TCLSH "${config_TCL_EXEC_PREFIX}/bin/tclsh${config_TCL_VERSION}"
    CACHE FILEPATH "tclsh" FORCE)
  set(TK_WISH "${config_TK_EXEC_PREFIX}/bin/wish${config_TK_VERSION}" CACHE FILEPATH "wish" FORCE)
  set(VEK_TCLTK_APPLIED "${VEK_TCLTK_PREFIX}" CACHE INTERNAL "")
elseif(VEK_TCLTK_APPLIED)
  # The prefix was taken away: search again rather than keep its files.
  foreach(name IN LISTS VEK_TCLTK_CACHED)
    unset(${name} CACHE)
  endforeach()
  unset(VEK_TCLTK_APPLIED CACHE)
endif()

find_package(TCL REQUIRED)
find_package(TclStub REQUIRED)

# The version in a file's real name after STEM: "8.6" of wish8.6,
# libtclstub8.6.a and tclsh86.exe; "" when the name has none.
function(vek_name_version file stem out)
  get_filename_component(file "${file}" REALPATH)
  get_filename_component(name "${file}" NAME)
  if(name MATCHES "${stem}([0-9])\\.?([0-9]+)")
    set(${out} "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# A stub library's version: from its name, else from the tclConfig.sh or
# tkConfig.sh beside it that names it (Tcl 9's libtclstub.a).
function(vek_stub_version library config key out)
  vek_name_version("${library}" stub version)
  get_filename_component(library "${library}" REALPATH)
  get_filename_component(folder "${library}" DIRECTORY)
  if(version STREQUAL "" AND EXISTS "${folder}/${config}")
    vek_read_tcl_config("${folder}/${config}")
    if("${config_${key}_STUB_LIB_PATH}" STREQUAL "${library}")
      set(version "${config_${key}_VERSION}")
    endif()
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# The headers' version, then every other part's beside it as
# "what|version|file" rows.
file(STRINGS "${TCL_INCLUDE_PATH}/tcl.h" tcl_h REGEX "^#[ \t]*define TCL_VERSION[ \t]+\"")
file(STRINGS "${TK_INCLUDE_PATH}/tk.h" tk_h REGEX "^#[ \t]*define TK_VERSION[ \t]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+" VEK_TCL_VERSION "${tcl_h}")
string(REGEX MATCH "[0-9]+\\.[0-9]+" VEK_TK_VERSION "${tk_h}")
if(VEK_TCL_VERSION STREQUAL "" OR NOT VEK_TCL_VERSION STREQUAL VEK_TK_VERSION)
  message(FATAL_ERROR "Tcl's headers (${TCL_INCLUDE_PATH}) are for Tcl ${VEK_TCL_VERSION}, "
    "Tk's (${TK_INCLUDE_PATH}) for Tk ${VEK_TK_VERSION}: set VEK_TCLTK_PREFIX")
endif()

vek_stub_version("${TCL_STUB_LIBRARY}" tclConfig.sh TCL tcl_stub)
vek_stub_version("${TK_STUB_LIBRARY}" tkConfig.sh TK tk_stub)
set(checks "Tcl's stub library|${tcl_stub}|${TCL_STUB_LIBRARY}"
  "Tk's stub library|${tk_stub}|${TK_STUB_LIBRARY}")

if(CMAKE_CROSSCOMPILING)
  # The other platform's tclsh does not run here: its name tells.
  vek_name_version("${TCL_TCLSH}" "^tclsh" tclsh_tcl)
  list(APPEND checks "tclsh|${tclsh_tcl}|${TCL_TCLSH}")
else()
  # tclsh says its own version and the Tk it would load, without a display.
  set(probe "${CMAKE_BINARY_DIR}/CMakeFiles/vek_tclsh_version.tcl")
  file(WRITE "${probe}" "puts [info tclversion]\ncatch {package require vek-no-such}\n"
    "puts [lindex [lsort -command {package vcompare} [package versions Tk]] end]\n")
  execute_process(COMMAND "${TCL_TCLSH}" "${probe}" OUTPUT_VARIABLE tclsh_says
    RESULT_VARIABLE tclsh_status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT tclsh_status EQUAL 0)
    message(FATAL_ERROR "tclsh ${TCL_TCLSH} does not run: set TCL_TCLSH or VEK_TCLTK_PREFIX")
  endif()
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" tclsh_tcl "${tclsh_says}")
  string(REGEX MATCH "\n[0-9]+\\.[0-9]+" tclsh_tk "${tclsh_says}")
  string(STRIP "${tclsh_tk}" tclsh_tk)
  list(APPEND checks "tclsh|${tclsh_tcl}|${TCL_TCLSH}" "the Tk of tclsh|${tclsh_tk}|${TCL_TCLSH}")
endif()

# wish needs a display to run: its name tells.
if(TK_WISH)
  vek_name_version("${TK_WISH}" "^wish" wish)
  list(APPEND checks "wish|${wish}|${TK_WISH}")
endif()

foreach(check IN LISTS checks)
  string(REPLACE "|" ";" check "${check}")
  list(GET check 0 what)
  list(GET check 1 version)
  list(GET check 2 file)
  if(version STREQUAL "")
    message(FATAL_ERROR "cannot tell the version of ${what} ${file}; "
      "the headers are Tcl/Tk ${VEK_TCL_VERSION}: set VEK_TCLTK_PREFIX")
  endif()
  if(NOT version STREQUAL VEK_TCL_VERSION)
    message(FATAL_ERROR "${what} ${file} is for Tcl/Tk ${version}, but the headers "
      "(${TCL_INCLUDE_PATH}) are ${VEK_TCL_VERSION}: set VEK_TCLTK_PREFIX to one Tcl/Tk's "
      "prefix, or TCL_TCLSH, TK_WISH and the stub libraries to match")
  endif()
endforeach()
string(REGEX MATCH "^[0-9]+" VEK_TCL_MAJOR "${VEK_TCL_VERSION}")
message(STATUS "Tcl/Tk ${VEK_TCL_VERSION}: ${TCL_INCLUDE_PATH}, ${TCL_TCLSH}")

# A binary is for one major version of Tcl, so the two builds get two names
# (cmake/layout.txt) and may share one package folder.
set(VEK_LIBRARY_NAME ${VEK_LAYOUT_library_tcl${VEK_TCL_MAJOR}})

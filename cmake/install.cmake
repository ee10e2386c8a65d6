# Installation: the shipped library with its package index in a folder that
# Tcl searches by default (tcl_pkgPath holds <prefix>/lib/tcltk for /usr and
# /usr/local on Debian), the tool on PATH and the manual pages. A build for
# Tcl 8 and one for Tcl 9 install into the same folder; the index loads the
# one for the running Tcl.
set(VEK_PACKAGE_DIR "lib/tcltk/vekphoto${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}"
  CACHE STRING "Folder under the prefix for the Tcl package")

set(VEK_LIBRARY_FILE_TCL8 "${CMAKE_SHARED_LIBRARY_PREFIX}VEKPhoto${CMAKE_SHARED_LIBRARY_SUFFIX}")
set(VEK_LIBRARY_FILE_TCL9
  "${CMAKE_SHARED_LIBRARY_PREFIX}tcl9VEKPhoto${CMAKE_SHARED_LIBRARY_SUFFIX}")
# Also in the build folder, so that TCLLIBPATH=build finds the built library.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/pkgIndex.tcl.in
  ${CMAKE_BINARY_DIR}/pkgIndex.tcl @ONLY)

# The installed tool runs the tclsh that this build is for; the source
# tree's copy takes the first tclsh on PATH.
set(VEK_TOOL ${CMAKE_CURRENT_SOURCE_DIR}/tools/vekphoto)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEK_TOOL})
file(READ ${VEK_TOOL} tool_text)
string(REGEX REPLACE "\nexec [^\n]*\"\\$0\" \"\\$@\"\n" "\nexec '${TCL_TCLSH}' \"$0\" \"$@\"\n"
  installed_tool "${tool_text}")
if(installed_tool STREQUAL tool_text OR TCL_TCLSH MATCHES "'")
  message(FATAL_ERROR "cannot set the tclsh in ${VEK_TOOL}: its third line must be "
    "exec ... \"$0\" \"$@\", and the path of tclsh (${TCL_TCLSH}) must have no quote")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/vekphoto.new "${installed_tool}")
configure_file(${CMAKE_BINARY_DIR}/CMakeFiles/vekphoto.new ${CMAKE_BINARY_DIR}/vekphoto COPYONLY)

install(TARGETS VEKPhoto LIBRARY DESTINATION ${VEK_PACKAGE_DIR})
install(FILES ${CMAKE_BINARY_DIR}/pkgIndex.tcl DESTINATION ${VEK_PACKAGE_DIR})
install(PROGRAMS ${CMAKE_BINARY_DIR}/vekphoto DESTINATION bin)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/doc/VEKPhoto.n DESTINATION share/man/mann)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/doc/vekphoto.1 DESTINATION share/man/man1)

# Installation: the shipped library with its package index in a folder that
# Tcl searches by default (tcl_pkgPath holds <prefix>/lib/tcltk for /usr and
# /usr/local on Debian), the tool on PATH and the manual pages.
# On Windows Tcl searches the lib folder beside its bin folder.
if(WIN32)
  set(VEK_PACKAGE_PARENT lib)
else()
  set(VEK_PACKAGE_PARENT lib/tcltk)
endif()
set(VEK_PACKAGE_DIR "${VEK_PACKAGE_PARENT}/vekphoto${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}"
  CACHE STRING "Folder under the prefix for the Tcl package")

if(WIN32)
  set(VEK_LIBRARY_FILE VEKPhoto.dll)
else()
  set(VEK_LIBRARY_FILE "${CMAKE_SHARED_LIBRARY_PREFIX}VEKPhoto${CMAKE_SHARED_LIBRARY_SUFFIX}")
endif()
# Also in the build folder, so that TCLLIBPATH=build finds the built library.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/pkgIndex.tcl.in
  ${CMAKE_BINARY_DIR}/pkgIndex.tcl @ONLY)

install(TARGETS VEKPhoto LIBRARY DESTINATION ${VEK_PACKAGE_DIR} RUNTIME DESTINATION ${VEK_PACKAGE_DIR})
install(FILES ${CMAKE_BINARY_DIR}/pkgIndex.tcl DESTINATION ${VEK_PACKAGE_DIR})
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/tools/vekphoto DESTINATION bin)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/doc/VEKPhoto.n DESTINATION share/man/mann)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/doc/vekphoto.1 DESTINATION share/man/man1)

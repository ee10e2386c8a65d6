# Installation: the shipped library with its package index in a folder that
# Tcl searches by default (tcl_pkgPath holds <prefix>/lib/tcltk for /usr and
# /usr/local on Debian), the tool on PATH and the manual pages. A build for
# Tcl 8 and one for Tcl 9 install into the same folder; the index loads the
# one for the running Tcl.
# On Windows Tcl searches the lib folder beside its bin folder.
if(WIN32)
  set(VEK_PACKAGE_PARENT lib)
else()
  set(VEK_PACKAGE_PARENT lib/tcltk)
endif()
set(VEK_PACKAGE_DEFAULT "${VEK_PACKAGE_PARENT}/vekphoto${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(VEK_PACKAGE_DIR "${VEK_PACKAGE_DEFAULT}" CACHE STRING "Folder under the prefix for the Tcl package")
# A build folder configured before VERSION changed keeps the folder of the
# old version in its cache: the default follows VERSION, a folder of one's
# own choice stays.
if(VEK_PACKAGE_DIR MATCHES "^${VEK_PACKAGE_PARENT}/vekphoto[0-9]+\\.[0-9]+$"
    AND NOT VEK_PACKAGE_DIR STREQUAL VEK_PACKAGE_DEFAULT)
  set_property(CACHE VEK_PACKAGE_DIR PROPERTY VALUE "${VEK_PACKAGE_DEFAULT}")
  set(VEK_PACKAGE_DIR "${VEK_PACKAGE_DEFAULT}")
endif()

# The DLL has no "lib" in front (see vek_add_library).
if(WIN32)
  set(VEK_LIBRARY_PREFIX "")
else()
  set(VEK_LIBRARY_PREFIX "${CMAKE_SHARED_LIBRARY_PREFIX}")
endif()
set(VEK_LIBRARY_FILE_TCL8 "${VEK_LIBRARY_PREFIX}${VEK_LAYOUT_library_tcl8}${CMAKE_SHARED_LIBRARY_SUFFIX}")
set(VEK_LIBRARY_FILE_TCL9 "${VEK_LIBRARY_PREFIX}${VEK_LAYOUT_library_tcl9}${CMAKE_SHARED_LIBRARY_SUFFIX}")
set(VEK_HELPER_FILE_TCL8 "${VEK_LIBRARY_PREFIX}${VEK_LAYOUT_library_tcl8}${VEK_LAYOUT_helper_suffix}${CMAKE_SHARED_LIBRARY_SUFFIX}")
set(VEK_HELPER_FILE_TCL9 "${VEK_LIBRARY_PREFIX}${VEK_LAYOUT_library_tcl9}${VEK_LAYOUT_helper_suffix}${CMAKE_SHARED_LIBRARY_SUFFIX}")
# Also in the build folder, so that TCLLIBPATH=build finds the built library.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/pkgIndex.tcl.in
  ${CMAKE_BINARY_DIR}/pkgIndex.tcl @ONLY)
# The same names for the Python package (scripts/wheel.sh copies it in).
file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/_layout.py.new
  "# Written by CMake from cmake/layout.txt: the library for each major version of Tcl.\n"
  "LIBRARIES = {\"8\": \"${VEK_LIBRARY_FILE_TCL8}\", \"9\": \"${VEK_LIBRARY_FILE_TCL9}\"}\n")
configure_file(${CMAKE_BINARY_DIR}/CMakeFiles/_layout.py.new ${CMAKE_BINARY_DIR}/_layout.py COPYONLY)

# The installed tool runs the tclsh that this build is for (unless
# VEKPHOTO_TCLSH names another), written over the line of its sh part that
# picks one (tclsh=...); the source tree's copy takes tclsh8.6 or the first
# tclsh on PATH.
set(VEK_TOOL ${CMAKE_CURRENT_SOURCE_DIR}/tools/vekphoto)
if(WIN32)
  set(VEK_INSTALLED_TOOL ${VEK_TOOL})
else()
  set(VEK_INSTALLED_TOOL ${CMAKE_BINARY_DIR}/vekphoto)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEK_TOOL})
  file(READ ${VEK_TOOL} tool_text)
  # The version as VERSION has it (the source tree's copy reads VERSION).
  string(REGEX REPLACE "\n( *)variable version [^\n]*\n" "\n\\1variable version ${PROJECT_VERSION}\n"
    versioned_tool "${tool_text}")
  if(NOT versioned_tool MATCHES "\n *variable version ${PROJECT_VERSION}\n")
    message(FATAL_ERROR "cannot write the version into ${VEK_TOOL}: it must set it on a line "
      "of its own (variable version ...)")
  endif()
  # The release packages' copy (scripts/release.sh) picks its tclsh when it
  # runs, as the source tree's does: the machine it lands on has its own.
  file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/vekphoto-release.new "${versioned_tool}")
  configure_file(${CMAKE_BINARY_DIR}/CMakeFiles/vekphoto-release.new
    ${CMAKE_BINARY_DIR}/release/vekphoto COPYONLY)
  string(REGEX REPLACE "\ntclsh=[^\n]*; \\\\\n" "\ntclsh=\${VEKPHOTO_TCLSH:-'${TCL_TCLSH}'}; \\\\\n"
    installed_tool "${versioned_tool}")
  if(installed_tool STREQUAL versioned_tool OR TCL_TCLSH MATCHES "'")
    message(FATAL_ERROR "cannot write the tclsh into ${VEK_TOOL}: its sh part must pick "
      "it on a line of its own (tclsh=...; \\), and the path ${TCL_TCLSH} must have no quote")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/vekphoto.new "${installed_tool}")
  configure_file(${CMAKE_BINARY_DIR}/CMakeFiles/vekphoto.new ${VEK_INSTALLED_TOOL} COPYONLY)
endif()

install(TARGETS VEKPhoto LIBRARY DESTINATION ${VEK_PACKAGE_DIR} RUNTIME DESTINATION ${VEK_PACKAGE_DIR})
install(FILES ${CMAKE_BINARY_DIR}/pkgIndex.tcl DESTINATION ${VEK_PACKAGE_DIR})
if(TARGET VEKPhotoTool)
  install(TARGETS VEKPhotoTool LIBRARY DESTINATION ${VEK_PACKAGE_DIR})
endif()
install(PROGRAMS ${VEK_INSTALLED_TOOL} DESTINATION bin)
# The tool's parts, which it looks for in <prefix>/share/vekphoto.
set(VEK_TOOL_PARTS ${VEK_LAYOUT_tool_parts})
if(NOT WIN32)
  list(APPEND VEK_TOOL_PARTS ${VEK_LAYOUT_tool_parts_unix})
endif()
list(TRANSFORM VEK_TOOL_PARTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/tools/lib/)
install(FILES ${VEK_TOOL_PARTS} DESTINATION share/vekphoto)
# The layout file, from which the parts take the helper's name; installed
# without its .txt, which Debian's checks take for documentation.
install(FILES ${VEK_LAYOUT_FILE} DESTINATION share/vekphoto RENAME layout)
install(FILES ${VEK_LICENSE_FILE} DESTINATION ${VEK_PACKAGE_DIR})

# The manual pages with the version of VERSION in their .TH line.
set(VEK_MANUAL_PAGES)
foreach(page VEKPhoto.n vekphoto.1 vekphoto-view.1)
  set(page_source ${CMAKE_CURRENT_SOURCE_DIR}/doc/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page_source})
  file(READ ${page_source} page_text)
  string(REGEX REPLACE "\n(\\.TH [^ ]+ [^ ]+) [^ ]+ " "\n\\1 ${PROJECT_VERSION} "
    versioned_page "${page_text}")
  if(NOT versioned_page MATCHES "\n\\.TH [^ ]+ [^ ]+ ${PROJECT_VERSION} ")
    message(FATAL_ERROR "cannot write the version into the .TH line of ${page_source}")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/${page}.new "${versioned_page}")
  configure_file(${CMAKE_BINARY_DIR}/CMakeFiles/${page}.new ${CMAKE_BINARY_DIR}/man/${page} COPYONLY)
  list(APPEND VEK_MANUAL_PAGES ${CMAKE_BINARY_DIR}/man/${page})
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/man/VEKPhoto.n DESTINATION share/man/mann)
install(FILES ${CMAKE_BINARY_DIR}/man/vekphoto.1 DESTINATION share/man/man1)
# The rules the build prints, which the tool and the viewer read.
install(FILES ${VEK_GENERATED_DIR}/rules.tcl DESTINATION share/vekphoto)

# The viewer, vekphoto-view, beside the tool and written as the tool is:
# the version and the tclsh of this build in the installed copy, the one
# for the release packages picking its tclsh where it runs. Its parts go
# into share/vekphoto/view, where it looks for them; the desktop entry
# lets a file manager open photos with it.
if(NOT WIN32)
  set(VEK_VIEWER ${CMAKE_CURRENT_SOURCE_DIR}/tools/view/vekphoto-view)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEK_VIEWER})
  file(READ ${VEK_VIEWER} viewer_text)
  string(REGEX REPLACE "\n( *)variable version [^\n]*\n" "\n\\1variable version ${PROJECT_VERSION}\n"
    versioned_viewer "${viewer_text}")
  string(REGEX REPLACE "\ntclsh=[^\n]*; \\\\\n" "\ntclsh=\${VEKPHOTO_TCLSH:-'${TCL_TCLSH}'}; \\\\\n"
    installed_viewer "${versioned_viewer}")
  if(NOT versioned_viewer MATCHES "\n *variable version ${PROJECT_VERSION}\n"
      OR installed_viewer STREQUAL versioned_viewer)
    message(FATAL_ERROR "cannot write the version and the tclsh into ${VEK_VIEWER}: each "
      "must be on a line of its own (variable version ..., tclsh=...; \\)")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/vekphoto-view-release.new "${versioned_viewer}")
  configure_file(${CMAKE_BINARY_DIR}/CMakeFiles/vekphoto-view-release.new
    ${CMAKE_BINARY_DIR}/release/vekphoto-view COPYONLY)
  file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/vekphoto-view.new "${installed_viewer}")
  configure_file(${CMAKE_BINARY_DIR}/CMakeFiles/vekphoto-view.new ${CMAKE_BINARY_DIR}/vekphoto-view
    COPYONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/vekphoto-view DESTINATION bin)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tools/view/actions.tcl
    ${CMAKE_CURRENT_SOURCE_DIR}/tools/view/dialogs.tcl ${CMAKE_CURRENT_SOURCE_DIR}/tools/view/files.tcl
    ${CMAKE_CURRENT_SOURCE_DIR}/tools/view/panes.tcl ${CMAKE_CURRENT_SOURCE_DIR}/tools/view/window.tcl
    DESTINATION share/vekphoto/view)
  install(FILES ${CMAKE_BINARY_DIR}/man/vekphoto-view.1 DESTINATION share/man/man1)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tools/view/vekphoto-view.desktop
    DESTINATION share/applications)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tools/view/vekphoto-view.svg
    DESTINATION share/icons/hicolor/scalable/apps)
endif()

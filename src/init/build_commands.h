// Commands a build registers beside the four: none in the library itself
// (no_build_commands.cpp); the test build's links its own, which arm the
// failure points and count what the graphics layer holds.
#pragma once

#include <tcl.h>

void register_build_commands(Tcl_Interp *interp);

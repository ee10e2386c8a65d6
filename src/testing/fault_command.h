// Test build only: the commands that arm the failure points and count what
// the graphics layer holds, from a script.
#pragma once

#include <tcl.h>

// Registers ::vektest::fault in the interpreter.
void register_fault_command(Tcl_Interp *interp);
// Registers ::vektest::gdi_live, which returns the graphics layer's counts
// as a dictionary.
void register_gdi_live_command(Tcl_Interp *interp);

// Test build only: the command that arms the failure points from a script.
#pragma once

#include <tcl.h>

// Registers ::vektest::fault in the interpreter.
void register_fault_command(Tcl_Interp *interp);

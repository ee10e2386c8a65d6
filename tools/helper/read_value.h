// The tool's reading of an option value as the library reads it
// (read_value.cpp).
#pragma once

#include <tk.h>

// Makes ::vekphoto::read_value.
void register_read_value(Tcl_Interp *interp);

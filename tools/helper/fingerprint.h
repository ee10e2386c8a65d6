// The tool's fingerprint of a photo's pixels (fingerprint.cpp).
#pragma once

#include <tk.h>

// Makes ::vekphoto::fingerprint.
void register_fingerprint(Tcl_Interp *interp);

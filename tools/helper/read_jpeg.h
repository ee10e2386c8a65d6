// The tool's JPEG reader at a fraction of the picture's sides (read_jpeg.cpp),
// built where libjpeg's headers are found.
#pragma once

#include <tk.h>

// Makes ::vekphoto::read_jpeg.
void register_read_jpeg(Tcl_Interp *interp);

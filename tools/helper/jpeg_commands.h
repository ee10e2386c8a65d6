// The helper's JPEG commands beside read_jpeg, built where libjpeg's
// headers are found: lossless turns (turn_jpeg.cpp), the quality a file
// was written at (jpeg_quality.cpp) and a gray photo written as gray
// (gray_jpeg.cpp).
#pragma once

#include <tk.h>

// Makes ::vekphoto::turn_jpeg.
void register_turn_jpeg(Tcl_Interp *interp);
// Makes ::vekphoto::jpeg_quality.
void register_jpeg_quality(Tcl_Interp *interp);
// Makes ::vekphoto::gray_jpeg.
void register_gray_jpeg(Tcl_Interp *interp);

// The option record shared by ::VEK::imgtransform and ::VEK::imgcopy.
#pragma once

#include <tk.h>

// -1 stands for an option that was not given.
struct transform_options {
  int scale = -1;
  int scalex = -1;
  int scaley = -1;
  int width = -1;
  int height = -1;
  int algo = 1;
  int filter = 0;
  double filter_data = 0.0;
  int rotate = -1;
  int bw = 0;
  int gray = 0;
};

// Parses the option pairs objv[first] .. objv[objc - 1] into `options`.
// On an unknown option or a missing value it leaves the usage message;
// on a bad value, Tcl's message. Touches no photo.
int parse_transform_options(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int first,
                            const char *usage, transform_options &options);

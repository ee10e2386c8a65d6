// The two transformation commands and the percentage resizes they use.
#pragma once

#include <tk.h>

int imgtransform_cmd(ClientData client_data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int imgcopy_cmd(ClientData client_data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

// Resize to percent of each side, rounded to the nearest pixel; algo 2 is
// bilinear, anything else nearest-neighbour. Status 0 or 1 as the resize.
int img_scale_percent(Tk_PhotoHandle photo, int percent, int algo);
int img_scale_percent_xy(Tk_PhotoHandle photo, int percent_x, int percent_y, int algo);

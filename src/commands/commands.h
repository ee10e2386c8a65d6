// The four command procedures and the percentage resizes that the
// transformation commands use.
#pragma once

#include <tk.h>

#include "photo/outcome.h"

int imgtransform_cmd(ClientData client_data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int imgcopy_cmd(ClientData client_data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
// ::VEK::imgcopyalpha src_image dest_image
int imgcopyalpha_cmd(ClientData client_data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
// ::VEK::imgcolorreduce image bpp
int imgcolorreduce_cmd(ClientData client_data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

// Every command procedure runs through this when Tcl calls it: no photo call
// once the application's main window is gone (Tk's lookups crash then), and
// no C++ exception into Tcl's C frames (it would end the application).
int run_command(Tcl_ObjCmdProc *procedure, ClientData client_data, Tcl_Interp *interp, int objc,
                Tcl_Obj *const objv[]);

// Resize to percent of each side, rounded to the nearest pixel; algo 2 is
// bilinear, anything else nearest-neighbour. Fails as the resize, or
// too_large when a side × percent does not fit in 32 bits.
Outcome img_scale_percent(Tk_PhotoHandle photo, int percent, int algo);
Outcome img_scale_percent_xy(Tk_PhotoHandle photo, int percent_x, int percent_y, int algo);

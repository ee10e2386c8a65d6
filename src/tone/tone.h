// Operations that change pixel values without moving pixels.
#pragma once

#include <tk.h>

// Turns the photo gray in place: the mean of red, green and blue laid over
// white by alpha. Afterwards the photo is opaque with red = green = blue.
void img_gray(Tk_PhotoHandle photo);

// ::VEK::imgcolorreduce image bpp.
int imgcolorreduce_cmd(ClientData client_data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

// Reduces the photo's colours to the table of bpp (1, 4 or 8) through the
// graphics layer, in place; alpha and size stay. Status 0 when done; -1 for
// a block that is not 3 or 4 bytes a pixel or no screen context, 1 for no
// memory context, -2 for no 24-bit bitmap, -3 for no bitmap of bpp bits
// (any depth but 1, 4, 8 and 24 here), -4 for no palette header block, -5
// when the copy between the bitmaps fails. The photo is unchanged unless 0.
int img_color_reduce(Tk_PhotoHandle photo, int bpp);

// Operations that change pixel values without moving pixels, and the
// command that copies an alpha channel.
#pragma once

#include <tk.h>

// Turns the photo gray in place: the mean of red, green and blue laid over
// white by alpha. Afterwards the photo is opaque with red = green = blue.
void img_gray(Tk_PhotoHandle photo);
// img_gray with its outcome: 0 done; 1 when the byte count does not fit in
// 32 bits, memory runs out or Tk refuses the put, and the photo is unchanged.
int img_gray_status(Tk_PhotoHandle photo);

// Turns the photo black and white in place by error diffusion, after gray.
// Afterwards every pixel is opaque black or opaque white.
void img_bw(Tk_PhotoHandle photo);
// img_bw with its outcome: 0 done; 1 when its byte count does not fit in
// 32 bits or the gray conversion failed, with the photo unchanged; 1 also
// when memory runs out after the gray conversion (the photo is left gray)
// or Tk refuses the final put (the first byte of each pixel then holds its
// working value).
int img_bw_status(Tk_PhotoHandle photo);

// Writes the alpha of every pixel of `source` into the pixel at the same
// place in `destination`, whose red, green and blue stay. The caller makes
// sure that the sizes match; nothing happens unless both have four bytes a
// pixel.
void img_copy_alpha(Tk_PhotoHandle source, Tk_PhotoHandle destination);

// ::VEK::imgcopyalpha src_image dest_image
int imgcopyalpha_cmd(ClientData client_data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

// ::VEK::imgcolorreduce image bpp.
int imgcolorreduce_cmd(ClientData client_data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

// Reduces the photo's colours to the table of bpp (1, 4 or 8) through the
// graphics layer, in place; alpha and size stay. Status 0 when done; -1 for
// a block that is not 3 or 4 bytes a pixel or no screen context, 1 for no
// memory context, -2 for no 24-bit bitmap, -3 for no bitmap of bpp bits
// (any depth but 1, 4, 8 and 24 here), -4 for no palette header block, -5
// when the copy between the bitmaps fails. The photo is unchanged unless 0.
int img_color_reduce(Tk_PhotoHandle photo, int bpp);

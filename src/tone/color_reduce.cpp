// ::VEK::imgcolorreduce: the photo's colours reduced to a palette of 2, 16
// or 256 colours, written into the photo's own storage and put back.
#include "photo/photo.h"
#include "tone/color_reduce_core.h"
#include "tone/tone.h"

namespace {

constexpr const char *color_reduce_usage = "image bpp";

}  // namespace

int img_color_reduce(Tk_PhotoHandle photo, int bpp) {
  Tk_PhotoImageBlock block = photo_block(photo);
  const ReducePixels pixels{block.pixelPtr, block.width, block.height, block.pitch,
                            block.pixelSize};
  // The put makes Tk take in the new colours and redraw; alpha was not touched.
  return color_reduce_pixels(pixels, bpp, [&] { photo_put(photo, block); });
}

int imgcolorreduce_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) {
    Tcl_WrongNumArgs(interp, 1, objv, color_reduce_usage);
    return TCL_ERROR;
  }
  Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  if (photo == nullptr) {
    Tcl_WrongNumArgs(interp, 1, objv, color_reduce_usage);
    return TCL_ERROR;
  }
  int bpp = 0;
  if (Tcl_GetInt(interp, Tcl_GetString(objv[2]), &bpp) != TCL_OK) {
    return TCL_ERROR;
  }
  // A failed reduction reports on standard output only; the script sees success.
  img_color_reduce(photo, bpp);
  return TCL_OK;
}

// ::VEK::imgcolorreduce: the photo's colours reduced to a palette of 2, 16
// or 256 colours.
#include "commands/commands.h"
#include "palette/palette.h"

Outcome imgcolorreduce_cmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) {
    return StatusCode::wrong_words;
  }
  Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  if (photo == nullptr) {
    return StatusCode::wrong_words;
  }
  int bpp = 0;
  if (Tcl_GetInt(interp, Tcl_GetString(objv[2]), &bpp) != TCL_OK) {
    return StatusCode::value_rejected;
  }
  return img_color_reduce(photo, bpp);
}

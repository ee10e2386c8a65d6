// ::VEK::imgcolorreduce: the photo's colours reduced to a palette of 2, 16
// or 256 colours.
#include "commands/commands.h"
#include "commands/usage.h"
#include "palette/palette.h"

namespace {

constexpr const char *color_reduce_usage = "image bpp";

}  // namespace

int imgcolorreduce_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) {
    return usage_error(interp, objv, color_reduce_usage);
  }
  Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  if (photo == nullptr) {
    return usage_error(interp, objv, color_reduce_usage);
  }
  int bpp = 0;
  if (Tcl_GetInt(interp, Tcl_GetString(objv[2]), &bpp) != TCL_OK) {
    return TCL_ERROR;
  }
  // A failed reduction reports on standard output only; the script sees success.
  static_cast<void>(img_color_reduce(photo, bpp));
  return TCL_OK;
}

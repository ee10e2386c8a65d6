// ::VEK::imgcopyalpha: checks the two photos and their sizes, then copies
// the alpha channel.
#include "commands/commands.h"
#include "commands/usage.h"
#include "tone/tone.h"

namespace {

constexpr const char *copy_alpha_usage = "src_image dest_image";

}  // namespace

int imgcopyalpha_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) {
    return usage_error(interp, objv, copy_alpha_usage);
  }
  Tk_PhotoHandle source = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  if (source == nullptr) {
    return usage_error(interp, objv, copy_alpha_usage);
  }
  Tk_PhotoHandle destination = Tk_FindPhoto(interp, Tcl_GetString(objv[2]));
  if (destination == nullptr) {
    return usage_error(interp, objv, copy_alpha_usage);
  }
  int source_width = 0;
  int source_height = 0;
  int destination_width = 0;
  int destination_height = 0;
  Tk_PhotoGetSize(source, &source_width, &source_height);
  Tk_PhotoGetSize(destination, &destination_width, &destination_height);
  if (source_width != destination_width || source_height != destination_height) {
    Tcl_SetResult(interp, const_cast<char *>("The sizes are different."), TCL_STATIC);
    return TCL_ERROR;
  }
  // Tk refusing the put is a failure, reported like a failed stage: no
  // message.
  return failed(img_copy_alpha(source, destination)) ? TCL_ERROR : TCL_OK;
}

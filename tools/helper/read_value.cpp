// ::vekphoto::read_value KIND WORD: reads WORD with the Tcl reader the
// library's option parser uses for KIND (integer, double or boolean, the
// kinds of the generated rules.tcl), so that the tool refuses a bad value
// with Tcl's own message before any file is read, without a photo.
#include "read_value.h"

#include <cstring>

namespace {

int read_value_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, "kind word");
    return TCL_ERROR;
  }
  const char *kind = Tcl_GetString(objv[1]);
  const char *word = Tcl_GetString(objv[2]);
  if (std::strcmp(kind, "integer") == 0) {
    int value = 0;
    return Tcl_GetInt(interp, word, &value);
  }
  if (std::strcmp(kind, "double") == 0) {
    double value = 0.0;
    return Tcl_GetDouble(interp, word, &value);
  }
  if (std::strcmp(kind, "boolean") == 0) {
    int value = 0;
    return Tcl_GetBoolean(interp, word, &value);
  }
  Tcl_SetObjResult(interp, Tcl_ObjPrintf("unknown kind \"%s\": integer, double or boolean", kind));
  return TCL_ERROR;
}

}  // namespace

void register_read_value(Tcl_Interp *interp) {
  Tcl_CreateObjCommand(interp, "::vekphoto::read_value", read_value_cmd, nullptr, nullptr);
}

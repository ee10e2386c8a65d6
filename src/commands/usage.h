// The one way a command reports wrong words: Tcl's "wrong # args" message
// with the command's usage text, also for a name that finds no photo.
#pragma once

#include <tcl.h>

inline int usage_error(Tcl_Interp *interp, Tcl_Obj *const objv[], const char *usage) {
  Tcl_WrongNumArgs(interp, 1, objv, usage);
  return TCL_ERROR;
}

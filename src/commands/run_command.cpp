// The edge between Tcl and every command procedure.
#include "commands/commands.h"

namespace {

// During `destroy .`, and in its <Destroy> bindings, the main window is
// still found but already marked dead; afterwards it is gone.
bool application_alive(Tcl_Interp *interp) {
  Tk_Window main_window = Tk_MainWindow(interp);
  return main_window != nullptr &&
         (reinterpret_cast<Tk_FakeWin *>(main_window)->flags & TK_ALREADY_DEAD) == 0;
}

}  // namespace

int run_command(Tcl_ObjCmdProc *procedure, ClientData client_data, Tcl_Interp *interp, int objc,
                Tcl_Obj *const objv[]) {
  if (!application_alive(interp)) {
    // Tk's own words for a command of a destroyed application.
    Tcl_SetObjResult(interp,
                     Tcl_ObjPrintf("can't invoke \"%s\" command: application has been destroyed",
                                   Tcl_GetString(objv[0])));
    return TCL_ERROR;
  }
  try {
    return procedure(client_data, interp, objc, objv);
  } catch (...) {
    // Working memory that ran out, or anything else: a failed command
    // without a message, as a stage that cannot be done.
    Tcl_ResetResult(interp);
    return TCL_ERROR;
  }
}

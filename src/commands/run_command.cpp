// The edge between Tcl and every command procedure: the one place where how
// a command ended becomes its result, its message and its diagnostic line.
#include <cstdio>

#include "commands/commands.h"
#include "parallel/parallel.h"

namespace {

// During `destroy .`, and in its <Destroy> bindings, the main window is
// still found but already marked dead; afterwards it is gone.
bool application_alive(Tcl_Interp *interp) {
  Tk_Window main_window = Tk_MainWindow(interp);
  return main_window != nullptr &&
         (reinterpret_cast<Tk_FakeWin *>(main_window)->flags & TK_ALREADY_DEAD) == 0;
}

// Two of the reduction's failures have a line of their own, with the
// platform's error code.
void print_diagnostic(const Outcome &status) {
  const char *format = nullptr;
  if (status.code == StatusCode::no_screen) {
    format = "Error Getting DC: %d\n";
  } else if (status.code == StatusCode::no_memory_context) {
    format = "Error creating CompatibleDC: %d\n";
  }
  if (format != nullptr) {
    std::printf(format, status.platform_code);
    std::fflush(stdout);
  }
}

int result_of(const CommandRow &row, Tcl_Interp *interp, Tcl_Obj *const objv[],
              const Outcome &status) {
  switch (status.code) {
    case StatusCode::ok:
      return TCL_OK;
    case StatusCode::wrong_words:
      Tcl_WrongNumArgs(interp, 1, objv, row.usage);
      return TCL_ERROR;
    case StatusCode::value_rejected:
      return TCL_ERROR;
    case StatusCode::sizes_differ:
      Tcl_SetResult(interp, const_cast<char *>("The sizes are different."), TCL_STATIC);
      return TCL_ERROR;
    default:
      break;
  }
  // An operation the command runs failed.
  if (row.failed_operation == OnFailure::diagnostic) {
    print_diagnostic(status);
    return TCL_OK;
  }
  return TCL_ERROR;
}

}  // namespace

int run_command(ClientData client_data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  const CommandRow &row = *static_cast<const CommandRow *>(client_data);
  if (!application_alive(interp)) {
    // Tk's own words for a command of a destroyed application.
    Tcl_SetObjResult(interp,
                     Tcl_ObjPrintf("can't invoke \"%s\" command: application has been destroyed",
                                   Tcl_GetString(objv[0])));
    return TCL_ERROR;
  }
  allow_workers_again();
  try {
    return result_of(row, interp, objv, row.procedure(interp, objc, objv));
  } catch (...) {
    // Working memory that ran out, or anything else: a failed command
    // without a message, as a stage that cannot be done.
    Tcl_ResetResult(interp);
    return TCL_ERROR;
  }
}

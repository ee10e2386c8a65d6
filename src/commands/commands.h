// The four command procedures, the one place that turns how they ended into
// Tcl's result, and the percentage resizes that the transformation commands
// use.
#pragma once

#include <tk.h>

#include "base/outcome.h"

// What a failed operation makes of the command.
enum class OnFailure {
  // TCL_ERROR, with no message but Tk's where Tk left one.
  error,
  // The platform's diagnostic line, where the status has one, on standard
  // output; then TCL_OK with an empty result: the script sees success.
  diagnostic,
};

// Procedures set no result of their own, except the messages of Tcl's value
// parsers and of Tk; run_command makes the rest of their status.
using CommandProcedure = Outcome (*)(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

// One row per command (init.cpp's command table).
struct CommandRow {
  const char *name;
  CommandProcedure procedure;
  // After the command word in the usage message.
  const char *usage;
  OnFailure failed_operation;
};

Outcome imgtransform_cmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
Outcome imgcopy_cmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
// ::VEK::imgcopyalpha src_image dest_image
Outcome imgcopyalpha_cmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
// ::VEK::imgcolorreduce image bpp
Outcome imgcolorreduce_cmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

// Tcl calls this for every command, with the command's row as client data:
// it runs the procedure and turns its status into the result by the row.
// No photo call once the application's main window is gone (Tk's lookups
// crash then), and no C++ exception into Tcl's C frames (it would end the
// application).
int run_command(ClientData row, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

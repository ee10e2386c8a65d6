// The four command procedures, the one place that turns how they ended into
// Tcl's result, and the percentage resizes that the transformation commands
// use.
#pragma once

#include <tk.h>

#include "palette/reduce_status.h"
#include "photo/outcome.h"

// How a command procedure ended. Procedures set no result of their own,
// except the messages of Tcl's value parsers and of Tk.
struct [[nodiscard]] Verdict {
  enum class Kind {
    done,
    // Too few words, a name that finds no photo, an option that matches no
    // name or has no value: the command's usage message.
    wrong_words,
    // Tcl_GetInt, Tcl_GetBoolean or Tcl_GetDouble refused a value and left
    // its message.
    value_rejected,
    // ::VEK::imgcopyalpha with photos of different sizes.
    sizes_differ,
    // An operation the command runs failed: `outcome`, or `reduction` for
    // palette reduction.
    stage_failed,
    // The filter stage failed (`outcome`).
    filter_failed,
  };
  Kind kind = Kind::done;
  Outcome outcome = Outcome::ok;
  ReduceOutcome reduction{ReduceStatus::ok, 0};
};

inline Verdict verdict(Verdict::Kind kind) {
  return Verdict{kind, Outcome::ok, ReduceOutcome{ReduceStatus::ok, 0}};
}
// done when the operation went well, else `kind` with its outcome.
inline Verdict verdict_of(Outcome outcome, Verdict::Kind kind = Verdict::Kind::stage_failed) {
  return failed(outcome) ? Verdict{kind, outcome, ReduceOutcome{ReduceStatus::ok, 0}}
                         : verdict(Verdict::Kind::done);
}
inline Verdict verdict_of(ReduceOutcome reduction) {
  return reduction.status == ReduceStatus::ok
             ? verdict(Verdict::Kind::done)
             : Verdict{Verdict::Kind::stage_failed, Outcome::ok, reduction};
}

// What a failed stage or filter makes of the command.
enum class OnFailure {
  // TCL_ERROR, with no message but Tk's where Tk left one.
  error,
  // TCL_OK with an empty result: the script sees success.
  silent,
  // The reduction's diagnostic line, where its status has one, on standard
  // output; then as silent.
  diagnostic,
};

using CommandProcedure = Verdict (*)(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

// One row per command (init.cpp's command table).
struct CommandRow {
  const char *name;
  CommandProcedure procedure;
  // After the command word in the usage message.
  const char *usage;
  OnFailure failed_stage;
  OnFailure failed_filter;
};

Verdict imgtransform_cmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
Verdict imgcopy_cmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
// ::VEK::imgcopyalpha src_image dest_image
Verdict imgcopyalpha_cmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
// ::VEK::imgcolorreduce image bpp
Verdict imgcolorreduce_cmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

// Tcl calls this for every command, with the command's row as client data:
// it runs the procedure and turns its verdict into the result by the row.
// No photo call once the application's main window is gone (Tk's lookups
// crash then), and no C++ exception into Tcl's C frames (it would end the
// application).
int run_command(ClientData row, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

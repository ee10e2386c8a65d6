// Test build only: ::vektest::gdi_live returns what the graphics layer has
// handed out and not yet taken back, as a dictionary.
#include <tcl.h>

#include <utility>

#include "gdi/gdi_live.h"
#include "testing/fault_command.h"
namespace {

int gdi_live_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  // objc counts the command's own name, so 1 means no arguments.
  if (objc != 1) {
    Tcl_WrongNumArgs(interp, 1, objv, "");
    return TCL_ERROR;
  }
  const GdiLive live = gdi_live();
  // A flat list of alternating names and counts reads as a dictionary in Tcl and keeps the order
  // of rows: one bitmap held and nothing else gives contexts 0 bitmaps 1 palettes 0 blocks 0.
  Tcl_Obj *counts = Tcl_NewListObj(0, nullptr);
  const std::pair<const char *, int> rows[] = {{"contexts", live.contexts},
                                               {"bitmaps", live.bitmaps},
                                               {"palettes", live.palettes},
                                               {"blocks", live.blocks}};
  for (const auto &row : rows) {
    // Appending needs an unshared list, so the interpreter gets it only after the loop.
    Tcl_ListObjAppendElement(nullptr, counts, Tcl_NewStringObj(row.first, -1));
    Tcl_ListObjAppendElement(nullptr, counts, Tcl_NewIntObj(row.second));
  }
  Tcl_SetObjResult(interp, counts);
  return TCL_OK;
}

}  // namespace

void register_gdi_live_command(Tcl_Interp *interp) {
  Tcl_CreateObjCommand(interp, "::vektest::gdi_live", gdi_live_cmd, nullptr, nullptr);
}

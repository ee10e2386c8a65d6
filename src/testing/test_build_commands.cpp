// The test build's commands beside the four.
#include "init/build_commands.h"
#include "testing/fault_command.h"

void register_build_commands(Tcl_Interp *interp) {
  register_fault_command(interp);
  register_gdi_live_command(interp);
}

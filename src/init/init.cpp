// The library's entry: binds Tcl's and Tk's interface tables and registers
// the commands. Nothing else happens at load time, and nothing at unload.
#include <tk.h>

#include "commands/commands.h"
#ifdef VEK_FAULT_INJECTION
#include "testing/fault_command.h"
#endif

#ifdef _WIN32
#define VEK_EXPORT extern "C" __declspec(dllexport)
#else
#define VEK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct CommandRow {
  const char *name;
  Tcl_ObjCmdProc *procedure;
};

// Registered in this order.
constexpr CommandRow command_table[] = {
    {"::VEK::imgcolorreduce", imgcolorreduce_cmd},
    {"::VEK::imgcopy", imgcopy_cmd},
    {"::VEK::imgcopyalpha", imgcopyalpha_cmd},
    {"::VEK::imgtransform", imgtransform_cmd},
};

// Tcl calls this for every command, with the command's row.
int dispatch(ClientData row, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  return run_command(static_cast<const CommandRow *>(row)->procedure, nullptr, interp, objc, objv);
}

}  // namespace

VEK_EXPORT int ns_Vekphoto_Init(Tcl_Interp *interp) {
  // The stub libraries leave their own message in the result on failure.
  // "8.1-" is 8.1 or later under Tcl 9's rules too, where "8.1" means 8.x.
  if (Tcl_InitStubs(interp, "8.1-", 0) == nullptr) {
    return TCL_ERROR;
  }
  if (Tk_InitStubs(interp, "8.1-", 0) == nullptr) {
    return TCL_ERROR;
  }
  for (const CommandRow &row : command_table) {
    Tcl_CreateObjCommand(interp, row.name, dispatch, const_cast<CommandRow *>(&row), nullptr);
  }
#ifdef VEK_FAULT_INJECTION
  register_fault_command(interp);
  register_gdi_live_command(interp);
#endif
  return TCL_OK;
}

VEK_EXPORT int Vekphoto_Init(Tcl_Interp *interp) {
  return ns_Vekphoto_Init(interp) == TCL_OK ? TCL_OK : TCL_ERROR;
}

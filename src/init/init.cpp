// The library's entry: binds Tcl's and Tk's interface tables and registers
// the commands. Nothing else happens at load time, and nothing at unload.
#include <tk.h>

#include "commands/commands.h"
#include "commands/transform_options.h"
#include "init/build_commands.h"

#ifdef _WIN32
#define VEK_EXPORT extern "C" __declspec(dllexport)
#else
#define VEK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Registered in this order. Each row says how the command ends when an
// operation it runs fails.
constexpr CommandRow command_table[] = {
    // A failed reduction prints its diagnostic, if any, and succeeds.
    {"::VEK::imgcolorreduce", imgcolorreduce_cmd, "image bpp", OnFailure::diagnostic},
    // A failed copy, resize, rotation or tone stage is an error without a
    // message.
    {"::VEK::imgcopy", imgcopy_cmd, copy_usage, OnFailure::error},
    // Tk refusing the put fails like a stage of the transformations.
    {"::VEK::imgcopyalpha", imgcopyalpha_cmd, "src_image dest_image", OnFailure::error},
    {"::VEK::imgtransform", imgtransform_cmd, transform_usage, OnFailure::error},
};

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
    Tcl_CreateObjCommand(interp, row.name, run_command, const_cast<CommandRow *>(&row), nullptr);
  }
  register_build_commands(interp);
  return TCL_OK;
}

VEK_EXPORT int Vekphoto_Init(Tcl_Interp *interp) {
  return ns_Vekphoto_Init(interp) == TCL_OK ? TCL_OK : TCL_ERROR;
}

// The library's own stage decisions as Tcl commands (stage_commands.cpp).
#pragma once

#include <tk.h>

// Makes ::vekphoto::stage_plan and ::vekphoto::stage_size.
void register_stage_commands(Tcl_Interp *interp);

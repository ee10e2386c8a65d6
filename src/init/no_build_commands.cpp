// The library registers no command beyond the four.
#include "init/build_commands.h"

void register_build_commands(Tcl_Interp * /*interp*/) {}

// Test build only: ::vektest::fault arms the library's failure points.
//   ::vektest::fault POINT N ?CODE?  the Nth call from now at POINT fails
//   ::vektest::fault POINT           calls left before it fails (0: disarmed)
//   ::vektest::fault reset           disarms every point, forgets the counts
//   ::vektest::fault live            pixel buffers handed out and not freed
//   ::vektest::fault seen            dict: each point consulted since the
//                                    reset, with how often (what a sweep
//                                    over every failure path arms)
#include <map>
#include <string>

#include "base/fault_point.h"
#include "testing/fault_command.h"

namespace {

struct Arm {
  int calls_left = 0;
  int code = 0;
};

std::map<std::string, Arm> &arms() {
  static std::map<std::string, Arm> table;
  return table;
}

std::map<std::string, int> &consulted() {
  static std::map<std::string, int> table;
  return table;
}

int live_buffers = 0;

int fault_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 2 || objc > 4) {
    Tcl_WrongNumArgs(interp, 1, objv, "point ?calls? ?code?");
    return TCL_ERROR;
  }
  const std::string point = Tcl_GetString(objv[1]);
  if (objc == 2 && point == "reset") {
    arms().clear();
    consulted().clear();
    return TCL_OK;
  }
  if (objc == 2 && point == "seen") {
    Tcl_Obj *counts = Tcl_NewDictObj();
    for (const auto &[name, calls] : consulted()) {
      Tcl_DictObjPut(nullptr, counts, Tcl_NewStringObj(name.c_str(), -1), Tcl_NewIntObj(calls));
    }
    Tcl_SetObjResult(interp, counts);
    return TCL_OK;
  }
  if (objc == 2 && point == "live") {
    Tcl_SetObjResult(interp, Tcl_NewIntObj(live_buffers));
    return TCL_OK;
  }
  if (objc == 2) {
    auto found = arms().find(point);
    Tcl_SetObjResult(interp, Tcl_NewIntObj(found == arms().end() ? 0 : found->second.calls_left));
    return TCL_OK;
  }
  Arm arm;
  if (Tcl_GetIntFromObj(interp, objv[2], &arm.calls_left) != TCL_OK ||
      (objc == 4 && Tcl_GetIntFromObj(interp, objv[3], &arm.code) != TCL_OK)) {
    return TCL_ERROR;
  }
  arms()[point] = arm;
  return TCL_OK;
}

}  // namespace

bool fault_fires(const char *point, int *code) {
  ++consulted()[point];
  auto found = arms().find(point);
  if (found == arms().end() || found->second.calls_left <= 0) {
    return false;
  }
  if (--found->second.calls_left > 0) {
    return false;
  }
  if (code != nullptr) {
    *code = found->second.code;
  }
  return true;
}

void fault_arm(const char *point, int calls, int code) {
  arms()[point] = Arm{calls, code};
}

void fault_count_buffer(int delta) {
  live_buffers += delta;
}

void register_fault_command(Tcl_Interp *interp) {
  Tcl_CreateObjCommand(interp, "::vektest::fault", fault_cmd, nullptr, nullptr);
}

// The library's decisions of which stages ::VEK::imgtransform and
// ::VEK::imgcopy run, and of the size stage's size, as Tcl commands: built
// from the library's own parser and plan (transform_options.cpp,
// stage_plan.cpp, scale_percent.cpp), so that the tool's rules
// (tools/lib/stage_rules.tcl) and the tests ask the library's code itself.
//   ::vekphoto::stage_plan imgtransform|imgcopy WORDS
//       The stages for the option words WORDS, as a dict: values (every
//       option's value as the stages read it), size (none, axes, shrink or
//       fixed), turn, enlarge, tone (none, bw or gray) and filter. An error
//       with the parser's message where the library would refuse WORDS.
//   ::vekphoto::stage_size WORDS WIDTH HEIGHT
//       The size that imgtransform's size stage makes of a WIDTH x HEIGHT
//       photo for WORDS, with its rule: {percent W H} or {fixed W H}; ""
//       where no size stage runs, or where a side would not fit in 32 bits
//       (the library refuses that one).
#include "stage_commands.h"

#include <cstring>

#include "command_words.h"
#include "commands/stage_plan.h"
#include "commands/transform_options.h"

namespace {

using helper_words::fail;
using helper_words::has_words;
using helper_words::ListSize;

// WORDS parsed as the library parses them; false with a message otherwise.
bool parse_words(Tcl_Interp *interp, Tcl_Obj *list, transform_options &options) {
  ListSize count = 0;
  Tcl_Obj **words = nullptr;
  if (Tcl_ListObjGetElements(interp, list, &count, &words) != TCL_OK) {
    return false;
  }
  // The parser reads pairs from its first index on.
  const Outcome parsed =
      parse_transform_options(interp, static_cast<int>(count), words, 0, options);
  if (parsed.code == StatusCode::wrong_words) {
    fail(interp, "wrong option words: an option the library does not know, or one without a value");
  }
  return !failed(parsed);
}

const char *size_rule_name(SizeRule rule) {
  switch (rule) {
    case SizeRule::axes:
      return "axes";
    case SizeRule::shrink:
      return "shrink";
    case SizeRule::fixed:
      return "fixed";
    case SizeRule::none:
      break;
  }
  return "none";
}

const char *tone_rule_name(ToneRule rule) {
  switch (rule) {
    case ToneRule::bw:
      return "bw";
    case ToneRule::gray:
      return "gray";
    case ToneRule::none:
      break;
  }
  return "none";
}

void put(Tcl_Obj *dict, const char *key, Tcl_Obj *value) {
  Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj(key, -1), value);
}

int stage_plan_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (!has_words(interp, objc, objv, 3, "imgtransform|imgcopy words")) {
    return TCL_ERROR;
  }
  const char *command = Tcl_GetString(objv[1]);
  if (std::strcmp(command, "imgtransform") != 0 && std::strcmp(command, "imgcopy") != 0) {
    return fail(interp, "the command must be imgtransform or imgcopy");
  }
  transform_options options;
  if (!parse_words(interp, objv[2], options)) {
    return TCL_ERROR;
  }
  const StagePlan plan =
      plan_stages(options, std::strcmp(command, "imgcopy") == 0 ? TransformCommand::copy
                                                                : TransformCommand::transform);
  Tcl_Obj *values = Tcl_NewDictObj();
  for (const OptionRow &row : option_table) {
    put(values, row.name,
        row.double_field != nullptr ? Tcl_NewDoubleObj(plan.values.*row.double_field)
                                    : Tcl_NewIntObj(plan.values.*row.int_field));
  }
  Tcl_Obj *result = Tcl_NewDictObj();
  put(result, "values", values);
  put(result, "size", Tcl_NewStringObj(size_rule_name(plan.size), -1));
  put(result, "turn", Tcl_NewBooleanObj(plan.turn));
  put(result, "enlarge", Tcl_NewBooleanObj(plan.enlarge));
  put(result, "tone", Tcl_NewStringObj(tone_rule_name(plan.tone), -1));
  put(result, "filter", Tcl_NewBooleanObj(plan.filter));
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

int stage_size_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (!has_words(interp, objc, objv, 4, "words width height")) {
    return TCL_ERROR;
  }
  int width = 0;
  int height = 0;
  if (!helper_words::read_ints(interp, objv + 2, {&width, &height})) {
    return TCL_ERROR;
  }
  transform_options options;
  if (!parse_words(interp, objv[1], options)) {
    return TCL_ERROR;
  }
  const StagePlan plan = plan_stages(options, TransformCommand::transform);
  const auto size = size_stage_size(plan, width, height);
  if (!size) {
    Tcl_ResetResult(interp);
    return TCL_OK;
  }
  Tcl_Obj *words[] = {Tcl_NewStringObj(plan.size == SizeRule::fixed ? "fixed" : "percent", -1),
                      Tcl_NewIntObj(size->width), Tcl_NewIntObj(size->height)};
  Tcl_SetObjResult(interp, Tcl_NewListObj(3, words));
  return TCL_OK;
}

}  // namespace

void register_stage_commands(Tcl_Interp *interp) {
  Tcl_CreateObjCommand(interp, "::vekphoto::stage_plan", stage_plan_cmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "::vekphoto::stage_size", stage_size_cmd, nullptr, nullptr);
}

/*
 * Turns name and value words into fields of one options record: the option_table row found for a
 * name says which Tcl parser reads the value and which member receives it.
 */
#include "commands/transform_options.h"

#include <cstring>

namespace {

const OptionRow *find_option(const char *word) {
  for (const OptionRow &row : option_table) {
    // Exact, case-sensitive match: an abbreviated option name finds no row.
    if (std::strcmp(word, row.name) == 0) {
      return &row;
    }
  }
  return nullptr;
}

int parse_value(Tcl_Interp *interp, const OptionRow &row, const char *value,
                transform_options &options) {
  switch (row.parser) {
    case OptionParser::integer:
      return Tcl_GetInt(interp, value, &(options.*row.int_field));
    case OptionParser::real:
      return Tcl_GetDouble(interp, value, &(options.*row.double_field));
    // Tcl stores a boolean as an int 0 or 1, so these rows use int_field too.
    case OptionParser::boolean:
      return Tcl_GetBoolean(interp, value, &(options.*row.int_field));
  }
  return TCL_ERROR;
}

}  // namespace

Outcome parse_transform_options(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int first,
                                transform_options &options) {
  for (int i = first; i < objc; i += 2) {
    const char *word = Tcl_GetStringFromObj(objv[i], nullptr);
    // A last name without a value gets no row, which also keeps objv[i + 1] below in range: with
    // first 2 and objc 5, the word at 4 stands alone.
    const OptionRow *row = i + 1 < objc ? find_option(word) : nullptr;
    if (row == nullptr) {
      return StatusCode::wrong_words;
    }
    // Values are stored pair by pair: a repeated option keeps its last value, and a failure leaves
    // earlier pairs already written to options.
    if (parse_value(interp, *row, Tcl_GetString(objv[i + 1]), options) != TCL_OK) {
      return StatusCode::value_rejected;
    }
  }
  return StatusCode::ok;
}

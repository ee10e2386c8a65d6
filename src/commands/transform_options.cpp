#include "commands/transform_options.h"

#include <cstring>

namespace {

enum class Parser { integer, real, boolean };

struct OptionRow {
  const char *name;
  Parser parser;
  int transform_options::*int_field;
  double transform_options::*double_field;
};

// Matched in this order, whole words only.
constexpr OptionRow option_table[] = {
    {"-scale", Parser::integer, &transform_options::scale, nullptr},
    {"-scalex", Parser::integer, &transform_options::scalex, nullptr},
    {"-scaley", Parser::integer, &transform_options::scaley, nullptr},
    {"-width", Parser::integer, &transform_options::width, nullptr},
    {"-height", Parser::integer, &transform_options::height, nullptr},
    {"-algo", Parser::integer, &transform_options::algo, nullptr},
    {"-filter", Parser::integer, &transform_options::filter, nullptr},
    {"-filter_data", Parser::real, nullptr, &transform_options::filter_data},
    {"-rotate", Parser::integer, &transform_options::rotate, nullptr},
    {"-bw", Parser::boolean, &transform_options::bw, nullptr},
    {"-gray", Parser::boolean, &transform_options::gray, nullptr},
};

const OptionRow *find_option(const char *word) {
  for (const OptionRow &row : option_table) {
    if (std::strcmp(word, row.name) == 0) {
      return &row;
    }
  }
  return nullptr;
}

int parse_value(Tcl_Interp *interp, const OptionRow &row, const char *value,
                transform_options &options) {
  switch (row.parser) {
    case Parser::integer:
      return Tcl_GetInt(interp, value, &(options.*row.int_field));
    case Parser::real:
      return Tcl_GetDouble(interp, value, &(options.*row.double_field));
    case Parser::boolean:
      return Tcl_GetBoolean(interp, value, &(options.*row.int_field));
  }
  return TCL_ERROR;
}

}  // namespace

int parse_transform_options(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int first,
                            const char *usage, transform_options &options) {
  for (int i = first; i < objc; i += 2) {
    const char *word = Tcl_GetStringFromObj(objv[i], nullptr);
    const OptionRow *row = i + 1 < objc ? find_option(word) : nullptr;
    if (row == nullptr) {
      Tcl_WrongNumArgs(interp, 1, objv, usage);
      return TCL_ERROR;
    }
    if (parse_value(interp, *row, Tcl_GetString(objv[i + 1]), options) != TCL_OK) {
      return TCL_ERROR;
    }
  }
  return TCL_OK;
}

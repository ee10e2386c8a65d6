// The options of ::VEK::imgtransform and ::VEK::imgcopy as plain data, free
// of Tcl and Tk: the parser and the usage texts read it, and so does the
// build's host program that writes the Tcl and Python copies of it.
#pragma once

// -1 stands for an option that was not given. These initialisers are the
// options' defaults everywhere: the copies print them.
struct transform_options {
  int scale = -1;
  int scalex = -1;
  int scaley = -1;
  int width = -1;
  int height = -1;
  int algo = 1;
  int filter = 0;
  double filter_data = 0.0;
  int rotate = -1;
  int bw = 0;
  int gray = 0;
};

enum class OptionParser { integer, real, boolean };

// The stage an option belongs to, in the order the stages run.
enum class OptionStage { size = 1, rotation, enlargement, tone, filter };

struct OptionRow {
  const char *name;
  // The value's word in the usage text.
  const char *value;
  OptionParser parser;
  int transform_options::*int_field;
  double transform_options::*double_field;
  OptionStage stage;
  // -scale is a size below 100 and an enlargement above it.
  bool enlarges_above_100;
  // The keyword of the Python functions.
  const char *keyword;
};

// In the order of the usage text. A word matches a name only when it equals
// it whole, so the order decides nothing else.
inline constexpr OptionRow option_table[] = {
    {"-scale", "%", OptionParser::integer, &transform_options::scale, nullptr, OptionStage::size,
     true, "scale"},
    {"-scalex", "%", OptionParser::integer, &transform_options::scalex, nullptr, OptionStage::size,
     false, "scale_x"},
    {"-scaley", "%", OptionParser::integer, &transform_options::scaley, nullptr, OptionStage::size,
     false, "scale_y"},
    {"-width", "%", OptionParser::integer, &transform_options::width, nullptr, OptionStage::size,
     false, "width"},
    {"-height", "%", OptionParser::integer, &transform_options::height, nullptr, OptionStage::size,
     false, "height"},
    {"-rotate", "angle", OptionParser::integer, &transform_options::rotate, nullptr,
     OptionStage::rotation, false, "rotate"},
    {"-gray", "bool", OptionParser::boolean, &transform_options::gray, nullptr, OptionStage::tone,
     false, "gray"},
    {"-bw", "bool", OptionParser::boolean, &transform_options::bw, nullptr, OptionStage::tone,
     false, "bw"},
    {"-algo", "%", OptionParser::integer, &transform_options::algo, nullptr, OptionStage::size,
     false, "algo"},
    {"-filter", "filter_name", OptionParser::integer, &transform_options::filter, nullptr,
     OptionStage::filter, false, "filter"},
    {"-filter_data", "filter_data", OptionParser::real, nullptr, &transform_options::filter_data,
     OptionStage::filter, false, "filter_data"},
};

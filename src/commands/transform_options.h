// The option record shared by ::VEK::imgtransform and ::VEK::imgcopy, its
// option table, and the two usage texts made from that table.
#pragma once

#include <tk.h>

#include <cstddef>

#include "commands/commands.h"

// -1 stands for an option that was not given.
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

struct OptionRow {
  const char *name;
  // The value's word in the usage text.
  const char *value;
  OptionParser parser;
  int transform_options::*int_field;
  double transform_options::*double_field;
};

// In the order of the usage text. A word matches a name only when it equals
// it whole, so the order decides nothing else.
inline constexpr OptionRow option_table[] = {
    {"-scale", "%", OptionParser::integer, &transform_options::scale, nullptr},
    {"-scalex", "%", OptionParser::integer, &transform_options::scalex, nullptr},
    {"-scaley", "%", OptionParser::integer, &transform_options::scaley, nullptr},
    {"-width", "%", OptionParser::integer, &transform_options::width, nullptr},
    {"-height", "%", OptionParser::integer, &transform_options::height, nullptr},
    {"-rotate", "angle", OptionParser::integer, &transform_options::rotate, nullptr},
    {"-gray", "bool", OptionParser::boolean, &transform_options::gray, nullptr},
    {"-bw", "bool", OptionParser::boolean, &transform_options::bw, nullptr},
    {"-algo", "%", OptionParser::integer, &transform_options::algo, nullptr},
    {"-filter", "filter_name", OptionParser::integer, &transform_options::filter, nullptr},
    {"-filter_data", "filter_data", OptionParser::real, nullptr, &transform_options::filter_data},
};

// The usage text: the photo words, then " ?name value?" for every option.
namespace usage_detail {

constexpr std::size_t length(const char *text) {
  std::size_t n = 0;
  while (text[n] != '\0') {
    ++n;
  }
  return n;
}

constexpr std::size_t usage_length(const char *photos) {
  std::size_t n = length(photos);
  for (const OptionRow &row : option_table) {
    n += length(" ?") + length(row.name) + length(" ") + length(row.value) + length("?");
  }
  return n;
}

template <std::size_t N>
struct Text {
  char chars[N + 1];
};

constexpr std::size_t put(char *out, std::size_t at, const char *text) {
  for (std::size_t k = 0; text[k] != '\0'; ++k) {
    out[at++] = text[k];
  }
  return at;
}

template <std::size_t N>
constexpr Text<N> usage(const char *photos) {
  Text<N> text{};
  std::size_t at = put(text.chars, 0, photos);
  for (const OptionRow &row : option_table) {
    at = put(text.chars, at, " ?");
    at = put(text.chars, at, row.name);
    at = put(text.chars, at, " ");
    at = put(text.chars, at, row.value);
    at = put(text.chars, at, "?");
  }
  text.chars[at] = '\0';
  return text;
}

inline constexpr auto transform = usage<usage_length("image")>("image");
inline constexpr auto copy = usage<usage_length("src_image dest_image")>("src_image dest_image");

}  // namespace usage_detail

inline constexpr const char *transform_usage = usage_detail::transform.chars;
inline constexpr const char *copy_usage = usage_detail::copy.chars;

// Parses the option pairs objv[first] .. objv[objc - 1] into `options`:
// wrong_words on an unknown option or a missing value, value_rejected with
// Tcl's message on a bad value. Touches no photo.
Outcome parse_transform_options(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int first,
                                transform_options &options);

// The option record shared by ::VEK::imgtransform and ::VEK::imgcopy, its
// option table, and the two usage texts made from that table.
#pragma once

#include <tk.h>

#include <cstddef>

#include "commands/commands.h"
#include "commands/option_table.h"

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

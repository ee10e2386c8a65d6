// A host program of the build: prints the library's option table, its
// filters' defaults and its fixed palettes as Tcl (for the tool and the
// tests) or as Python (for the wheel), so that those copies are never
// written by hand. Built with the host's compiler, also in a cross build.
//   print_rules tcl|python OUTPUT
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/option_table.h"
#include "filters/filter_defaults.h"
#include "palette/palette_tables.h"

namespace {

enum class Language { tcl, python };

// The kind's name for `string is` in Tcl, or its type in Python.
const char *kind_name(OptionParser parser, Language language) {
  const bool tcl = language == Language::tcl;
  switch (parser) {
    case OptionParser::integer:
      return tcl ? "integer" : "int";
    case OptionParser::real:
      return tcl ? "double" : "float";
    case OptionParser::boolean:
      return tcl ? "boolean" : "bool";
  }
  return "";
}

// The default as Tcl reads it back: a real keeps its point, so that it
// stays a double for `string is` and for the stage rules.
std::string default_text(const OptionRow &row) {
  const transform_options defaults{};
  char text[64];
  if (row.double_field != nullptr) {
    std::snprintf(text, sizeof text, "%.17g", defaults.*row.double_field);
    if (std::strpbrk(text, ".eEn") == nullptr) {
      std::strcat(text, ".0");
    }
  } else {
    std::snprintf(text, sizeof text, "%d", defaults.*row.int_field);
  }
  return text;
}

std::string shown(const FilterDefault &value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", value.decimals, value.value);
  return text;
}

template <std::size_t N>
std::string tcl_palette(const std::array<PaletteColour, N> &palette) {
  std::string text;
  for (const PaletteColour &c : palette) {
    text += (text.empty() ? "{" : " {") + std::to_string(c.r) + " " + std::to_string(c.g) + " " +
            std::to_string(c.b) + "}";
  }
  return text;
}

std::string tcl() {
  std::string out =
      "# The library's rules as Tcl, printed by the build (tools/rules/print_rules.cpp)\n"
      "# from src/commands/option_table.h, src/filters/filter_defaults.h and\n"
      "# src/palette/palette_tables.h: change those, not this file.\n"
      "namespace eval ::vekrules {\n"
      "    # Each option in the order of the usage text: the kind of value it\n"
      "    # takes, its value when not given, and the stages it may belong to\n"
      "    # (1 size, 2 rotation, 3 enlargement, 4 tone, 5 filter).\n"
      "    variable table {\n";
  for (const OptionRow &row : option_table) {
    out +=
        std::string("        ") + row.name + " {kind " + kind_name(row.parser, Language::tcl) +
        " default " + default_text(row) + " stages {" +
        std::to_string(static_cast<int>(row.stage)) +
        (row.enlarges_above_100 ? " " + std::to_string(static_cast<int>(OptionStage::enlargement))
                                : std::string()) +
        "}}\n";
  }
  out += "    }\n    # What -filter_data 0 stands for in each filter.\n";
  out += "    variable filter_defaults {";
  out += std::string(sharpen_default.filter) + " " + shown(sharpen_default) + " " +
         smooth_default.filter + " " + shown(smooth_default) + " " + edge_threshold_default.filter +
         " " + shown(edge_threshold_default) + "}\n";
  out += "    # The fixed palettes by bit depth, index by index.\n    variable palettes {\n";
  out += "        1 {" + tcl_palette(black_and_white_palette) + "}\n";
  out += "        4 {" + tcl_palette(default_palette) + "}\n";
  out += "        8 {" + tcl_palette(halftone_palette) + "}\n";
  out += "    }\n}\n";
  return out;
}

std::string python() {
  std::string out =
      "\"\"\"The options of ::VEK::imgtransform and ::VEK::imgcopy, printed by the build\n"
      "(tools/rules/print_rules.cpp) from src/commands/option_table.h: change that,\n"
      "not this file.\"\"\"\n\n"
      "# (keyword, option, type of value) in the order of the usage text.\n"
      "OPTIONS = (\n";
  for (const OptionRow &row : option_table) {
    out += std::string("    (\"") + row.keyword + "\", \"" + row.name + "\", " +
           kind_name(row.parser, Language::python) + "),\n";
  }
  out += ")\n";
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 || (std::strcmp(argv[1], "tcl") != 0 && std::strcmp(argv[1], "python") != 0)) {
    std::fprintf(stderr, "usage: print_rules tcl|python OUTPUT\n");
    return 2;
  }
  const std::string text = std::strcmp(argv[1], "tcl") == 0 ? tcl() : python();
  std::FILE *file = std::fopen(argv[2], "wb");
  if (file == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "print_rules: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}

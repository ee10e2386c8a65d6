// Which stages ::VEK::imgtransform and ::VEK::imgcopy run for their parsed
// options, and the sizes the percentage stages make: plain data, free of
// Tcl and Tk, so that the tool's helper decides with the same code.
#pragma once

#include <optional>

#include "commands/option_table.h"
#include "geometry/scale_percent.h"

// The size stage runs the first rule that applies.
enum class SizeRule { none, axes, shrink, fixed };
// Black and white wins over gray.
enum class ToneRule { none, bw, gray };

// The stages in the order they run: size, rotation, enlargement, tone,
// filter.
struct StagePlan {
  // The options after one given axis percentage has set the other to 100.
  transform_options values;
  SizeRule size;
  bool turn;
  bool enlarge;
  ToneRule tone;
  // img_filter runs (and may do nothing for a number it does not know).
  bool filter;
};

enum class TransformCommand { transform, copy };

StagePlan plan_stages(const transform_options &options, TransformCommand command);

// The size that the plan's size stage makes of a WIDTH × HEIGHT photo;
// nothing when the stage does not run or a side does not fit.
std::optional<PhotoSize> size_stage_size(const StagePlan &plan, int width, int height);

// The size that the enlargement makes of a WIDTH × HEIGHT photo; nothing
// when a side does not fit.
std::optional<PhotoSize> enlargement_size(const StagePlan &plan, int width, int height);

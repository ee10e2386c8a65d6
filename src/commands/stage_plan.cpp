/*
 * Turns parsed options into a plan, and a plan into sizes, without touching a photo. The size
 * functions take the photo's current sides, so run_stages asks for the enlargement only after the
 * size stage and rotation, which can change them.
 */
#include "commands/stage_plan.h"

StagePlan plan_stages(const transform_options &options, TransformCommand command) {
  StagePlan plan{};
  transform_options &v = plan.values;
  v = options;
  // -scalex 50 alone makes scaley 100 here, in the copy; options keeps its -1, which the
  // enlargement test below relies on.
  if (v.scalex > 0 && v.scaley == -1) {
    v.scaley = 100;
  } else if (v.scaley > 0 && v.scalex == -1) {
    v.scalex = 100;
  }

  // 100 by 100 is no axes resize, so -scale or a fixed size still gets its turn.
  if (v.scalex > 0 && v.scaley > 0 && !(v.scalex == 100 && v.scaley == 100)) {
    plan.size = SizeRule::axes;
  } else if (v.scale >= 1 && v.scale <= 99) {
    plan.size = SizeRule::shrink;
  } else if (v.width > 0 && v.height > 0) {
    plan.size = SizeRule::fixed;
  } else {
    plan.size = SizeRule::none;
  }

  // Other angles, 0 and 360 included, are no rotation and no error.
  plan.turn = v.rotate == 90 || v.rotate == 180 || v.rotate == 270;

  // imgtransform's -scale above 100 gives way to a given axis percentage;
  // imgcopy's does not. Both look at the options as given.
  plan.enlarge = command == TransformCommand::copy
                     ? options.scale > 100
                     : options.scale > 100 && options.scalex == -1 && options.scaley == -1;

  plan.tone = v.bw ? ToneRule::bw : v.gray ? ToneRule::gray : ToneRule::none;
  plan.filter = v.filter != 0;
  return plan;
}

std::optional<PhotoSize> size_stage_size(const StagePlan &plan, int width, int height) {
  const transform_options &v = plan.values;
  switch (plan.size) {
    case SizeRule::axes:
      return scaled_size(width, height, v.scalex, v.scaley);
    case SizeRule::shrink:
      return scaled_size(width, height, v.scale, v.scale);
    case SizeRule::fixed:
      return PhotoSize{v.width, v.height};
    case SizeRule::none:
      break;
  }
  // run_stages reports an empty size as too_large, so it has to skip SizeRule::none before
  // calling.
  return std::nullopt;
}

std::optional<PhotoSize> enlargement_size(const StagePlan &plan, int width, int height) {
  return scaled_size(width, height, plan.values.scale, plan.values.scale);
}

// ::VEK::imgtransform and ::VEK::imgcopy: parse every option first, then run
// the stages in their fixed order (stage_plan.cpp), each a photo round
// trip of its own.
#include "commands/commands.h"
#include "commands/stage_plan.h"
#include "commands/transform_options.h"
#include "filters/filters.h"
#include "geometry/geometry.h"
#include "photo/photo.h"
#include "tone/tone.h"

namespace {

Outcome resize_to(Tk_PhotoHandle photo, const std::optional<PhotoSize> &size, int algo) {
  if (!size) {
    return StatusCode::too_large;
  }
  return img_resize(photo, size->width, size->height, algo);
}

// The stages after parsing, as plan_stages orders them. A resize, the
// rotation or the tone stage that fails ends the command, and later stages
// do not run.
Outcome run_stages(Tk_PhotoHandle photo, const transform_options &options,
                   TransformCommand command) {
  const StagePlan plan = plan_stages(options, command);
  const int algo = plan.values.algo;
  if (plan.size != SizeRule::none) {
    const Tk_PhotoImageBlock block = photo_block(photo);
    const Outcome status = resize_to(photo, size_stage_size(plan, block.width, block.height), algo);
    if (failed(status)) {
      return status;
    }
  }
  if (plan.turn) {
    const Outcome status = img_rotate(photo, plan.values.rotate);
    if (failed(status)) {
      return status;
    }
  }
  if (plan.enlarge) {
    const Tk_PhotoImageBlock block = photo_block(photo);
    const Outcome status =
        resize_to(photo, enlargement_size(plan, block.width, block.height), algo);
    if (failed(status)) {
      return status;
    }
  }
  if (plan.tone != ToneRule::none) {
    const Outcome status = plan.tone == ToneRule::bw ? img_bw(photo) : img_gray(photo);
    if (failed(status)) {
      return status;
    }
  }
  if (plan.filter) {
    // A filter that cannot run leaves the photo as it was, and the command
    // succeeds all the same.
    static_cast<void>(img_filter(photo, plan.values.filter, plan.values.filter_data));
  }
  return StatusCode::ok;
}

}  // namespace

Outcome imgtransform_cmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 4) {
    return StatusCode::wrong_words;
  }
  Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  if (photo == nullptr) {
    return StatusCode::wrong_words;
  }
  transform_options options;
  const Outcome parsed = parse_transform_options(interp, objc, objv, 2, options);
  if (failed(parsed)) {
    return parsed;
  }
  return run_stages(photo, options, TransformCommand::transform);
}

Outcome imgcopy_cmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) {
    return StatusCode::wrong_words;
  }
  Tk_PhotoHandle source = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  if (source == nullptr) {
    return StatusCode::wrong_words;
  }
  Tk_PhotoHandle destination = Tk_FindPhoto(interp, Tcl_GetString(objv[2]));
  if (destination == nullptr) {
    return StatusCode::wrong_words;
  }
  transform_options options;
  const Outcome parsed = parse_transform_options(interp, objc, objv, 3, options);
  if (failed(parsed)) {
    return parsed;
  }

  // The source's own block goes straight into the destination: no buffer.
  // Tk's message is kept should it run out of memory.
  const Outcome copied = photo_copy(interp, destination, photo_block(source));
  if (failed(copied)) {
    return copied;
  }
  return run_stages(destination, options, TransformCommand::copy);
}

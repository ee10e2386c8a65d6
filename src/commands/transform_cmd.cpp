// ::VEK::imgtransform and ::VEK::imgcopy: parse every option first, then run
// the stages in their fixed order, each a photo round trip of its own.
#include "commands/commands.h"
#include "commands/transform_options.h"
#include "filters/filters.h"
#include "geometry/geometry.h"
#include "photo/photo.h"
#include "tone/tone.h"

namespace {

enum class Command { transform, copy };

// The stages after parsing. A resize, the rotation or the tone stage that
// fails ends the command, and later stages do not run.
Outcome run_stages(Tk_PhotoHandle photo, transform_options &options, Command command) {
  if (options.scalex > 0 && options.scaley == -1) {
    options.scaley = 100;
  } else if (options.scaley > 0 && options.scalex == -1) {
    options.scalex = 100;
  }

  Outcome status = StatusCode::ok;
  if (options.scalex > 0 && options.scaley > 0 &&
      !(options.scalex == 100 && options.scaley == 100)) {
    status = img_scale_percent_xy(photo, options.scalex, options.scaley, options.algo);
  } else if (options.scale >= 1 && options.scale <= 99) {
    status = img_scale_percent(photo, options.scale, options.algo);
  } else if (options.width > 0 && options.height > 0) {
    status = img_resize(photo, options.width, options.height, options.algo);
  }
  if (failed(status)) {
    return status;
  }

  // Other angles, 0 and 360 included, are no rotation and no error.
  const int angle = options.rotate;
  if (angle == 90 || angle == 180 || angle == 270) {
    status = img_rotate(photo, angle);
    if (failed(status)) {
      return status;
    }
  }

  const bool enlarge = command == Command::copy
                           ? options.scale > 100
                           : options.scale > 100 && options.scalex == -1 && options.scaley == -1;
  if (enlarge) {
    status = img_scale_percent(photo, options.scale, options.algo);
    if (failed(status)) {
      return status;
    }
  }

  // Black and white wins over gray.
  if (options.bw) {
    status = img_bw(photo);
  } else if (options.gray) {
    status = img_gray(photo);
  }
  if (failed(status)) {
    return status;
  }

  if (options.filter != 0) {
    // A filter that cannot run leaves the photo as it was, and the command
    // succeeds all the same.
    static_cast<void>(img_filter(photo, options.filter, options.filter_data));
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
  return run_stages(photo, options, Command::transform);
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
  return run_stages(destination, options, Command::copy);
}

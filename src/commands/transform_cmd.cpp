// ::VEK::imgtransform and ::VEK::imgcopy: parse every option first, then run
// the stages in their fixed order, each a photo round trip of its own.
#include "commands/commands.h"
#include "commands/transform_options.h"
#include "commands/usage.h"
#include "filters/filters.h"
#include "geometry/geometry.h"
#include "photo/photo.h"
#include "tone/tone.h"

namespace {

constexpr const char *transform_usage =
    "image ?-scale %? ?-scalex %? ?-scaley %? ?-width %? ?-height %? ?-rotate angle? "
    "?-gray bool? ?-bw bool? ?-algo %? ?-filter filter_name? ?-filter_data filter_data?";
constexpr const char *copy_usage =
    "src_image dest_image ?-scale %? ?-scalex %? ?-scaley %? ?-width %? ?-height %? "
    "?-rotate angle? ?-gray bool? ?-bw bool? ?-algo %? ?-filter filter_name? "
    "?-filter_data filter_data?";

enum class Command { transform, copy };

// The stages after parsing; TCL_ERROR with no message when a resize, the
// rotation or the tone stage fails. Later stages then do not run.
int run_stages(Tk_PhotoHandle photo, transform_options &options, Command command) {
  if (options.scalex > 0 && options.scaley == -1) {
    options.scaley = 100;
  } else if (options.scaley > 0 && options.scalex == -1) {
    options.scalex = 100;
  }

  Outcome status = Outcome::ok;
  if (options.scalex > 0 && options.scaley > 0 &&
      !(options.scalex == 100 && options.scaley == 100)) {
    status = img_scale_percent_xy(photo, options.scalex, options.scaley, options.algo);
  } else if (options.scale >= 1 && options.scale <= 99) {
    status = img_scale_percent(photo, options.scale, options.algo);
  } else if (options.width > 0 && options.height > 0) {
    status = img_resize(photo, options.width, options.height, options.algo);
  }
  if (failed(status)) {
    return TCL_ERROR;
  }

  // Other angles, 0 and 360 included, are no rotation and no error.
  const int angle = options.rotate;
  if ((angle == 90 || angle == 180 || angle == 270) && failed(img_rotate(photo, angle))) {
    return TCL_ERROR;
  }

  const bool enlarge = command == Command::copy
                           ? options.scale > 100
                           : options.scale > 100 && options.scalex == -1 && options.scaley == -1;
  if (enlarge && failed(img_scale_percent(photo, options.scale, options.algo))) {
    return TCL_ERROR;
  }

  // Black and white wins over gray; a refused tone stage fails like a resize.
  if (options.bw) {
    status = img_bw(photo);
  } else if (options.gray) {
    status = img_gray(photo);
  }
  if (failed(status)) {
    return TCL_ERROR;
  }

  // A filter that cannot run leaves the photo as it was; no error.
  if (options.filter != 0) {
    static_cast<void>(img_filter(photo, options.filter, options.filter_data));
  }
  return TCL_OK;
}

}  // namespace

int imgtransform_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 4) {
    return usage_error(interp, objv, transform_usage);
  }
  Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  if (photo == nullptr) {
    return usage_error(interp, objv, transform_usage);
  }
  transform_options options;
  if (parse_transform_options(interp, objc, objv, 2, transform_usage, options) != TCL_OK) {
    return TCL_ERROR;
  }
  return run_stages(photo, options, Command::transform);
}

int imgcopy_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) {
    return usage_error(interp, objv, copy_usage);
  }
  Tk_PhotoHandle source = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  if (source == nullptr) {
    return usage_error(interp, objv, copy_usage);
  }
  Tk_PhotoHandle destination = Tk_FindPhoto(interp, Tcl_GetString(objv[2]));
  if (destination == nullptr) {
    return usage_error(interp, objv, copy_usage);
  }
  transform_options options;
  if (parse_transform_options(interp, objc, objv, 3, copy_usage, options) != TCL_OK) {
    return TCL_ERROR;
  }

  // The source's own block goes straight into the destination: no buffer.
  // Tk's message is kept should it run out of memory.
  if (failed(photo_copy(interp, destination, photo_block(source)))) {
    return TCL_ERROR;
  }
  return run_stages(destination, options, Command::copy);
}

// ::VEK::imgcopyalpha: checks the two photos and their sizes, then copies
// the alpha channel.
#include "commands/commands.h"
#include "tone/tone.h"

// Settles every check before the copy starts: a missing word or an unknown photo name ends in the
// usage message, and words after the second name are ignored.
Outcome imgcopyalpha_cmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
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
  int source_width = 0;
  int source_height = 0;
  int destination_width = 0;
  int destination_height = 0;
  Tk_PhotoGetSize(source, &source_width, &source_height);
  Tk_PhotoGetSize(destination, &destination_width, &destination_height);
  // Each side is compared by itself, so 40 × 30 against 30 × 40 is refused although the pixel
  // counts agree.
  if (source_width != destination_width || source_height != destination_height) {
    return StatusCode::sizes_differ;
  }
  return img_copy_alpha(source, destination);
}

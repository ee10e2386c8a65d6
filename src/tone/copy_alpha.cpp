// ::VEK::imgcopyalpha: the alpha of every source pixel goes into the
// destination photo's own storage, which is then put back so that Tk takes
// note of the new transparency. No buffer is allocated.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "photo/photo.h"
#include "tone/tone.h"

namespace {

constexpr const char *copy_alpha_usage = "src_image dest_image";

// Whole pixels at a time: keep the destination's first three bytes, take
// the source's fourth.
void copy_alpha_row(const unsigned char *src, unsigned char *dst, int width) {
  constexpr unsigned char keep[4] = {0xff, 0xff, 0xff, 0};
  std::uint32_t keep_mask = 0;
  std::memcpy(&keep_mask, keep, 4);
  for (int x = 0; x < width; ++x) {
    std::uint32_t s = 0;
    std::uint32_t d = 0;
    std::memcpy(&s, src + 4 * x, 4);
    std::memcpy(&d, dst + 4 * x, 4);
    d = (d & keep_mask) | (s & ~keep_mask);
    std::memcpy(dst + 4 * x, &d, 4);
  }
}

// False when Tk refused the put.
bool copy_alpha(Tk_PhotoHandle source, Tk_PhotoHandle destination) {
  const Tk_PhotoImageBlock dst = photo_block(destination);
  const Tk_PhotoImageBlock src = photo_block(source);
  if (dst.pixelSize != 4 || src.pixelSize != 4) {
    return true;
  }
  for (int y = 0; y < dst.height; ++y) {
    const unsigned char *src_row = src.pixelPtr + static_cast<std::ptrdiff_t>(y) * src.pitch;
    unsigned char *dst_row = dst.pixelPtr + static_cast<std::ptrdiff_t>(y) * dst.pitch;
    copy_alpha_row(src_row, dst_row, dst.width);
  }
  return photo_put(destination, dst);
}

int usage_error(Tcl_Interp *interp, Tcl_Obj *const objv[]) {
  Tcl_WrongNumArgs(interp, 1, objv, copy_alpha_usage);
  return TCL_ERROR;
}

}  // namespace

void img_copy_alpha(Tk_PhotoHandle source, Tk_PhotoHandle destination) {
  copy_alpha(source, destination);
}

int imgcopyalpha_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) {
    return usage_error(interp, objv);
  }
  Tk_PhotoHandle source = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  if (source == nullptr) {
    return usage_error(interp, objv);
  }
  Tk_PhotoHandle destination = Tk_FindPhoto(interp, Tcl_GetString(objv[2]));
  if (destination == nullptr) {
    return usage_error(interp, objv);
  }
  int source_width = 0;
  int source_height = 0;
  int destination_width = 0;
  int destination_height = 0;
  Tk_PhotoGetSize(source, &source_width, &source_height);
  Tk_PhotoGetSize(destination, &destination_width, &destination_height);
  if (source_width != destination_width || source_height != destination_height) {
    Tcl_SetResult(interp, const_cast<char *>("The sizes are different."), TCL_STATIC);
    return TCL_ERROR;
  }
  // Tk refusing the put is a failure, reported like a failed stage: no
  // message.
  return copy_alpha(source, destination) ? TCL_OK : TCL_ERROR;
}

// A fingerprint of a photo's pixels, so that the tool and the viewer can
// tell whether an operation changed a photo without keeping a copy of it:
//   ::vekphoto::fingerprint PHOTO ?X Y WIDTH HEIGHT?
// returns a 64-bit hash of the red, green, blue and alpha of every pixel
// of the photo (or of the area given, clipped to it), row by row, whatever
// the layout of Tk's block. Equal pixels give equal hashes; pixels that
// differ give different ones but for a chance of one in 2^64.
#include "fingerprint.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "command_words.h"

namespace {

// Each pixel as one 32-bit word mixed into the hash (FNV-1a's prime over
// words), then a final mix, so that a change anywhere reaches every bit.
std::uint64_t hash_area(const Tk_PhotoImageBlock &block, int x, int y, int width, int height) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ (static_cast<std::uint64_t>(width) << 32) ^
                       static_cast<std::uint64_t>(height);
  const int red = block.offset[0], green = block.offset[1], blue = block.offset[2];
  const bool has_alpha = block.pixelSize == 4;
  const int alpha = block.offset[3];
  for (int row = y; row < y + height; ++row) {
    const unsigned char *pixel = block.pixelPtr + static_cast<std::size_t>(row) * block.pitch +
                                 static_cast<std::size_t>(x) * block.pixelSize;
    for (int column = 0; column < width; ++column, pixel += block.pixelSize) {
      const std::uint32_t word = pixel[red] | (pixel[green] << 8) | (pixel[blue] << 16) |
                                 (static_cast<std::uint32_t>(has_alpha ? pixel[alpha] : 255) << 24);
      hash = (hash ^ word) * 0x100000001b3ULL;
    }
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

int fingerprint_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 2 && objc != 6) {
    Tcl_WrongNumArgs(interp, 1, objv, "photo ?x y width height?");
    return TCL_ERROR;
  }
  Tk_PhotoHandle photo = helper_words::find_photo(interp, objv[1]);
  if (photo == nullptr) {
    return TCL_ERROR;
  }
  Tk_PhotoImageBlock block{};
  Tk_PhotoGetImage(photo, &block);
  int x = 0, y = 0, width = block.width, height = block.height;
  if (objc == 6 && !helper_words::read_ints(interp, objv + 2, {&x, &y, &width, &height})) {
    return TCL_ERROR;
  }
  // Clipped to the photo, in 64 bits so that no sum overflows.
  const std::int64_t left = std::max<std::int64_t>(0, x);
  const std::int64_t top = std::max<std::int64_t>(0, y);
  const std::int64_t right = std::min<std::int64_t>(block.width, std::int64_t{x} + width);
  const std::int64_t bottom = std::min<std::int64_t>(block.height, std::int64_t{y} + height);
  std::uint64_t hash = 0;
  if (block.pixelPtr != nullptr && right > left && bottom > top) {
    hash = hash_area(block, static_cast<int>(left), static_cast<int>(top),
                     static_cast<int>(right - left), static_cast<int>(bottom - top));
  }
  // As 16 hexadecimal digits: Tcl's own formats would print it signed.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  Tcl_SetObjResult(interp, Tcl_NewStringObj(digits, 16));
  return TCL_OK;
}

}  // namespace

void register_fingerprint(Tcl_Interp *interp) {
  Tcl_CreateObjCommand(interp, "::vekphoto::fingerprint", fingerprint_cmd, nullptr, nullptr);
}

// Benchmark helper: the part of each operation that no implementation can
// avoid (its photo round trip alone), and the sample photos.
//   vekbench::floor PHOTO BYTES W H SETSIZE  read the block, allocate and touch
//       a W × H buffer of BYTES (1 or 4) a pixel, set the size when SETSIZE,
//       put it, free it
//   vekbench::floor_own PHOTO   put the photo's own storage back
//   vekbench::photographic PHOTO W H SEED   gradients plus noise, some
//       partial alpha
//   vekbench::random_colours PHOTO W H SEED   every pixel a random opaque colour
//   vekbench::dump PHOTO FILE   writes the photo's pixels to FILE as raw
//       RGBA rows (bench/peers/ hands the same photo to other libraries)
#include <tk.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "photo/photo.h"
#include "tone/tone_kernels.h"

namespace {

int floor_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 6) {
    Tcl_WrongNumArgs(interp, 1, objv, "photo bytes width height setsize");
    return TCL_ERROR;
  }
  Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  int bytes = 0, width = 0, height = 0, setsize = 0;
  if (photo == nullptr || Tcl_GetIntFromObj(interp, objv[2], &bytes) != TCL_OK ||
      Tcl_GetIntFromObj(interp, objv[3], &width) != TCL_OK ||
      Tcl_GetIntFromObj(interp, objv[4], &height) != TCL_OK ||
      Tcl_GetBooleanFromObj(interp, objv[5], &setsize) != TCL_OK) {
    return TCL_ERROR;
  }
  Tk_PhotoImageBlock in{};
  Tk_PhotoGetImage(photo, &in);
  const std::size_t count = static_cast<std::size_t>(bytes) * width * height;
  auto *pixels =
      reinterpret_cast<unsigned char *>(Tcl_AttemptAlloc(static_cast<unsigned>(count ? count : 1)));
  if (pixels == nullptr) {
    return TCL_ERROR;
  }
  std::memset(pixels, 0xff, count);
  Tk_PhotoImageBlock out =
      bytes == 1 ? one_byte_block(pixels, width, height) : rgba_block(pixels, width, height);
  int code = TCL_OK;
  if (setsize) {
    code = Tk_PhotoSetSize(interp, photo, width, height);
  }
  if (code == TCL_OK) {
    code = Tk_PhotoPutBlock(interp, photo, &out, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET);
  }
  Tcl_Free(reinterpret_cast<char *>(pixels));
  return code;
}

int floor_own_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 2) {
    Tcl_WrongNumArgs(interp, 1, objv, "photo");
    return TCL_ERROR;
  }
  Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  if (photo == nullptr) {
    return TCL_ERROR;
  }
  Tk_PhotoImageBlock block{};
  Tk_PhotoGetImage(photo, &block);
  return Tk_PhotoPutBlock(interp, photo, &block, 0, 0, block.width, block.height,
                          TK_PHOTO_COMPOSITE_SET);
}

struct Random {
  std::uint64_t state;
  unsigned next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(state >> 33);
  }
};

unsigned char clamp_byte(int value) {
  return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

int sample_cmd(ClientData photographic, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 5) {
    Tcl_WrongNumArgs(interp, 1, objv, "photo width height seed");
    return TCL_ERROR;
  }
  Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  int width = 0, height = 0, seed = 0;
  if (photo == nullptr || Tcl_GetIntFromObj(interp, objv[2], &width) != TCL_OK ||
      Tcl_GetIntFromObj(interp, objv[3], &height) != TCL_OK ||
      Tcl_GetIntFromObj(interp, objv[4], &seed) != TCL_OK || width < 1 || height < 1) {
    return TCL_ERROR;
  }
  std::vector<unsigned char> pixels(static_cast<std::size_t>(4) * width * height);
  Random random{static_cast<std::uint64_t>(seed) * 2654435761u + 1};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char *p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      if (photographic == nullptr) {
        const unsigned bits = random.next();
        p[0] = static_cast<unsigned char>(bits);
        p[1] = static_cast<unsigned char>(bits >> 8);
        p[2] = static_cast<unsigned char>(bits >> 16);
        p[3] = 255;
        continue;
      }
      const int noise = static_cast<int>(random.next() % 33) - 16;
      p[0] = clamp_byte(255 * x / width + noise);
      p[1] = clamp_byte(255 * y / height + noise);
      p[2] = clamp_byte(255 * (x + y) / (width + height) - noise);
      // A band of partial alpha across the lower third.
      p[3] = static_cast<unsigned char>(y > 2 * height / 3 ? 64 + (x * 191) / width : 255);
    }
  }
  Tk_PhotoImageBlock block = rgba_block(pixels.data(), width, height);
  if (Tk_PhotoSetSize(interp, photo, width, height) != TCL_OK) {
    return TCL_ERROR;
  }
  return Tk_PhotoPutBlock(interp, photo, &block, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET);
}

int dump_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, "photo file");
    return TCL_ERROR;
  }
  Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
  if (photo == nullptr) {
    return TCL_ERROR;
  }
  Tk_PhotoImageBlock block{};
  Tk_PhotoGetImage(photo, &block);
  std::FILE *file = std::fopen(Tcl_GetString(objv[2]), "wb");
  if (file == nullptr) {
    Tcl_SetResult(interp, const_cast<char *>("cannot open the file"), TCL_STATIC);
    return TCL_ERROR;
  }
  bool written = true;
  for (int y = 0; y < block.height && written; ++y) {
    const unsigned char *row = block.pixelPtr + static_cast<std::ptrdiff_t>(y) * block.pitch;
    written = std::fwrite(row, 4, static_cast<std::size_t>(block.width), file) ==
              static_cast<std::size_t>(block.width);
  }
  written = std::fclose(file) == 0 && written;
  if (!written) {
    Tcl_SetResult(interp, const_cast<char *>("cannot write the file"), TCL_STATIC);
    return TCL_ERROR;
  }
  return TCL_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Vekbench_Init(Tcl_Interp *interp) {
  if (Tcl_InitStubs(interp, "8.6-", 0) == nullptr || Tk_InitStubs(interp, "8.6-", 0) == nullptr) {
    return TCL_ERROR;
  }
  static int photographic = 1;
  Tcl_CreateObjCommand(interp, "::vekbench::floor", floor_cmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "::vekbench::floor_own", floor_own_cmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "::vekbench::photographic", sample_cmd, &photographic, nullptr);
  Tcl_CreateObjCommand(interp, "::vekbench::random_colours", sample_cmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "::vekbench::dump", dump_cmd, nullptr, nullptr);
  return TCL_OK;
}

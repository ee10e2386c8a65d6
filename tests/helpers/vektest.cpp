// Test fixtures for VEKPhoto, loaded beside it in the test suite only.
//   vektest::set PHOTO ROWS        make the photo exactly these pixels; a row
//                                  is a list of pixels, a pixel {gray},
//                                  {r g b} or {r g b a} (opaque unless alpha
//                                  is given)
//   vektest::get PHOTO ?CHANNELS?  rows of pixels; CHANNELS is a word of r, g,
//                                  b, a (default rgba); one channel gives bare
//                                  numbers instead of lists
//   vektest::random PHOTO W H SEED a W × H photo of pseudo-random bytes,
//                                  alpha included, the same for the same seed
//   set and random create the photo when there is none.
//   vektest::digest PHOTO          width, height and a 64-bit FNV-1a hash of
//                                  every pixel's four bytes, row by row: large
//                                  photos compared without lists of pixels
//   vektest::call_init FILE SYMBOL dlopen FILE and call its SYMBOL with this
//                                  interpreter, with its code and result
//   vektest::tcl_reading KIND WORD WORD read by the running Tcl as the
//                                  library reads a value (KIND integer,
//                                  boolean or double): {0 VALUE}, or
//                                  {1 MESSAGE} with Tcl's message
// Where libjpeg is found also (jpeg_fixture.cpp):
//   vektest::write_jpeg PHOTO FILE COLOURS SAMPLING QUALITY ARITHMETIC
// On Windows also:
//   vektest::platform_palette BPP  the colour table the reduction takes from
//                                  the platform for BPP 4 (the stock default
//                                  palette) or 8 (a halftone palette), as
//                                  {r g b} entries; 1 gives black and white
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <tk.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_words.h"
#include "stage_commands.h"

namespace {

using helper_words::fail;
using helper_words::has_words;
using helper_words::ListSize;
using helper_words::read_ints;

// The named photo; `create` makes one when there is none.
Tk_PhotoHandle find_photo(Tcl_Interp *interp, Tcl_Obj *name, bool create = false) {
  if (create && Tk_FindPhoto(interp, Tcl_GetString(name)) == nullptr) {
    const std::string script = std::string("image create photo {") + Tcl_GetString(name) + "}";
    if (Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK) {
      return nullptr;
    }
    Tcl_ResetResult(interp);
  }
  return helper_words::find_photo(interp, name);
}

int put_rgba(Tcl_Interp *interp, Tk_PhotoHandle photo, std::vector<unsigned char> &bytes, int width,
             int height) {
  return helper_words::put_rgba(interp, photo, bytes.data(), width, height);
}

int set_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (!has_words(interp, objc, objv, 3, "photo rows")) {
    return TCL_ERROR;
  }
  Tk_PhotoHandle photo = find_photo(interp, objv[1], true);
  if (photo == nullptr) {
    return TCL_ERROR;
  }
  ListSize height = 0;
  Tcl_Obj **rows = nullptr;
  if (Tcl_ListObjGetElements(interp, objv[2], &height, &rows) != TCL_OK) {
    return TCL_ERROR;
  }
  ListSize width = -1;
  std::vector<unsigned char> bytes;
  for (ListSize y = 0; y < height; ++y) {
    ListSize row_width = 0;
    Tcl_Obj **pixels = nullptr;
    if (Tcl_ListObjGetElements(interp, rows[y], &row_width, &pixels) != TCL_OK) {
      return TCL_ERROR;
    }
    if (width != -1 && row_width != width) {
      return fail(interp, "rows differ in length");
    }
    width = row_width;
    for (ListSize x = 0; x < width; ++x) {
      ListSize count = 0;
      Tcl_Obj **values = nullptr;
      if (Tcl_ListObjGetElements(interp, pixels[x], &count, &values) != TCL_OK) {
        return TCL_ERROR;
      }
      int channel[4] = {0, 0, 0, 255};
      if (count != 1 && count != 3 && count != 4) {
        return fail(interp, "a pixel is {gray}, {r g b} or {r g b a}");
      }
      for (ListSize k = 0; k < count; ++k) {
        if (Tcl_GetIntFromObj(interp, values[k], &channel[k]) != TCL_OK) {
          return TCL_ERROR;
        }
        if (channel[k] < 0 || channel[k] > 255) {
          return fail(interp, "channel values are 0 to 255");
        }
      }
      if (count == 1) {
        channel[1] = channel[2] = channel[0];
      }
      bytes.insert(bytes.end(), channel, channel + 4);
    }
  }
  if (width > INT_MAX || height > INT_MAX) {
    return fail(interp, "too many pixels");
  }
  return put_rgba(interp, photo, bytes, width < 0 ? 0 : static_cast<int>(width),
                  static_cast<int>(height));
}

int get_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 2 && objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, "photo ?channels?");
    return TCL_ERROR;
  }
  Tk_PhotoHandle photo = find_photo(interp, objv[1]);
  if (photo == nullptr) {
    return TCL_ERROR;
  }
  std::vector<int> channels;
  for (const char *c = objc == 3 ? Tcl_GetString(objv[2]) : "rgba"; *c; ++c) {
    const char *at = std::strchr("rgba", *c);
    if (at == nullptr) {
      return fail(interp, "channels are a word of r, g, b and a");
    }
    channels.push_back(static_cast<int>(at - "rgba"));
  }
  Tk_PhotoImageBlock block{};
  Tk_PhotoGetImage(photo, &block);
  Tcl_Obj *rows = Tcl_NewListObj(0, nullptr);
  for (int y = 0; y < block.height; ++y) {
    Tcl_Obj *row = Tcl_NewListObj(0, nullptr);
    for (int x = 0; x < block.width; ++x) {
      const unsigned char *pixel = block.pixelPtr + y * block.pitch + x * block.pixelSize;
      Tcl_Obj *value = channels.size() == 1 ? nullptr : Tcl_NewListObj(0, nullptr);
      for (int k : channels) {
        Tcl_Obj *byte = Tcl_NewIntObj(pixel[block.offset[k]]);
        if (value == nullptr) {
          value = byte;
        } else {
          Tcl_ListObjAppendElement(nullptr, value, byte);
        }
      }
      Tcl_ListObjAppendElement(nullptr, row, value);
    }
    Tcl_ListObjAppendElement(nullptr, rows, row);
  }
  Tcl_SetObjResult(interp, rows);
  return TCL_OK;
}

int random_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (!has_words(interp, objc, objv, 5, "photo width height seed")) {
    return TCL_ERROR;
  }
  Tk_PhotoHandle photo = find_photo(interp, objv[1], true);
  int width = 0;
  int height = 0;
  int seed = 0;
  if (photo == nullptr || !read_ints(interp, objv + 2, {&width, &height, &seed})) {
    return TCL_ERROR;
  }
  if (width < 0 || height < 0 || std::int64_t{width} * height > (1 << 26)) {
    return fail(interp, "size out of range");
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(4) * width * height);
  std::uint64_t state = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(seed);
  for (unsigned char &byte : bytes) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    byte = static_cast<unsigned char>(state >> 56);
  }
  return put_rgba(interp, photo, bytes, width, height);
}

int call_init_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (!has_words(interp, objc, objv, 3, "file symbol")) {
    return TCL_ERROR;
  }
  using Init = int (*)(Tcl_Interp *);
#ifdef _WIN32
  HMODULE library = LoadLibraryA(Tcl_GetString(objv[1]));
  if (library == nullptr) {
    return fail(interp, "cannot load: error " + std::to_string(GetLastError()));
  }
  auto init = reinterpret_cast<Init>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, Tcl_GetString(objv[2]))));
  if (init == nullptr) {
    return fail(interp, std::string("no symbol ") + Tcl_GetString(objv[2]));
  }
#else
  void *library = dlopen(Tcl_GetString(objv[1]), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return fail(interp, dlerror());
  }
  auto init = reinterpret_cast<Init>(dlsym(library, Tcl_GetString(objv[2])));
  if (init == nullptr) {
    return fail(interp, dlerror());
  }
#endif
  // The library stays loaded: the commands it registered point into it.
  Tcl_ResetResult(interp);
  return init(interp);
}

// What Tcl makes of a word where the library reads a value: the source of
// every expectation of Tcl's own rules (octal, 32 bits, its messages), so
// that they follow the running Tcl and not its version. The calls are the
// library's own (src/commands/): Tcl_GetInt, Tcl_GetBoolean and
// Tcl_GetDouble on the word's string, each of which reads a fresh
// pure-string object on the C stack, as Tcl_GetIntFromObj and
// Tcl_GetDoubleFromObj read a word without an internal form (the tool's
// helper reads its integers so). Tcl_GetBoolean is not
// Tcl_GetBooleanFromObj: Tcl 9.0.1 quotes "1 1" in the first and calls it
// "a list" in the second.
int tcl_reading_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (!has_words(interp, objc, objv, 3, "kind word")) {
    return TCL_ERROR;
  }
  const std::string kind = Tcl_GetString(objv[1]);
  const char *word = Tcl_GetString(objv[2]);
  int integer = 0;
  double real = 0.0;
  int code = TCL_ERROR;
  if (kind == "integer") {
    code = Tcl_GetInt(interp, word, &integer);
  } else if (kind == "boolean") {
    code = Tcl_GetBoolean(interp, word, &integer);
  } else if (kind == "double") {
    code = Tcl_GetDouble(interp, word, &real);
  } else {
    return fail(interp, "kind is integer, boolean or double");
  }
  Tcl_Obj *reading = nullptr;
  if (code != TCL_OK) {
    reading = Tcl_GetObjResult(interp);
  } else if (kind == "double") {
    reading = Tcl_NewDoubleObj(real);
  } else {
    reading = Tcl_NewIntObj(integer);
  }
  Tcl_Obj *result[] = {Tcl_NewIntObj(code == TCL_OK ? 0 : 1), reading};
  Tcl_SetObjResult(interp, Tcl_NewListObj(2, result));
  return TCL_OK;
}

int digest_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Tk_PhotoHandle photo = helper_words::command_photo(interp, objc, objv, 2, "photo");
  if (photo == nullptr) {
    return TCL_ERROR;
  }
  Tk_PhotoImageBlock block{};
  Tk_PhotoGetImage(photo, &block);
  std::uint64_t hash = 14695981039346656037ull;
  for (int y = 0; y < block.height; ++y) {
    const unsigned char *row = block.pixelPtr + static_cast<std::ptrdiff_t>(y) * block.pitch;
    for (int x = 0; x < block.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const int at = c < 3 ? block.offset[c] : 3;
        hash = (hash ^ row[x * block.pixelSize + at]) * 1099511628211ull;
      }
    }
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  Tcl_Obj *result[] = {Tcl_NewIntObj(block.width), Tcl_NewIntObj(block.height),
                       Tcl_NewStringObj(text, -1)};
  Tcl_SetObjResult(interp, Tcl_NewListObj(3, result));
  return TCL_OK;
}

#ifdef _WIN32
Tcl_Obj *colour_list(int red, int green, int blue) {
  Tcl_Obj *const values[] = {Tcl_NewIntObj(red), Tcl_NewIntObj(green), Tcl_NewIntObj(blue)};
  return Tcl_NewListObj(3, values);
}

// Read with GetPaletteEntries, as the reduction reads them.
int platform_palette_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  int bpp = 0;
  if (!has_words(interp, objc, objv, 2, "bpp") || !read_ints(interp, objv + 1, {&bpp})) {
    return TCL_ERROR;
  }
  Tcl_Obj *table = Tcl_NewListObj(0, nullptr);
  if (bpp == 1) {
    Tcl_ListObjAppendElement(nullptr, table, colour_list(0, 0, 0));
    Tcl_ListObjAppendElement(nullptr, table, colour_list(255, 255, 255));
    Tcl_SetObjResult(interp, table);
    return TCL_OK;
  }
  if (bpp != 4 && bpp != 8) {
    return fail(interp, "bpp is 1, 4 or 8");
  }
  PALETTEENTRY entries[256] = {};
  const UINT count = bpp == 4 ? 16 : 256;
  UINT read = 0;
  if (bpp == 4) {
    read = GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, count,
                             entries);
  } else {
    HDC screen = GetDC(nullptr);
    HPALETTE halftone = screen == nullptr ? nullptr : CreateHalftonePalette(screen);
    if (halftone != nullptr) {
      read = GetPaletteEntries(halftone, 0, count, entries);
      DeleteObject(halftone);
    }
    if (screen != nullptr) {
      ReleaseDC(nullptr, screen);
    }
  }
  if (read != count) {
    return fail(interp, "the platform gave " + std::to_string(read) + " entries");
  }
  for (UINT k = 0; k < count; ++k) {
    Tcl_ListObjAppendElement(nullptr, table,
                             colour_list(entries[k].peRed, entries[k].peGreen, entries[k].peBlue));
  }
  Tcl_SetObjResult(interp, table);
  return TCL_OK;
}
#endif

}  // namespace

#ifdef _WIN32
#define VEKTEST_EXPORT extern "C" __declspec(dllexport)
#else
#define VEKTEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#ifdef VEKTEST_JPEG
void register_jpeg_fixture(Tcl_Interp *interp);
#endif

VEKTEST_EXPORT int Vektest_Init(Tcl_Interp *interp) {
  if (Tcl_InitStubs(interp, "8.6-", 0) == nullptr || Tk_InitStubs(interp, "8.6-", 0) == nullptr) {
    return TCL_ERROR;
  }
  Tcl_CreateObjCommand(interp, "::vektest::set", set_cmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "::vektest::get", get_cmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "::vektest::random", random_cmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "::vektest::digest", digest_cmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "::vektest::call_init", call_init_cmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "::vektest::tcl_reading", tcl_reading_cmd, nullptr, nullptr);
  register_stage_commands(interp);
#ifdef VEKTEST_JPEG
  register_jpeg_fixture(interp);
#endif
#ifdef _WIN32
  Tcl_CreateObjCommand(interp, "::vektest::platform_palette", platform_palette_cmd, nullptr,
                       nullptr);
#endif
  return TCL_OK;
}

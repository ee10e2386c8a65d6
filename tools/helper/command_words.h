// The words of a command in the helper libraries that stand beside VEKPhoto
// (the tool's averaging helper, the tests' fixtures, the benchmarks'
// samples), each rule once: the number of words, a list's length, a photo
// found by its name, whole numbers, a failure's message, and a photo made of 4-byte
// pixels. The library itself has its own rules and does not use these.
#pragma once

#include <tk.h>

#include <initializer_list>
#include <string>

namespace helper_words {

// Tcl 9 counts list elements in Tcl_Size; 8.6 has no such type and uses int.
#if TCL_MAJOR_VERSION >= 9
using ListSize = Tcl_Size;
#else
using ListSize = int;
#endif

// Sets MESSAGE as the interpreter's result; returns TCL_ERROR. The C string
// form allocates nothing of C++'s, so that it can report bad_alloc.
inline int fail(Tcl_Interp *interp, const char *message) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
  return TCL_ERROR;
}
inline int fail(Tcl_Interp *interp, const std::string &message) {
  return fail(interp, message.c_str());
}

// Whether the command has exactly COUNT words, its name included; if not,
// Tcl's "wrong # args" with USAGE (the words after the name).
inline bool has_words(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int count,
                      const char *usage) {
  if (objc == count) {
    return true;
  }
  Tcl_WrongNumArgs(interp, 1, objv, usage);
  return false;
}

// The photo NAME, or null with "no photo named ..." as the result.
inline Tk_PhotoHandle find_photo(Tcl_Interp *interp, Tcl_Obj *name) {
  Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(name));
  if (photo == nullptr) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("no photo named \"%s\"", Tcl_GetString(name)));
  }
  return photo;
}

// The photo named by the first word after the command's name, once the
// command is known to have COUNT words (has_words); null with the message
// otherwise.
inline Tk_PhotoHandle command_photo(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int count,
                                    const char *usage) {
  return has_words(interp, objc, objv, count, usage) ? find_photo(interp, objv[1]) : nullptr;
}

// WORDS read as whole numbers into VALUES, one for one; false with Tcl's
// message at the first that is none.
inline bool read_ints(Tcl_Interp *interp, Tcl_Obj *const words[],
                      std::initializer_list<int *> values) {
  for (int *value : values) {
    if (Tcl_GetIntFromObj(interp, *words++, value) != TCL_OK) {
      return false;
    }
  }
  return true;
}

// Makes PHOTO WIDTH x HEIGHT and puts PIXELS into it: rows of 4 bytes a
// pixel, red, green, blue and alpha, with no gap between rows.
inline int put_rgba(Tcl_Interp *interp, Tk_PhotoHandle photo, unsigned char *pixels, int width,
                    int height) {
  Tk_PhotoImageBlock block{};
  block.pixelPtr = pixels;
  block.width = width;
  block.height = height;
  block.pitch = width * 4;
  block.pixelSize = 4;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = 3;
  if (Tk_PhotoSetSize(interp, photo, width, height) != TCL_OK) {
    return TCL_ERROR;
  }
  return Tk_PhotoPutBlock(interp, photo, &block, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET);
}

}  // namespace helper_words

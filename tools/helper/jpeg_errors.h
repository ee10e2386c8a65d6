// What the helper's JPEG commands share around libjpeg: its fatal errors
// turned into a jump back to the caller's set point (libjpeg's default
// would exit the loading program), warnings kept quiet, and the bytes of a
// Tcl value.
#pragma once

#include <tk.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>

// After <cstdio>: it uses FILE and size_t without including their headers.
#include <jpeglib.h>

namespace jpeg_errors {

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the set point in back, with the message.
struct ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void jump_back(j_common_ptr common) {
  auto *errors = reinterpret_cast<ErrorManager *>(common->err);
  (*common->err->format_message)(common, errors->message);
  std::longjmp(errors->back, 1);
}

// Warnings (a stream cut short, data past its end) are not printed: the
// picture is decoded as far as it goes, as Img does. They are counted, as
// libjpeg's own handler counts them, for a caller to see.
inline void keep_quiet(j_common_ptr common, int level) {
  if (level < 0) {
    ++common->err->num_warnings;
  }
}

// libjpeg calls the monitor as it reads, also between the scans that
// jpeg_start_decompress or jpeg_read_coefficients take in at once; the
// first scan past the limit ends the read as an error would.
struct ScanLimit {
  jpeg_progress_mgr manager;
  long most = 0;
};

inline void watch_scans(j_common_ptr common) {
  auto *limit = reinterpret_cast<ScanLimit *>(common->progress);
  auto *info = reinterpret_cast<j_decompress_ptr>(common);
  if (limit->most > 0 && info->input_scan_number > limit->most) {
    auto *errors = reinterpret_cast<ErrorManager *>(common->err);
    std::snprintf(errors->message, sizeof errors->message, "limit: scans");
    std::longjmp(errors->back, 1);
  }
}

// Sets up ERRORS for a libjpeg object about to be created.
inline jpeg_error_mgr *install(ErrorManager *errors) {
  jpeg_error_mgr *manager = jpeg_std_error(&errors->manager);
  manager->error_exit = jump_back;
  manager->emit_message = keep_quiet;
  return manager;
}

// The bytes of VALUE, or null with Tcl's message (Tcl 9 refuses a string
// that is not bytes).
inline const unsigned char *bytes_of(Tcl_Interp *interp, Tcl_Obj *value, std::size_t *size) {
#if TCL_MAJOR_VERSION >= 9
  Tcl_Size length = 0;
  const unsigned char *bytes = Tcl_GetBytesFromObj(interp, value, &length);
#else
  (void)interp;
  int length = 0;
  const unsigned char *bytes = Tcl_GetByteArrayFromObj(value, &length);
#endif
  *size = static_cast<std::size_t>(length);
  return bytes;
}

// What a caller may bound a decode by: the scans of a progressive file and
// libjpeg's working memory in bytes, 0 for no bound.
struct Limits {
  long most_scans = 0;
  std::uint64_t memory = 0;
};

// The limits in the two words at WORDS (scans memory), or none where WORDS
// is null; false with the message in INTERP.
inline bool limits_of(Tcl_Interp *interp, Tcl_Obj *const *words, Limits *limits) {
  if (words == nullptr) {
    return true;
  }
  Tcl_WideInt scans = 0;
  Tcl_WideInt memory = 0;
  if (Tcl_GetWideIntFromObj(interp, words[0], &scans) != TCL_OK ||
      Tcl_GetWideIntFromObj(interp, words[1], &memory) != TCL_OK) {
    return false;
  }
  if (scans < 0 || memory < 0) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("the limits must be 0 (none) or more", -1));
    return false;
  }
  limits->most_scans = static_cast<long>(std::min<Tcl_WideInt>(scans, LONG_MAX));
  limits->memory = static_cast<std::uint64_t>(memory);
  return true;
}

// The SIZE bytes at OUT as the command's result, or TOO_LARGE where they
// are more than a Tcl value holds.
inline int bytes_result(Tcl_Interp *interp, const unsigned char *out, unsigned long size,
                        const char *too_large) {
  if (size > static_cast<unsigned long>(std::numeric_limits<int>::max())) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(too_large, -1));
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(out, static_cast<int>(size)));
  return TCL_OK;
}

}  // namespace jpeg_errors

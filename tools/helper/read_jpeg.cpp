// The tool's JPEG reader for thumbnails: a picture decoded at 1/2, 1/4 or
// 1/8 of its sides, which libjpeg does from the coefficients at a fraction
// of the cost of a full decode followed by a shrink. One command:
//   ::vekphoto::read_jpeg PHOTO BYTES DENOMINATOR
// sets PHOTO to the picture in BYTES (the file's contents) decoded at
// 1/DENOMINATOR and returns its width and height. A file it cannot read
// (colours other than gray or YCbCr/RGB, a broken stream) is an error; the
// tool then reads the file the usual way.
#include "read_jpeg.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// After <cstdio>: it uses FILE and size_t without including their headers.
#include <jpeglib.h>
// The message codes, JERR_NO_BACKING_STORE among them.
#include <jerror.h>

#include "command_words.h"

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the decode's set point.
struct ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg calls the monitor as it reads, also between the scans that
// jpeg_start_decompress takes in at once; the first scan past the limit
// ends the decode as an error would.
struct ScanLimit {
  jpeg_progress_mgr manager;
  long most = 0;
};

[[noreturn]] void jump_back(j_common_ptr common) {
  auto *errors = reinterpret_cast<ErrorManager *>(common->err);
  (*common->err->format_message)(common, errors->message);
  std::longjmp(errors->back, 1);
}

void watch_scans(j_common_ptr common) {
  auto *limit = reinterpret_cast<ScanLimit *>(common->progress);
  auto *info = reinterpret_cast<j_decompress_ptr>(common);
  if (limit->most > 0 && info->input_scan_number > limit->most) {
    auto *errors = reinterpret_cast<ErrorManager *>(common->err);
    std::snprintf(errors->message, sizeof errors->message, "limit: scans");
    std::longjmp(errors->back, 1);
  }
}

// Warnings (a stream cut short, data past its end) are not printed: the
// picture is decoded as far as it goes, as Img does.
void keep_quiet(j_common_ptr, int) {}

struct Decoded {
  int width = 0;
  int height = 0;
};

// The pixels go to PIXELS, which the caller owns: nothing in this frame or
// in libjpeg's has a destructor that the jump back would skip.
// Returns "" or why the picture cannot be decoded.
const char *decode(jpeg_decompress_struct *info, ErrorManager *errors, const unsigned char *bytes,
                   std::size_t size, int denominator, std::uint64_t memory,
                   std::vector<unsigned char> *pixels, Decoded *decoded) {
  if (setjmp(errors->back) != 0) {
    // libjpeg asks for a backing store when its buffers would pass
    // max_memory_to_use, and has none.
    if (memory > 0 && errors->manager.msg_code == JERR_NO_BACKING_STORE) {
      return "limit: memory";
    }
    return errors->message;
  }
  jpeg_mem_src(info, bytes, static_cast<unsigned long>(size));
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
    return "no picture in the stream";
  }
  if (info->jpeg_color_space != JCS_GRAYSCALE && info->jpeg_color_space != JCS_YCbCr &&
      info->jpeg_color_space != JCS_RGB) {
    return "colours other than gray or RGB";
  }
  info->scale_num = 1;
  info->scale_denom = static_cast<unsigned int>(denominator);
  info->out_color_space = JCS_EXT_RGBA;
  jpeg_calc_output_dimensions(info);
  const std::uint64_t values =
      std::uint64_t{info->output_width} * std::uint64_t{info->output_height} * 4;
  if (info->output_width < 1 || info->output_height < 1 ||
      values > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    return "the picture is too large";
  }
  // The pixels here and Tk's copy of them, besides libjpeg's own.
  if (memory > 0 && 2 * values > memory) {
    return "limit: memory";
  }
  // A failed allocation here throws through no libjpeg frame.
  pixels->resize(static_cast<std::size_t>(values));
  jpeg_start_decompress(info);
  const std::size_t row_bytes = std::size_t{info->output_width} * 4;
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = pixels->data() + std::size_t{info->output_scanline} * row_bytes;
    if (jpeg_read_scanlines(info, &row, 1) != 1) {
      break;
    }
  }
  decoded->width = static_cast<int>(info->output_width);
  decoded->height = static_cast<int>(info->output_height);
  jpeg_finish_decompress(info);
  return "";
}

// Frees libjpeg's state on every way out.
struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  ScanLimit scans{};
  Decompressor(long most_scans, std::uint64_t memory) {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jump_back;
    errors.manager.emit_message = keep_quiet;
    jpeg_create_decompress(&info);
    scans.manager.progress_monitor = watch_scans;
    scans.most = most_scans;
    info.progress = &scans.manager;
    if (memory > 0) {
      info.mem->max_memory_to_use =
          static_cast<long>(std::min<std::uint64_t>(memory, std::numeric_limits<long>::max()));
    }
  }
  Decompressor(const Decompressor &) = delete;
  Decompressor &operator=(const Decompressor &) = delete;
  ~Decompressor() { jpeg_destroy_decompress(&info); }
};

int read_jpeg(Tcl_Interp *interp, Tk_PhotoHandle photo, const unsigned char *bytes,
              std::size_t size, int denominator, long most_scans, std::uint64_t memory) {
  std::vector<unsigned char> pixels;
  Decoded decoded;
  {
    Decompressor decompressor(most_scans, memory);
    const char *problem = decode(&decompressor.info, &decompressor.errors, bytes, size, denominator,
                                 memory, &pixels, &decoded);
    if (std::strncmp(problem, "limit: ", 7) == 0) {
      Tcl_SetObjResult(interp, Tcl_NewStringObj(problem, -1));
      return TCL_ERROR;
    }
    if (*problem != '\0') {
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("cannot decode the JPEG: %s", problem));
      return TCL_ERROR;
    }
  }
  if (helper_words::put_rgba(interp, photo, pixels.data(), decoded.width, decoded.height) !=
      TCL_OK) {
    return TCL_ERROR;
  }
  Tcl_Obj *dimensions[2] = {Tcl_NewIntObj(decoded.width), Tcl_NewIntObj(decoded.height)};
  Tcl_SetObjResult(interp, Tcl_NewListObj(2, dimensions));
  return TCL_OK;
}

int read_jpeg_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 4 && objc != 6) {
    Tcl_WrongNumArgs(interp, 1, objv, "photo bytes denominator ?scans memory?");
    return TCL_ERROR;
  }
  Tk_PhotoHandle photo = helper_words::find_photo(interp, objv[1]);
  if (photo == nullptr) {
    return TCL_ERROR;
  }
  Tcl_WideInt most_scans = 0;
  Tcl_WideInt memory = 0;
  if (objc == 6 && (Tcl_GetWideIntFromObj(interp, objv[4], &most_scans) != TCL_OK ||
                    Tcl_GetWideIntFromObj(interp, objv[5], &memory) != TCL_OK)) {
    return TCL_ERROR;
  }
  if (most_scans < 0 || memory < 0) {
    return helper_words::fail(interp, "the limits must be 0 (none) or more");
  }
#if TCL_MAJOR_VERSION >= 9
  // Tcl 9 refuses, with its own message, a string that is not bytes.
  Tcl_Size size = 0;
  const unsigned char *bytes = Tcl_GetBytesFromObj(interp, objv[2], &size);
  if (bytes == nullptr) {
    return TCL_ERROR;
  }
#else
  int size = 0;
  const unsigned char *bytes = Tcl_GetByteArrayFromObj(objv[2], &size);
#endif
  int denominator = 0;
  if (!helper_words::read_ints(interp, objv + 3, {&denominator})) {
    return TCL_ERROR;
  }
  if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
    return helper_words::fail(interp, "the denominator must be 1, 2, 4 or 8");
  }
  try {
    return read_jpeg(interp, photo, bytes, static_cast<std::size_t>(size), denominator,
                     static_cast<long>(std::min<Tcl_WideInt>(most_scans, LONG_MAX)),
                     static_cast<std::uint64_t>(memory));
  } catch (const std::bad_alloc &) {
    return helper_words::fail(interp, "not enough memory");
  }
}

}  // namespace

void register_read_jpeg(Tcl_Interp *interp) {
  Tcl_CreateObjCommand(interp, "::vekphoto::read_jpeg", read_jpeg_cmd, nullptr, nullptr);
}

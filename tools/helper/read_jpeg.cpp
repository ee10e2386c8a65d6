// The tool's JPEG reader for thumbnails: a picture decoded at 1/2, 1/4 or
// 1/8 of its sides, which libjpeg does from the coefficients at a fraction
// of the cost of a full decode followed by a shrink. One command:
//   ::vekphoto::read_jpeg PHOTO BYTES DENOMINATOR
// sets PHOTO to the picture in BYTES (the file's contents) decoded at
// 1/DENOMINATOR and returns its width and height. A file it cannot read
// (colours other than gray, YCbCr/RGB or CMYK/YCCK, a broken stream) is
// an error. The tool reads the usual way a JPEG it does not decode smaller,
// and here, whole, one Img cannot read: CMYK, YCCK, arithmetic coding.
#include "read_jpeg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "command_words.h"
#include "jpeg_errors.h"
// The message codes, JERR_NO_BACKING_STORE among them.
#include <jerror.h>

namespace {

using jpeg_errors::ErrorManager;

// CMYK (or YCCK, which libjpeg turns into CMYK) to RGB without a profile,
// as peers do: each of red, green and blue is the paper's white less its
// ink and less black, R = (255 - C) x (255 - K) / 255, rounded. Adobe's
// programs store the inks inverted (255 - C, ...), and mark the file so.
void cmyk_to_rgba(unsigned char *row, std::size_t pixels, bool inverted) {
  for (std::size_t i = 0; i < pixels; ++i, row += 4) {
    const int flip = inverted ? 0 : 255;
    const int white = row[3] ^ flip;
    for (int c = 0; c < 3; ++c) {
      row[c] = static_cast<unsigned char>(((row[c] ^ flip) * white + 127) / 255);
    }
    row[3] = 255;
  }
}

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
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  if (info->jpeg_color_space != JCS_GRAYSCALE && info->jpeg_color_space != JCS_YCbCr &&
      info->jpeg_color_space != JCS_RGB && !cmyk) {
    return "colours other than gray, RGB or CMYK";
  }
  info->scale_num = 1;
  info->scale_denom = static_cast<unsigned int>(denominator);
  info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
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
    if (cmyk) {
      cmyk_to_rgba(row, info->output_width, info->saw_Adobe_marker != 0);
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
  jpeg_errors::ScanLimit scans{};
  Decompressor(long most_scans, std::uint64_t memory) {
    info.err = jpeg_errors::install(&errors);
    jpeg_create_decompress(&info);
    scans.manager.progress_monitor = jpeg_errors::watch_scans;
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
  jpeg_errors::Limits limits;
  if (!jpeg_errors::limits_of(interp, objc == 6 ? objv + 4 : nullptr, &limits)) {
    return TCL_ERROR;
  }
  std::size_t size = 0;
  const unsigned char *bytes = jpeg_errors::bytes_of(interp, objv[2], &size);
  if (bytes == nullptr) {
    return TCL_ERROR;
  }
  int denominator = 0;
  if (!helper_words::read_ints(interp, objv + 3, {&denominator})) {
    return TCL_ERROR;
  }
  if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
    return helper_words::fail(interp, "the denominator must be 1, 2, 4 or 8");
  }
  try {
    return read_jpeg(interp, photo, bytes, size, denominator, limits.most_scans, limits.memory);
  } catch (const std::bad_alloc &) {
    return helper_words::fail(interp, "not enough memory");
  }
}

}  // namespace

void register_read_jpeg(Tcl_Interp *interp) {
  Tcl_CreateObjCommand(interp, "::vekphoto::read_jpeg", read_jpeg_cmd, nullptr, nullptr);
}

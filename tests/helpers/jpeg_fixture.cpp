// JPEG fixtures that Img cannot write, for the tool's tests:
//   vektest::write_jpeg PHOTO FILE COLOURS SAMPLING QUALITY ARITHMETIC
// writes PHOTO to FILE with libjpeg. COLOURS: ycbcr (from the photo's red,
// green and blue), gray (its red), cmyk (its red, green, blue and alpha
// bytes stored as they are as C, M, Y, K with Adobe's marker: give them
// inverted, as Adobe's programs store them), ycck (the same bytes coded as
// YCCK). SAMPLING 444, 422 or 420: the first component's, the others
// at 1 x 1. ARITHMETIC 1 codes arithmetically.
#include <tk.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

// After <cstdio>: it uses FILE and size_t without including their headers.
#include <jpeglib.h>

#include "command_words.h"

namespace {

struct Errors {
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_back(j_common_ptr common) {
  auto *errors = reinterpret_cast<Errors *>(common->err);
  (*common->err->format_message)(common, errors->message);
  std::longjmp(errors->back, 1);
}

struct Writer {
  jpeg_compress_struct info{};
  Errors errors{};
  std::FILE *file = nullptr;
  Writer() {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jump_back;
    jpeg_create_compress(&info);
  }
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;
  ~Writer() {
    jpeg_destroy_compress(&info);
    if (file != nullptr) {
      std::fclose(file);
    }
  }
};

struct Request {
  int components;
  J_COLOR_SPACE colours;
  int sampling_h;
  int sampling_v;
  int quality;
  bool arithmetic;
  bool ycck;
};

const char *write(Writer *writer, const std::vector<unsigned char> &samples, int width, int height,
                  const Request &request) {
  jpeg_compress_struct &info = writer->info;
  if (setjmp(writer->errors.back) != 0) {
    return writer->errors.message;
  }
  jpeg_stdio_dest(&info, writer->file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = request.components;
  info.in_color_space = request.colours;
  jpeg_set_defaults(&info);
  if (request.ycck) {
    jpeg_set_colorspace(&info, JCS_YCCK);
  }
  jpeg_set_quality(&info, request.quality, TRUE);
  for (int ci = 0; ci < info.num_components; ++ci) {
    info.comp_info[ci].h_samp_factor = ci == 0 ? request.sampling_h : 1;
    info.comp_info[ci].v_samp_factor = ci == 0 ? request.sampling_v : 1;
  }
  info.arith_code = request.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  const auto row_bytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(request.components);
  while (info.next_scanline < info.image_height) {
    auto *row = const_cast<JSAMPROW>(samples.data() + info.next_scanline * row_bytes);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return "";
}

int write_jpeg_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Tk_PhotoHandle photo = helper_words::command_photo(
      interp, objc, objv, 7, "photo file colours sampling quality arithmetic");
  int sampling = 0, quality = 0, arithmetic = 0;
  if (photo == nullptr || !helper_words::read_ints(interp, objv + 4, {&sampling, &quality}) ||
      Tcl_GetBooleanFromObj(interp, objv[6], &arithmetic) != TCL_OK) {
    return TCL_ERROR;
  }
  const char *colours = Tcl_GetString(objv[3]);
  Request request{3, JCS_RGB, 1, 1, quality, arithmetic != 0, false};
  if (std::strcmp(colours, "gray") == 0) {
    request.components = 1;
    request.colours = JCS_GRAYSCALE;
  } else if (std::strcmp(colours, "cmyk") == 0 || std::strcmp(colours, "ycck") == 0) {
    request.components = 4;
    request.colours = JCS_CMYK;
    request.ycck = colours[0] == 'y';
  } else if (std::strcmp(colours, "ycbcr") != 0) {
    return helper_words::fail(interp, "colours: ycbcr, gray, cmyk or ycck");
  }
  if (sampling == 422 || sampling == 420) {
    request.sampling_h = 2;
    request.sampling_v = sampling == 420 ? 2 : 1;
  } else if (sampling != 444) {
    return helper_words::fail(interp, "sampling: 444, 422 or 420");
  }
  Tk_PhotoImageBlock block{};
  Tk_PhotoGetImage(photo, &block);
  std::vector<unsigned char> samples;
  for (int y = 0; y < block.height; ++y) {
    const unsigned char *pixel = block.pixelPtr + static_cast<std::size_t>(y) * block.pitch;
    for (int x = 0; x < block.width; ++x, pixel += block.pixelSize) {
      for (int c = 0; c < request.components; ++c) {
        samples.push_back(pixel[block.offset[c]]);
      }
    }
  }
  Writer writer;
  writer.file = std::fopen(Tcl_GetString(objv[2]), "wb");
  if (writer.file == nullptr) {
    return helper_words::fail(interp, "cannot open the file");
  }
  const char *problem = write(&writer, samples, block.width, block.height, request);
  if (*problem != '\0') {
    return helper_words::fail(interp, problem);
  }
  return TCL_OK;
}

}  // namespace

void register_jpeg_fixture(Tcl_Interp *interp) {
  Tcl_CreateObjCommand(interp, "::vektest::write_jpeg", write_jpeg_cmd, nullptr, nullptr);
}

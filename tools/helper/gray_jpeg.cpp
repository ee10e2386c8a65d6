// A gray photo written as a JPEG of one component, which Img cannot write
// (it always writes three: the same picture at about three times the
// bytes for its colour planes' headers and tables). One command:
//   ::vekphoto::gray_jpeg PHOTO QUALITY
// returns the JPEG's bytes when every pixel of PHOTO has red = green =
// blue, else "" (the tool then writes it with Img). Alpha is dropped, as
// Img drops it.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "command_words.h"
#include "jpeg_commands.h"
#include "jpeg_errors.h"

namespace {

// The gray levels of BLOCK row by row, or empty when a pixel has colour.
std::vector<unsigned char> gray_levels(const Tk_PhotoImageBlock &block) {
  std::vector<unsigned char> levels;
  levels.reserve(static_cast<std::size_t>(block.width) * static_cast<std::size_t>(block.height));
  const int red = block.offset[0], green = block.offset[1], blue = block.offset[2];
  for (int y = 0; y < block.height; ++y) {
    const unsigned char *pixel = block.pixelPtr + static_cast<std::size_t>(y) * block.pitch;
    for (int x = 0; x < block.width; ++x, pixel += block.pixelSize) {
      if (pixel[red] != pixel[green] || pixel[green] != pixel[blue]) {
        return {};
      }
      levels.push_back(pixel[red]);
    }
  }
  return levels;
}

struct Compressor {
  jpeg_compress_struct info{};
  jpeg_errors::ErrorManager errors{};
  unsigned char *out = nullptr;
  unsigned long out_size = 0;
  Compressor() {
    info.err = jpeg_errors::install(&errors);
    jpeg_create_compress(&info);
  }
  Compressor(const Compressor &) = delete;
  Compressor &operator=(const Compressor &) = delete;
  ~Compressor() {
    jpeg_destroy_compress(&info);
    std::free(out);
  }
};

// Returns "" or libjpeg's reason.
const char *compress(Compressor *coder, const unsigned char *levels, int width, int height,
                     int quality) {
  jpeg_compress_struct &info = coder->info;
  if (setjmp(coder->errors.back) != 0) {
    return coder->errors.message;
  }
  jpeg_mem_dest(&info, &coder->out, &coder->out_size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.optimize_coding = TRUE;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg's row type is not const; it only reads the row.
    auto *row = const_cast<JSAMPROW>(levels + std::size_t{info.next_scanline} *
                                                  static_cast<std::size_t>(width));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return "";
}

int gray_jpeg_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Tk_PhotoHandle photo = helper_words::command_photo(interp, objc, objv, 3, "photo quality");
  int quality = 0;
  if (photo == nullptr || !helper_words::read_ints(interp, objv + 2, {&quality})) {
    return TCL_ERROR;
  }
  if (quality < 1 || quality > 100) {
    return helper_words::fail(interp, "the quality must be 1 to 100");
  }
  Tk_PhotoImageBlock block{};
  Tk_PhotoGetImage(photo, &block);
  if (block.width < 1 || block.height < 1) {
    return helper_words::fail(interp, "the photo has no pixels");
  }
  try {
    const std::vector<unsigned char> levels = gray_levels(block);
    if (levels.empty()) {
      Tcl_ResetResult(interp);
      return TCL_OK;
    }
    Compressor coder;
    const char *problem = compress(&coder, levels.data(), block.width, block.height, quality);
    if (*problem != '\0') {
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("cannot write the JPEG: %s", problem));
      return TCL_ERROR;
    }
    return jpeg_errors::bytes_result(interp, coder.out, coder.out_size,
                                     "the JPEG would be too large");
  } catch (const std::bad_alloc &) {
    return helper_words::fail(interp, "not enough memory");
  }
}

}  // namespace

void register_gray_jpeg(Tcl_Interp *interp) {
  Tcl_CreateObjCommand(interp, "::vekphoto::gray_jpeg", gray_jpeg_cmd, nullptr, nullptr);
}

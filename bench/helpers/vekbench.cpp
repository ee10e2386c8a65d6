// Benchmark helper: the part of each operation that no implementation can
// avoid (its photo round trip alone), and the sample photos.
//   vekbench::floor PHOTO BYTES W H SETSIZE  read the block, allocate and touch
//       a W × H buffer of BYTES (1 or 4) a pixel, set the size when SETSIZE,
//       put it, free it
//   vekbench::floor_own PHOTO   put the photo's own storage back
//   vekbench::photographic PHOTO W H SEED   gradients plus noise, some
//       partial alpha
//   vekbench::random_colours PHOTO W H SEED   every pixel a random opaque colour
//   vekbench::camera PHOTO W H SEED   an opaque picture as a camera gives:
//       soft light, hard-edged shapes, fine hatching and grain, a lens blur
//   vekbench::box_average SOURCE DEST W H   DEST becomes SOURCE shrunk to
//       W × H by the exact area average (the reference for thumbnails)
//   vekbench::psnr A B   the PSNR in dB of B against A over red, green and
//       blue (both of one size; 99.0 when they are equal)
//   vekbench::dump PHOTO FILE   writes the photo's pixels to FILE as raw
//       RGBA rows (bench/peers/ hands the same photo to other libraries)
#include <tk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "command_words.h"
#include "photo/photo.h"
#include "tone/tone_kernels.h"

namespace {

using helper_words::fail;
using helper_words::find_photo;
using helper_words::read_ints;

int floor_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Tk_PhotoHandle photo =
      helper_words::command_photo(interp, objc, objv, 6, "photo bytes width height setsize");
  int bytes = 0, width = 0, height = 0, setsize = 0;
  if (photo == nullptr || !read_ints(interp, objv + 2, {&bytes, &width, &height}) ||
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
  Tk_PhotoHandle photo = helper_words::command_photo(interp, objc, objv, 2, "photo");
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

// The words of a sample command: photo width height seed.
bool sample_words(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Tk_PhotoHandle &photo,
                  int &width, int &height, int &seed) {
  photo = helper_words::command_photo(interp, objc, objv, 5, "photo width height seed");
  return photo != nullptr && read_ints(interp, objv + 2, {&width, &height, &seed}) && width >= 1 &&
         height >= 1;
}

int sample_cmd(ClientData photographic, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Tk_PhotoHandle photo = nullptr;
  int width = 0, height = 0, seed = 0;
  if (!sample_words(interp, objc, objv, photo, width, height, seed)) {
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
  return helper_words::put_rgba(interp, photo, pixels.data(), width, height);
}

// The pixels of PHOTO as a copy of 4 bytes a pixel, whatever its block.
std::vector<unsigned char> rgba_pixels(Tk_PhotoHandle photo, int &width, int &height) {
  Tk_PhotoImageBlock block{};
  Tk_PhotoGetImage(photo, &block);
  width = block.width;
  height = block.height;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(4) * width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char *in = block.pixelPtr + y * block.pitch + x * block.pixelSize;
      unsigned char *out = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      for (int c = 0; c < 4; ++c) {
        out[c] = in[block.offset[c]];
      }
    }
  }
  return pixels;
}

int camera_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Tk_PhotoHandle photo = nullptr;
  int width = 0, height = 0, seed = 0;
  if (!sample_words(interp, objc, objv, photo, width, height, seed)) {
    return TCL_ERROR;
  }
  Random random{static_cast<std::uint64_t>(seed) * 2654435761u + 7};
  const double size = std::sqrt(static_cast<double>(width) * height);
  // Shapes: discs and boxes of a flat colour; some carry a hatching whose
  // period is a few pixels, as cloth, grilles and roof tiles do.
  struct Shape {
    double cx, cy, r;
    bool disc;
    int colour[3];
    double period, angle;
  };
  std::vector<Shape> shapes;
  for (int i = 0; i < 40; ++i) {
    Shape s{};
    s.cx = random.next() % width;
    s.cy = random.next() % height;
    s.r = size * (0.02 + (random.next() % 1000) / 1000.0 * 0.12);
    s.disc = random.next() % 2 == 0;
    for (int &c : s.colour) {
      c = static_cast<int>(random.next() % 256);
    }
    s.period = random.next() % 3 == 0 ? 2.0 + (random.next() % 600) / 100.0 : 0.0;
    s.angle = (random.next() % 628) / 100.0;
    shapes.push_back(s);
  }
  const double phase = (random.next() % 628) / 100.0;
  std::vector<unsigned char> sharp(static_cast<std::size_t>(4) * width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Soft light: a sky-like gradient with slow waves.
      double rgb[3] = {90 + 60.0 * y / height + 30 * std::sin(x * 6.0 / width + phase),
                       120 + 50 * std::sin(y * 4.0 / height + phase),
                       200 - 100.0 * y / height + 20 * std::cos((x + y) * 5.0 / size)};
      for (const Shape &s : shapes) {
        const double dx = x - s.cx, dy = y - s.cy;
        const bool inside = s.disc ? dx * dx + dy * dy < s.r * s.r
                                   : std::fabs(dx) < s.r && std::fabs(dy) < s.r * 0.6;
        if (!inside) {
          continue;
        }
        double shade = 1.0;
        if (s.period > 0) {
          const double along = dx * std::cos(s.angle) + dy * std::sin(s.angle);
          shade = std::fmod(std::fabs(along), s.period) < s.period / 2 ? 1.0 : 0.35;
        }
        for (int c = 0; c < 3; ++c) {
          rgb[c] = s.colour[c] * shade;
        }
      }
      unsigned char *p = &sharp[(static_cast<std::size_t>(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c) {
        const int grain = static_cast<int>(random.next() % 13) - 6;
        p[c] = clamp_byte(static_cast<int>(rgb[c]) + grain);
      }
      p[3] = 255;
    }
  }
  // The lens: a 1-2-1 blur in both directions.
  std::vector<unsigned char> pixels(sharp.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j) {
          for (int i = -1; i <= 1; ++i) {
            const int u = std::min(std::max(x + i, 0), width - 1);
            const int v = std::min(std::max(y + j, 0), height - 1);
            sum += sharp[(static_cast<std::size_t>(v) * width + u) * 4 + c] * (2 - std::abs(i)) *
                   (2 - std::abs(j));
          }
        }
        pixels[(static_cast<std::size_t>(y) * width + x) * 4 + c] =
            static_cast<unsigned char>((sum + 8) / 16);
      }
    }
  }
  return helper_words::put_rgba(interp, photo, pixels.data(), width, height);
}

// The weights by which source cells of one axis of SOURCE_SIZE make each of
// the RESULT_SIZE result cells: each result cell covers an equal stretch.
struct Weight {
  int source;
  double weight;
};
std::vector<std::vector<Weight>> area_weights(int source_size, int result_size) {
  std::vector<std::vector<Weight>> weights(result_size);
  const double step = static_cast<double>(source_size) / result_size;
  for (int i = 0; i < result_size; ++i) {
    const double from = i * step, to = (i + 1) * step;
    for (int s = static_cast<int>(from); s < source_size && s < to; ++s) {
      const double covered = std::min<double>(s + 1, to) - std::max<double>(s, from);
      if (covered > 0) {
        weights[i].push_back({s, covered / step});
      }
    }
  }
  return weights;
}

int box_average_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Tk_PhotoHandle source =
      helper_words::command_photo(interp, objc, objv, 5, "source dest width height");
  Tk_PhotoHandle dest = source == nullptr ? nullptr : find_photo(interp, objv[2]);
  int width = 0, height = 0;
  if (source == nullptr || dest == nullptr || !read_ints(interp, objv + 3, {&width, &height}) ||
      width < 1 || height < 1) {
    return TCL_ERROR;
  }
  int w = 0, h = 0;
  std::vector<unsigned char> in = rgba_pixels(source, w, h);
  if (w < 1 || h < 1) {
    return TCL_ERROR;
  }
  const auto columns = area_weights(w, width);
  const auto rows = area_weights(h, height);
  // Columns first, into one row of doubles per source row.
  std::vector<double> narrow(static_cast<std::size_t>(4) * width * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < width; ++x) {
      for (const Weight &cw : columns[x]) {
        for (int c = 0; c < 4; ++c) {
          narrow[(static_cast<std::size_t>(y) * width + x) * 4 + c] +=
              cw.weight * in[(static_cast<std::size_t>(y) * w + cw.source) * 4 + c];
        }
      }
    }
  }
  std::vector<unsigned char> out(static_cast<std::size_t>(4) * width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (const Weight &rw : rows[y]) {
          sum += rw.weight * narrow[(static_cast<std::size_t>(rw.source) * width + x) * 4 + c];
        }
        out[(static_cast<std::size_t>(y) * width + x) * 4 + c] =
            clamp_byte(static_cast<int>(std::lround(sum)));
      }
    }
  }
  return helper_words::put_rgba(interp, dest, out.data(), width, height);
}

int psnr_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Tk_PhotoHandle a = helper_words::command_photo(interp, objc, objv, 3, "reference photo");
  Tk_PhotoHandle b = a == nullptr ? nullptr : find_photo(interp, objv[2]);
  if (a == nullptr || b == nullptr) {
    return TCL_ERROR;
  }
  int wa = 0, ha = 0, wb = 0, hb = 0;
  std::vector<unsigned char> pa = rgba_pixels(a, wa, ha);
  std::vector<unsigned char> pb = rgba_pixels(b, wb, hb);
  if (wa != wb || ha != hb || wa * ha == 0) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("sizes differ: %dx%d and %dx%d", wa, ha, wb, hb));
    return TCL_ERROR;
  }
  double squares = 0;
  for (std::size_t i = 0; i < pa.size(); ++i) {
    if (i % 4 != 3) {
      const double d = static_cast<double>(pa[i]) - pb[i];
      squares += d * d;
    }
  }
  const double mse = squares / (3.0 * wa * ha);
  Tcl_SetObjResult(interp,
                   Tcl_NewDoubleObj(mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse)));
  return TCL_OK;
}

int dump_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Tk_PhotoHandle photo = helper_words::command_photo(interp, objc, objv, 3, "photo file");
  if (photo == nullptr) {
    return TCL_ERROR;
  }
  Tk_PhotoImageBlock block{};
  Tk_PhotoGetImage(photo, &block);
  std::FILE *file = std::fopen(Tcl_GetString(objv[2]), "wb");
  if (file == nullptr) {
    return fail(interp, "cannot open the file");
  }
  bool written = true;
  for (int y = 0; y < block.height && written; ++y) {
    const unsigned char *row = block.pixelPtr + static_cast<std::ptrdiff_t>(y) * block.pitch;
    written = std::fwrite(row, 4, static_cast<std::size_t>(block.width), file) ==
              static_cast<std::size_t>(block.width);
  }
  written = std::fclose(file) == 0 && written;
  if (!written) {
    return fail(interp, "cannot write the file");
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
  Tcl_CreateObjCommand(interp, "::vekbench::camera", camera_cmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "::vekbench::box_average", box_average_cmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "::vekbench::psnr", psnr_cmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "::vekbench::dump", dump_cmd, nullptr, nullptr);
  return TCL_OK;
}

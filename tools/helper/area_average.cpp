// The tool's own helper, never part of the library: the exact area average
// that makes thumbnails (each result pixel the mean of the source area it
// covers, partly covered pixels by their share):
//   ::vekphoto::area_average PHOTO WIDTH HEIGHT
// and, at the end, the initialiser of the whole helper.
// Channels are averaged each on its own, alpha too, as the library's
// resizes do. The sums are exact integers; results round to the nearest
// level, halves up.
#include <tk.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "base/cpu_features.h"
#include "command_words.h"
#include "fingerprint.h"
#include "read_value.h"
#include "stage_commands.h"
#ifdef VEK_TOOL_JPEG
#include "jpeg_commands.h"
#include "read_jpeg.h"
#endif

namespace {

using helper_words::fail;

// One source pixel's share of a result pixel along one axis, in units of
// 1 / result of a source pixel: the shares of a result pixel add up to the
// source size. A share is at most the smaller of the two sizes.
struct Share {
  int source;
  int weight;
};

// The shares of every result cell along one axis, one flat list: those of
// cell i are all[first[i]] up to all[first[i + 1]]. At most one more share
// than source and result cells together, so a few bytes a cell.
struct AxisShares {
  std::vector<std::uint32_t> first;
  std::vector<Share> all;
  const Share *begin(int i) const { return all.data() + first[static_cast<std::size_t>(i)]; }
  const Share *end(int i) const { return all.data() + first[static_cast<std::size_t>(i) + 1]; }
};

// The shares of the SOURCE cells for each of the RESULT cells: result cell i
// covers source [i * source / result, (i + 1) * source / result). Counted in
// units of 1 / result of a source cell, every bound is an integer.
AxisShares area_shares(int source, int result) {
  AxisShares shares;
  shares.first.reserve(static_cast<std::size_t>(result) + 1);
  shares.all.reserve(static_cast<std::size_t>(result) + static_cast<std::size_t>(source));
  const std::int64_t n = source, m = result;
  for (std::int64_t i = 0; i < m; ++i) {
    shares.first.push_back(static_cast<std::uint32_t>(shares.all.size()));
    const std::int64_t from = i * n, to = (i + 1) * n;
    for (std::int64_t s = from / m; s < n && s * m < to; ++s) {
      const std::int64_t low = s * m > from ? s * m : from;
      const std::int64_t high = (s + 1) * m < to ? (s + 1) * m : to;
      if (high > low) {
        shares.all.push_back({static_cast<int>(s), static_cast<int>(high - low)});
      }
    }
  }
  shares.first.push_back(static_cast<std::uint32_t>(shares.all.size()));
  return shares;
}

// The weighted sum of the source rows that a result row covers, channel by
// channel in red, green, blue, alpha order: the column-wise part of the
// average, done first because it runs along memory. Sum is 32 bits wide
// while 255 × the source height fits in it, else 64.
// Inlined into each entry below (VEK_INLINE), so that each is compiled for
// its processor.

// One run of bytes in the sums' own order. The sums are the caller's own
// buffer, never the photo: saying so lets the loop vectorise.
template <typename Sum>
VEK_INLINE void add_row(const unsigned char *__restrict src, std::size_t values, Sum weight,
                        Sum *__restrict sums) {
  for (std::size_t i = 0; i < values; ++i) {
    sums[i] += weight * src[i];
  }
}

template <typename Sum>
VEK_INLINE void sum_rows(const Tk_PhotoImageBlock &in, const Share *first, const Share *last,
                         Sum *sums) {
  const std::size_t values = static_cast<std::size_t>(in.width) * 4;
  const bool plain = in.pixelSize == 4 && in.offset[0] == 0 && in.offset[1] == 1 &&
                     in.offset[2] == 2 && in.offset[3] == 3;
  std::fill(sums, sums + values, Sum{0});
  for (const Share *row = first; row != last; ++row) {
    const unsigned char *src = in.pixelPtr + static_cast<std::size_t>(row->source) * in.pitch;
    const auto weight = static_cast<Sum>(row->weight);
    if (plain) {
      add_row(src, values, weight, sums);
      continue;
    }
    const int red = in.offset[0], green = in.offset[1], blue = in.offset[2], alpha = in.offset[3];
    const bool has_alpha = in.pixelSize == 4;
    for (int x = 0; x < in.width; ++x, src += in.pixelSize) {
      Sum *sum = sums + static_cast<std::size_t>(x) * 4;
      sum[0] += weight * src[red];
      sum[1] += weight * src[green];
      sum[2] += weight * src[blue];
      sum[3] += weight * (has_alpha ? src[alpha] : 255);
    }
  }
}

// Every result row: its source rows summed, then the columns of those sums
// that each result pixel covers, rounded to the nearest level, halves up.
template <typename Sum>
VEK_INLINE void average_rows(const Tk_PhotoImageBlock &in, const AxisShares &columns,
                             const AxisShares &rows, int width, int height, unsigned char *out) {
  std::vector<Sum> sums(static_cast<std::size_t>(in.width) * 4);
  const std::int64_t whole = static_cast<std::int64_t>(in.width) * in.height;
  // A division per byte would cost more than the sums: a multiplication by
  // the reciprocal, mended by one step where it rounded across a level.
  const double reciprocal = 1.0 / static_cast<double>(2 * whole);
  for (int y = 0; y < height; ++y) {
    sum_rows(in, rows.begin(y), rows.end(y), sums.data());
    unsigned char *dst = out + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, dst += 4) {
      std::int64_t value[4] = {0, 0, 0, 0};
      for (const Share *column = columns.begin(x); column != columns.end(x); ++column) {
        const Sum *sum = sums.data() + static_cast<std::size_t>(column->source) * 4;
        for (int c = 0; c < 4; ++c) {
          value[c] += column->weight * static_cast<std::int64_t>(sum[c]);
        }
      }
      for (int c = 0; c < 4; ++c) {
        const std::int64_t twice = 2 * value[c] + whole;
        auto level = static_cast<std::int64_t>(static_cast<double>(twice) * reciprocal);
        if (level * 2 * whole > twice) {
          --level;
        } else if ((level + 1) * 2 * whole <= twice) {
          ++level;
        }
        dst[c] = static_cast<unsigned char>(level);
      }
    }
  }
}

void average_rows_narrow(const Tk_PhotoImageBlock &in, const AxisShares &columns,
                         const AxisShares &rows, int width, int height, unsigned char *out) {
  average_rows<std::uint32_t>(in, columns, rows, width, height, out);
}

#ifdef VEK_CPU_CLONES
// The same where 32-bit lanes multiply in one instruction and 64-bit ones
// add four at a time.
VEK_TARGET_AVX2 void average_rows_narrow_avx2(const Tk_PhotoImageBlock &in,
                                              const AxisShares &columns, const AxisShares &rows,
                                              int width, int height, unsigned char *out) {
  average_rows<std::uint32_t>(in, columns, rows, width, height, out);
}
#endif

int area_average(Tcl_Interp *interp, Tk_PhotoHandle photo, int width, int height) {
  Tk_PhotoImageBlock in{};
  Tk_PhotoGetImage(photo, &in);
  if (in.width < 1 || in.height < 1) {
    return fail(interp, "the photo has no pixels");
  }
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 >
      static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    return fail(interp, "the result would be too large");
  }
  const auto columns = area_shares(in.width, width);
  const auto rows = area_shares(in.height, height);
  std::vector<unsigned char> out(static_cast<std::size_t>(width) * 4 *
                                 static_cast<std::size_t>(height));
  // A row's weights add up to the source height, so a column sum is at most
  // 255 × that; a whole sum at most 255 × the source's pixels, far inside
  // 64 bits for Tk's 32-bit sizes.
  if (255 * static_cast<std::uint64_t>(in.height) <= std::numeric_limits<std::uint32_t>::max()) {
#ifdef VEK_CPU_CLONES
    if (cpu_has_avx2()) {
      average_rows_narrow_avx2(in, columns, rows, width, height, out.data());
    } else {
      average_rows_narrow(in, columns, rows, width, height, out.data());
    }
#else
    average_rows_narrow(in, columns, rows, width, height, out.data());
#endif
  } else {
    average_rows<std::uint64_t>(in, columns, rows, width, height, out.data());
  }
  return helper_words::put_rgba(interp, photo, out.data(), width, height);
}

int area_average_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Tk_PhotoHandle photo = helper_words::command_photo(interp, objc, objv, 4, "photo width height");
  int width = 0, height = 0;
  if (photo == nullptr || !helper_words::read_ints(interp, objv + 2, {&width, &height})) {
    return TCL_ERROR;
  }
  if (width < 1 || height < 1) {
    return fail(interp, "the size must be at least 1 x 1");
  }
  try {
    return area_average(interp, photo, width, height);
  } catch (const std::bad_alloc &) {
    return fail(interp, "not enough memory");
  }
}

// The photo commands, once Tk is there (and its stubs with it).
int register_photo_commands(Tcl_Interp *interp) {
  if (Tk_InitStubs(interp, "8.6-", 0) == nullptr) {
    return TCL_ERROR;
  }
  Tcl_CreateObjCommand(interp, "::vekphoto::area_average", area_average_cmd, nullptr, nullptr);
  register_fingerprint(interp);
#ifdef VEK_TOOL_JPEG
  register_read_jpeg(interp);
  register_turn_jpeg(interp);
  register_jpeg_quality(interp);
  register_gray_jpeg(interp);
#endif
  return TCL_OK;
}

int photo_commands_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (!helper_words::has_words(interp, objc, objv, 1, "")) {
    return TCL_ERROR;
  }
  return register_photo_commands(interp);
}

}  // namespace

// The commands that need no Tk (the library's stage decisions, the value
// readers) at once, so that the tool can decide a request before it has a
// display; the photo commands too where Tk is loaded, else later by
// ::vekphoto::photo_commands (Tcl loads a file once into an interpreter).
extern "C" __attribute__((visibility("default"))) int Vekphototool_Init(Tcl_Interp *interp) {
  if (Tcl_InitStubs(interp, "8.6-", 0) == nullptr) {
    return TCL_ERROR;
  }
  register_read_value(interp);
  register_stage_commands(interp);
  if (Tcl_PkgPresent(interp, "Tk", nullptr, 0) == nullptr) {
    Tcl_ResetResult(interp);
    Tcl_CreateObjCommand(interp, "::vekphoto::photo_commands", photo_commands_cmd, nullptr,
                         nullptr);
    return TCL_OK;
  }
  return register_photo_commands(interp);
}

// The tool's own helper, never part of the library: the exact area average
// that makes thumbnails (each result pixel the mean of the source area it
// covers, partly covered pixels by their share). One command:
//   ::vekphoto::area_average PHOTO WIDTH HEIGHT
// Channels are averaged each on its own, alpha too, as the library's
// resizes do. The sums are exact integers; results round to the nearest
// level, halves up.
#include <tk.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "command_words.h"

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
  const std::size_t row_values = static_cast<std::size_t>(width) * 4;
  std::vector<unsigned char> out(row_values * static_cast<std::size_t>(height));
  // One source row averaged along its columns, kept while the next result
  // row starts on it too.
  // Each sum is at most 255 × width × height of the source, which Tk's
  // 32-bit block sizes keep far inside 64 bits.
  std::vector<std::int64_t> narrow(row_values);
  std::vector<std::int64_t> sums(row_values);
  const std::int64_t whole = static_cast<std::int64_t>(in.width) * in.height;
  // A division per byte would cost more than the sums: a multiplication by
  // the reciprocal, mended by one step where it rounded across a level.
  const double reciprocal = 1.0 / static_cast<double>(2 * whole);
  const int red = in.offset[0], green = in.offset[1], blue = in.offset[2], alpha = in.offset[3];
  const bool has_alpha = in.pixelSize == 4;
  int narrow_row = -1;
  for (int y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (const Share *row = rows.begin(y); row != rows.end(y); ++row) {
      if (row->source != narrow_row) {
        const unsigned char *src = in.pixelPtr + static_cast<std::size_t>(row->source) * in.pitch;
        for (int x = 0; x < width; ++x) {
          std::int64_t value[4] = {0, 0, 0, 0};
          for (const Share *column = columns.begin(x); column != columns.end(x); ++column) {
            const unsigned char *pixel =
                src + static_cast<std::size_t>(column->source) * in.pixelSize;
            const std::int64_t weight = column->weight;
            value[0] += weight * pixel[red];
            value[1] += weight * pixel[green];
            value[2] += weight * pixel[blue];
            value[3] += weight * (has_alpha ? pixel[alpha] : 255);
          }
          for (int c = 0; c < 4; ++c) {
            narrow[static_cast<std::size_t>(x) * 4 + c] = value[c];
          }
        }
        narrow_row = row->source;
      }
      for (std::size_t i = 0; i < row_values; ++i) {
        sums[i] += row->weight * narrow[i];
      }
    }
    unsigned char *dst = out.data() + static_cast<std::size_t>(y) * row_values;
    for (std::size_t i = 0; i < row_values; ++i) {
      const std::int64_t twice = 2 * sums[i] + whole;
      auto level = static_cast<std::int64_t>(static_cast<double>(twice) * reciprocal);
      if (level * 2 * whole > twice) {
        --level;
      } else if ((level + 1) * 2 * whole <= twice) {
        ++level;
      }
      dst[i] = static_cast<unsigned char>(level);
    }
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

}  // namespace

extern "C" __attribute__((visibility("default"))) int Vekphototool_Init(Tcl_Interp *interp) {
  if (Tcl_InitStubs(interp, "8.6-", 0) == nullptr || Tk_InitStubs(interp, "8.6-", 0) == nullptr) {
    return TCL_ERROR;
  }
  Tcl_CreateObjCommand(interp, "::vekphoto::area_average", area_average_cmd, nullptr, nullptr);
  return TCL_OK;
}

// The quality a JPEG was written at, estimated from its quantisation
// tables as ImageMagick does: the tables' sum and four of their entries
// compared with those of the standard tables (the JPEG standard's Annex K,
// which libjpeg scales by quality) at each quality. One command:
//   ::vekphoto::jpeg_quality BYTES
// returns the quality, 1 to 100, or "" when the tables are not close to
// any scaled standard table. A stream whose header libjpeg cannot read is
// an error.
#include <array>
#include <cstdint>
#include <new>

#include "command_words.h"
#include "jpeg_commands.h"
#include "jpeg_errors.h"

namespace {

using Table = std::array<int, 64>;

// The standard tables in natural (row by row) order.
constexpr Table kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99,   //
};
constexpr Table kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
};

// libjpeg's scaling of a standard entry for QUALITY, kept within baseline's
// 1 to 255.
constexpr int scaled(int entry, int quality) {
  const int percent = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  const int value = (entry * percent + 50) / 100;
  return value < 1 ? 1 : value > 255 ? 255 : value;
}

struct Measure {
  long sum;
  long probe;
};

// A file's or a quality's measures: the sum of all entries, and a probe of
// four (two) entries that tells tables of equal sums apart.
Measure measure(const Table &first, const Table *second) {
  Measure m{0, first[2] + first[53]};
  for (int value : first) {
    m.sum += value;
  }
  if (second != nullptr) {
    m.probe += (*second)[0] + (*second)[63];
    for (int value : *second) {
      m.sum += value;
    }
  }
  return m;
}

Measure standard(int quality, bool colour) {
  Table first{}, second{};
  for (int i = 0; i < 64; ++i) {
    first[static_cast<std::size_t>(i)] = scaled(kLuminance[static_cast<std::size_t>(i)], quality);
    second[static_cast<std::size_t>(i)] =
        scaled(kChrominance[static_cast<std::size_t>(i)], quality);
  }
  return measure(first, colour ? &second : nullptr);
}

// From the coarsest quality up, the first whose tables are no coarser than
// the file's by either measure: the file's quality when it is at least as
// coarse by both; above 50, the nearest anyway.
int estimate(const Measure &file, bool colour) {
  for (int quality = 1; quality <= 100; ++quality) {
    const Measure m = standard(quality, colour);
    if (file.probe < m.probe && file.sum < m.sum) {
      continue;
    }
    if ((file.probe <= m.probe && file.sum <= m.sum) || quality > 50) {
      return quality;
    }
    return 0;
  }
  return 0;
}

struct Reader {
  jpeg_decompress_struct info{};
  jpeg_errors::ErrorManager errors{};
  Reader() {
    info.err = jpeg_errors::install(&errors);
    jpeg_create_decompress(&info);
  }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  ~Reader() { jpeg_destroy_decompress(&info); }
};

// The quality, 0 for none close, into QUALITY; returns "" or why the
// header cannot be read.
const char *read_quality(Reader *reader, const unsigned char *bytes, std::size_t size,
                         int *quality) {
  if (setjmp(reader->errors.back) != 0) {
    return reader->errors.message;
  }
  jpeg_mem_src(&reader->info, bytes, static_cast<unsigned long>(size));
  if (jpeg_read_header(&reader->info, TRUE) != JPEG_HEADER_OK) {
    return "no picture in the stream";
  }
  Table tables[2] = {};
  for (int t = 0; t < 2; ++t) {
    const JQUANT_TBL *table = reader->info.quant_tbl_ptrs[t];
    if (table == nullptr) {
      if (t == 0) {
        return "no quantisation table";
      }
      *quality = estimate(measure(tables[0], nullptr), false);
      return "";
    }
    for (int i = 0; i < 64; ++i) {
      tables[t][static_cast<std::size_t>(i)] = table->quantval[i];
    }
  }
  *quality = estimate(measure(tables[0], &tables[1]), true);
  return "";
}

int jpeg_quality_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (!helper_words::has_words(interp, objc, objv, 2, "bytes")) {
    return TCL_ERROR;
  }
  std::size_t size = 0;
  const unsigned char *bytes = jpeg_errors::bytes_of(interp, objv[1], &size);
  if (bytes == nullptr) {
    return TCL_ERROR;
  }
  try {
    Reader reader;
    int quality = 0;
    const char *problem = read_quality(&reader, bytes, size, &quality);
    if (*problem != '\0') {
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("cannot read the JPEG: %s", problem));
      return TCL_ERROR;
    }
    if (quality > 0) {
      Tcl_SetObjResult(interp, Tcl_NewIntObj(quality));
    } else {
      Tcl_ResetResult(interp);
    }
    return TCL_OK;
  } catch (const std::bad_alloc &) {
    return helper_words::fail(interp, "not enough memory");
  }
}

}  // namespace

void register_jpeg_quality(Tcl_Interp *interp) {
  Tcl_CreateObjCommand(interp, "::vekphoto::jpeg_quality", jpeg_quality_cmd, nullptr, nullptr);
}

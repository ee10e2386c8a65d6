// Quarter turns and mirrors of a JPEG without decoding it: the coded 8 x 8
// blocks are moved, and their coefficients transposed and negated, so that
// the result decodes to exactly the turned picture. One command:
//   ::vekphoto::turn_jpeg BYTES TRANSPOSE MIRROR_X MIRROR_Y ?SCANS MEMORY?
// returns the JPEG in BYTES turned: transposed first when TRANSPOSE, then
// mirrored left to right and/or top to bottom. It returns "" when a side
// that the turn moves to the other edge is not a whole number of the
// file's coding units (its padding would come out in front), and for a
// stream that libjpeg reads only with warnings (cut short, corrupt data):
// the tool then decodes and re-encodes, and its decoder reports the fault.
// A stream libjpeg cannot read at all is an error.
// The result holds no markers but JFIF or Adobe's: the tool puts back what
// it keeps of the metadata.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "command_words.h"
#include "jpeg_commands.h"
#include "jpeg_errors.h"
// The message codes, JERR_NO_BACKING_STORE among them.
#include <jerror.h>

namespace {

using jpeg_errors::ErrorManager;

struct Turn {
  bool transpose;
  bool mirror_x;
  bool mirror_y;
};

// Both libjpeg objects, the result's buffer (malloc'ed by jpeg_mem_dest)
// and the error state, freed on every way out.
struct Transcoder {
  jpeg_decompress_struct source{};
  jpeg_compress_struct target{};
  ErrorManager errors{};
  jpeg_errors::ScanLimit scans{};
  unsigned char *out = nullptr;
  unsigned long out_size = 0;
  Transcoder(long most_scans, std::uint64_t memory) {
    // One error state for both: either object's failure jumps to one point.
    source.err = jpeg_errors::install(&errors);
    jpeg_create_decompress(&source);
    target.err = source.err;
    jpeg_create_compress(&target);
    scans.manager.progress_monitor = jpeg_errors::watch_scans;
    scans.most = most_scans;
    source.progress = &scans.manager;
    if (memory > 0) {
      source.mem->max_memory_to_use =
          static_cast<long>(std::min<std::uint64_t>(memory, std::numeric_limits<long>::max()));
    }
  }
  Transcoder(const Transcoder &) = delete;
  Transcoder &operator=(const Transcoder &) = delete;
  ~Transcoder() {
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    std::free(out);
  }
};

JDIMENSION round_up(JDIMENSION value, int unit) {
  const auto step = static_cast<JDIMENSION>(unit);
  return (value + step - 1) / step * step;
}

// The coefficients of the block FROM as those of the turned block TO.
void turn_block(const JCOEF *from, JCOEF *to, Turn turn) {
  for (int row = 0; row < DCTSIZE; ++row) {
    for (int column = 0; column < DCTSIZE; ++column) {
      const int value =
          turn.transpose ? from[column * DCTSIZE + row] : from[row * DCTSIZE + column];
      // A mirror negates the odd frequencies along its axis.
      const bool negate = (turn.mirror_x && (column & 1) != 0) != (turn.mirror_y && (row & 1) != 0);
      to[row * DCTSIZE + column] = static_cast<JCOEF>(negate ? -value : value);
    }
  }
}

void transpose_table(JQUANT_TBL *table) {
  for (int row = 0; row < DCTSIZE; ++row) {
    for (int column = row + 1; column < DCTSIZE; ++column) {
      std::swap(table->quantval[row * DCTSIZE + column], table->quantval[column * DCTSIZE + row]);
    }
  }
}

// Why a turn is left to the decoder.
constexpr const char *kDecodeInstead = "decode instead";

// libjpeg's frames between the set point and a jump hold nothing with a
// destructor. Returns "" when turned, kDecodeInstead, or why the stream
// cannot be read.
const char *turn_coefficients(Transcoder *coder, const unsigned char *bytes, std::size_t size,
                              Turn turn, std::uint64_t memory) {
  jpeg_decompress_struct &source = coder->source;
  jpeg_compress_struct &target = coder->target;
  if (setjmp(coder->errors.back) != 0) {
    if (memory > 0 && coder->errors.manager.msg_code == JERR_NO_BACKING_STORE) {
      return "limit: memory";
    }
    return coder->errors.message;
  }
  jpeg_mem_src(&source, bytes, static_cast<unsigned long>(size));
  if (jpeg_read_header(&source, TRUE) != JPEG_HEADER_OK) {
    return "no picture in the stream";
  }
  // Which of the source's axes end up reversed.
  const bool reverse_x = turn.transpose ? turn.mirror_y : turn.mirror_x;
  const bool reverse_y = turn.transpose ? turn.mirror_x : turn.mirror_y;
  const auto unit_width = static_cast<JDIMENSION>(source.max_h_samp_factor * DCTSIZE);
  const auto unit_height = static_cast<JDIMENSION>(source.max_v_samp_factor * DCTSIZE);
  if ((reverse_x && source.image_width % unit_width != 0) ||
      (reverse_y && source.image_height % unit_height != 0)) {
    return kDecodeInstead;
  }
  // The turned blocks, in the source's memory pool, which sizes them before
  // it reads the coefficients: each component's grid of whole coding units.
  jvirt_barray_ptr turned[MAX_COMPONENTS] = {};
  JDIMENSION turned_width[MAX_COMPONENTS] = {};
  JDIMENSION turned_height[MAX_COMPONENTS] = {};
  for (int ci = 0; ci < source.num_components; ++ci) {
    const jpeg_component_info &component = source.comp_info[ci];
    const JDIMENSION across = round_up(component.width_in_blocks, component.h_samp_factor);
    const JDIMENSION down = round_up(component.height_in_blocks, component.v_samp_factor);
    turned_width[ci] = turn.transpose ? down : across;
    turned_height[ci] = turn.transpose ? across : down;
    const int rows_at_once = turn.transpose ? component.h_samp_factor : component.v_samp_factor;
    turned[ci] = (*source.mem->request_virt_barray)(
        reinterpret_cast<j_common_ptr>(&source), JPOOL_IMAGE, FALSE, turned_width[ci],
        turned_height[ci], static_cast<JDIMENSION>(rows_at_once));
  }
  jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&source);
  if (source.err->num_warnings > 0) {
    return kDecodeInstead;
  }
  jpeg_copy_critical_parameters(&source, &target);
  if (turn.transpose) {
    std::swap(target.image_width, target.image_height);
    std::swap(target.X_density, target.Y_density);
    for (int ci = 0; ci < target.num_components; ++ci) {
      std::swap(target.comp_info[ci].h_samp_factor, target.comp_info[ci].v_samp_factor);
    }
    for (JQUANT_TBL *table : target.quant_tbl_ptrs) {
      if (table != nullptr) {
        transpose_table(table);
      }
    }
  }
  target.optimize_coding = TRUE;
  if (source.progressive_mode) {
    jpeg_simple_progression(&target);
  }
  auto *common = reinterpret_cast<j_common_ptr>(&source);
  for (int ci = 0; ci < source.num_components; ++ci) {
    const JDIMENSION width = turned_width[ci];
    const JDIMENSION height = turned_height[ci];
    for (JDIMENSION row = 0; row < height; ++row) {
      JBLOCKARRAY to = (*source.mem->access_virt_barray)(common, turned[ci], row, 1, TRUE);
      const JDIMENSION y = turn.mirror_y ? height - 1 - row : row;
      for (JDIMENSION column = 0; column < width; ++column) {
        const JDIMENSION x = turn.mirror_x ? width - 1 - column : column;
        const JDIMENSION from_x = turn.transpose ? y : x;
        const JDIMENSION from_y = turn.transpose ? x : y;
        JBLOCKARRAY from =
            (*source.mem->access_virt_barray)(common, coefficients[ci], from_y, 1, FALSE);
        turn_block(from[0][from_x], to[0][column], turn);
      }
    }
  }
  jpeg_mem_dest(&target, &coder->out, &coder->out_size);
  jpeg_write_coefficients(&target, turned);
  jpeg_finish_compress(&target);
  jpeg_finish_decompress(&source);
  return "";
}

int turn_jpeg_cmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 5 && objc != 7) {
    Tcl_WrongNumArgs(interp, 1, objv, "bytes transpose mirror_x mirror_y ?scans memory?");
    return TCL_ERROR;
  }
  int flags[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (Tcl_GetBooleanFromObj(interp, objv[2 + i], &flags[i]) != TCL_OK) {
      return TCL_ERROR;
    }
  }
  jpeg_errors::Limits limits;
  if (!jpeg_errors::limits_of(interp, objc == 7 ? objv + 5 : nullptr, &limits)) {
    return TCL_ERROR;
  }
  std::size_t size = 0;
  const unsigned char *bytes = jpeg_errors::bytes_of(interp, objv[1], &size);
  if (bytes == nullptr) {
    return TCL_ERROR;
  }
  const Turn turn{flags[0] != 0, flags[1] != 0, flags[2] != 0};
  try {
    Transcoder coder(limits.most_scans, limits.memory);
    const char *problem = turn_coefficients(&coder, bytes, size, turn, limits.memory);
    if (problem == kDecodeInstead) {
      Tcl_ResetResult(interp);
      return TCL_OK;
    }
    if (std::strncmp(problem, "limit: ", 7) == 0) {
      return helper_words::fail(interp, problem);
    }
    if (*problem != '\0') {
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("cannot turn the JPEG: %s", problem));
      return TCL_ERROR;
    }
    return jpeg_errors::bytes_result(interp, coder.out, coder.out_size,
                                     "the turned JPEG would be too large");
  } catch (const std::bad_alloc &) {
    return helper_words::fail(interp, "not enough memory");
  }
}

}  // namespace

void register_turn_jpeg(Tcl_Interp *interp) {
  Tcl_CreateObjCommand(interp, "::vekphoto::turn_jpeg", turn_jpeg_cmd, nullptr, nullptr);
}

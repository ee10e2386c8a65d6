#include "photo/photo.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/fault_point.h"
#include "parallel/parallel.h"

// Checker builds (VEK_SYSTEM_ALLOC) use malloc: Tcl serves small blocks from
// shared chunks, where an overflow or a leak of one block goes unseen.
void TclFree::operator()(unsigned char *bytes) const {
  fault_count_buffer(-1);
#ifdef VEK_SYSTEM_ALLOC
  std::free(bytes);
#else
  Tcl_Free(reinterpret_cast<char *>(bytes));
#endif
}

namespace {

unsigned char *allocate(unsigned int size) {
#ifdef VEK_SYSTEM_ALLOC
  return static_cast<unsigned char *>(std::malloc(size));
#else
  return reinterpret_cast<unsigned char *>(Tcl_AttemptAlloc(size));
#endif
}

}  // namespace

PixelBuffer attempt_pixels(int count, const char *point) {
  if (count < 0 || fault_fires(point)) {
    return nullptr;
  }
  // At least one byte, so that an empty result is a buffer and not a failure.
  const unsigned int size = static_cast<unsigned int>(count > 0 ? count : 1);
  auto bytes = allocate(size);
  // The pool's idle workers hold memory that one thread would not.
  if (bytes == nullptr && release_workers()) {
    bytes = allocate(size);
  }
  if (bytes != nullptr) {
    fault_count_buffer(1);
  }
  return PixelBuffer(bytes);
}

std::optional<int> checked_bytes(int a, int b, int c) {
  if (a < 0 || b < 0 || c < 0) {
    return std::nullopt;
  }
  const std::int64_t ab = std::int64_t{a} * b;
  if (ab > INT_MAX) {
    return std::nullopt;
  }
  const std::int64_t abc = ab * c;
  if (abc > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(abc);
}

std::optional<OutputShape> output_shape(int pixel_size, int width, int height) {
  const auto pitch = checked_bytes(pixel_size, width);
  const auto bytes = checked_bytes(pixel_size, width, height);
  if (!pitch || !bytes) {
    return std::nullopt;
  }
  return OutputShape{width, height, *pitch, *bytes};
}

namespace {

// Tk keeps the outline of a photo's valid pixels in X's 16-bit coordinates.
// Past 32767 the outline of a photo with transparent parts (or of pixels put
// there in pieces) is wrong, and a new size makes Tk copy the old pixels by
// it out of bounds. A blank photo has no outline.
bool outline_may_be_wrong(int width, int height) {
  return width > SHRT_MAX || height > SHRT_MAX;
}

// Before a second try: the message of the first goes.
void reset_result(Tcl_Interp *interp) {
  if (interp != nullptr) {
    Tcl_ResetResult(interp);
  }
}

// Tk takes a photo's storage for a new size (4 bytes a pixel) with an
// allocation that can fail, but then gives each instance that shows the
// photo (one a display and colour map) 3 bytes a pixel for its dithering
// errors with one that ends the process when memory runs out (Tk 8.6 and
// 9.0 alike). Both are taken here first, with the old storage still held,
// and given back: what was had here is there for Tk, which frees the old
// storage before it serves the instances. Tk tells no one how many
// instances a photo has, so one is assumed, shown or not.
bool memory_for_tk(int current_width, int current_height, int width, int height) {
  const int new_width = width > 0 ? width : current_width;
  const int new_height = height > 0 ? height : current_height;
  // At the size it has, or at no pixels, Tk allocates nothing.
  if ((new_width == current_width && new_height == current_height) || new_width == 0 ||
      new_height == 0) {
    return true;
  }
  // A copy's size is a source's, whose storage may pass INT_MAX bytes (Tk
  // allows 4 GB): then in pieces, at most 5.
  const std::int64_t pixels = std::int64_t{new_width} * new_height;
  std::array<PixelBuffer, 8> held;
  std::size_t taken = 0;
  for (const std::int64_t bytes_a_pixel : {4, 3}) {
    for (std::int64_t left = bytes_a_pixel * pixels; left > 0; left -= INT_MAX) {
      if (taken == held.size()) {
        return false;
      }
      held[taken] = attempt_pixels(static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
      if (!held[taken++]) {
        return false;
      }
    }
  }
  return true;
}

Outcome tk_set_size(Tcl_Interp *interp, Tk_PhotoHandle photo, int width, int height) {
  int kept_width = 0;
  int kept_height = 0;
  Tk_PhotoGetSize(photo, &kept_width, &kept_height);
  if (!memory_for_tk(kept_width, kept_height, width, height)) {
    return StatusCode::no_memory;
  }
  if (fault_fires("setsize")) {
    return StatusCode::tk_refused;
  }
  const auto set_size = [&] { return Tk_PhotoSetSize(interp, photo, width, height) == TCL_OK; };
  // The pool's idle workers hold memory that one thread would not.
  if (set_size() || (release_workers() && (reset_result(interp), set_size()))) {
    return StatusCode::ok;
  }
  // Tk has taken the refused size as the photo's configured size, which
  // would clip later puts. At its own size it needs no memory: no failure.
  static_cast<void>(Tk_PhotoSetSize(nullptr, photo, kept_width, kept_height));
  return StatusCode::tk_refused;
}

// A new size for a photo whose outline may be wrong: blanked first, its
// pixels kept aside and put back should Tk refuse the size.
Outcome set_size_over_blank(Tcl_Interp *interp, Tk_PhotoHandle photo, int width, int height) {
  Tk_PhotoImageBlock kept = photo_block(photo);
  const auto bytes = checked_bytes(kept.pitch, kept.height);
  if (!bytes) {
    return StatusCode::too_large;
  }
  PixelBuffer pixels = attempt_pixels(*bytes);
  if (!pixels) {
    return StatusCode::no_memory;
  }
  if (*bytes > 0) {
    std::memcpy(pixels.get(), kept.pixelPtr, static_cast<std::size_t>(*bytes));
  }
  kept.pixelPtr = pixels.get();
  Tk_PhotoBlank(photo);
  const Outcome sized = tk_set_size(interp, photo, width, height);
  if (failed(sized)) {
    // Into the photo's own size: Tk needs no memory for it, so it cannot fail.
    static_cast<void>(Tk_PhotoPutBlock(nullptr, photo, &kept, 0, 0, kept.width, kept.height,
                                       TK_PHOTO_COMPOSITE_SET));
  }
  return sized;
}

// Tk_PhotoSetSize that cannot make Tk corrupt its own memory, and leaves the
// pixels as they were when it fails.
Outcome set_size_keeping_pixels(Tcl_Interp *interp, Tk_PhotoHandle photo, int width, int height) {
  int current_width = 0;
  int current_height = 0;
  Tk_PhotoGetSize(photo, &current_width, &current_height);
  // At the same size Tk copies nothing.
  const bool resized =
      (width > 0 && width != current_width) || (height > 0 && height != current_height);
  if (resized && outline_may_be_wrong(current_width, current_height)) {
    return set_size_over_blank(interp, photo, width, height);
  }
  return tk_set_size(interp, photo, width, height);
}

Outcome put_block(Tcl_Interp *interp, Tk_PhotoHandle photo, const Tk_PhotoImageBlock &block) {
  if (fault_fires("put")) {
    return StatusCode::tk_refused;
  }
  // Tk's prototype takes a non-const block but only reads it.
  auto *readable = const_cast<Tk_PhotoImageBlock *>(&block);
  const auto put = [&] {
    return Tk_PhotoPutBlock(interp, photo, readable, 0, 0, block.width, block.height,
                            TK_PHOTO_COMPOSITE_SET) == TCL_OK;
  };
  // Tk refuses a put for want of memory, before it writes a pixel.
  return put() || (release_workers() && (reset_result(interp), put())) ? StatusCode::ok
                                                                       : StatusCode::tk_refused;
}

}  // namespace

Outcome put_reshaped(Tk_PhotoHandle photo, const Tk_PhotoImageBlock &in, const OutputShape &shape,
                     unsigned char *pixels) {
  Tk_PhotoImageBlock out = in;
  out.pixelPtr = pixels;
  out.width = shape.width;
  out.height = shape.height;
  out.pitch = shape.pitch;
  const Outcome sized = photo_set_size(photo, shape.width, shape.height);
  return failed(sized) ? sized : photo_put(photo, out);
}

Tk_PhotoImageBlock photo_block(Tk_PhotoHandle photo) {
  Tk_PhotoImageBlock block{};
  Tk_PhotoGetImage(photo, &block);
  return block;
}

Outcome photo_set_size(Tk_PhotoHandle photo, int width, int height) {
  // Tk keeps the current side for a side of 0: the size it would then take
  // (49 × 1 at -scalex 1 -scaley 2147483597) must fit in 32 bits as well.
  int current_width = 0;
  int current_height = 0;
  Tk_PhotoGetSize(photo, &current_width, &current_height);
  if (!checked_bytes(4, width > 0 ? width : current_width, height > 0 ? height : current_height)) {
    return StatusCode::too_large;
  }
  return set_size_keeping_pixels(nullptr, photo, width, height);
}

Outcome photo_copy(Tcl_Interp *interp, Tk_PhotoHandle destination,
                   const Tk_PhotoImageBlock &source) {
  // Tk holds the source already: its size needs no 32-bit check.
  const Outcome sized = set_size_keeping_pixels(interp, destination, source.width, source.height);
  return failed(sized) ? sized : put_block(interp, destination, source);
}

Outcome photo_put(Tk_PhotoHandle photo, const Tk_PhotoImageBlock &block) {
  return put_block(nullptr, photo, block);
}

// What every operation needs for its photo round trip: a buffer owner, size
// arithmetic that cannot overflow, and the Tk calls with their status checked.
#pragma once

#include <tk.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>

#include "base/outcome.h"

// Frees a pixel buffer that came from Tcl_AttemptAlloc.
struct TclFree {
  void operator()(unsigned char *bytes) const;
};
using PixelBuffer = std::unique_ptr<unsigned char[], TclFree>;

// A buffer of `count` bytes (count >= 0), or null when memory runs out or
// the failure point `point` fires. Tcl_Alloc would abort the whole
// application instead of failing. Working memory of the library comes from
// here alone; the calling thread's only, as it may end idle workers to
// retry.
PixelBuffer attempt_pixels(int count, const char *point = "alloc");

// a × b × c as a byte count, or nothing when a factor is negative or the
// product does not fit in a signed 32-bit integer.
std::optional<int> checked_bytes(int a, int b, int c = 1);

// Working memory beside the pixels (a column table, a ring of rows): count
// values of T from the same allocator and behind the same failure point as
// the pixel buffers, or null when memory runs out or the byte count does
// not fit in 32 bits.
template <typename T>
struct WorkBuffer {
  static_assert(std::is_trivial_v<T> && alignof(T) <= alignof(double),
                "plain values, aligned as the allocator aligns");
  PixelBuffer bytes;
  T *get() const { return reinterpret_cast<T *>(bytes.get()); }
  T &operator[](std::ptrdiff_t i) const { return get()[i]; }
  explicit operator bool() const { return bytes != nullptr; }
};

template <typename T>
WorkBuffer<T> attempt_work(int count, const char *point = "alloc") {
  const auto bytes = checked_bytes(count, static_cast<int>(sizeof(T)));
  return WorkBuffer<T>{bytes ? attempt_pixels(*bytes, point) : nullptr};
}

// The output of an operation that gives the photo a new size: width × height
// pixels of the input's pixel size, rows of pitch bytes, bytes in all.
struct OutputShape {
  int width;
  int height;
  int pitch;
  int bytes;
};

// Nothing when the pitch or the byte count does not fit in 32 bits.
std::optional<OutputShape> output_shape(int pixel_size, int width, int height);

// The photo's own block: 4 bytes a pixel, offsets 0, 1, 2, 3, pitch 4 × width.
Tk_PhotoImageBlock photo_block(Tk_PhotoHandle photo);

// Tk_PhotoSetSize and Tk_PhotoPutBlock (at 0, 0 over the whole block, rule
// TK_PHOTO_COMPOSITE_SET) with no interpreter: tk_refused when Tk refused,
// too_large when the size the photo would take has more than INT_MAX bytes.
// A photo wider or taller than 32767 is blanked before it takes a new size
// (Tk would corrupt its memory otherwise): its pixels are kept aside, so
// that a refused size leaves them as they were, and no_memory or too_large
// when they cannot be. Before a new size, the memory Tk will take for it
// (7 bytes a pixel: its storage and one instance's dithering errors, which
// Tk takes without a way to fail) is taken and given back: no_memory, and
// the photo as it was, when it cannot be had.
Outcome photo_set_size(Tk_PhotoHandle photo, int width, int height);
Outcome photo_put(Tk_PhotoHandle photo, const Tk_PhotoImageBlock &block);

// Makes the destination the size of the source block and puts it there, as
// photo_set_size and photo_put do; Tk's message, when Tk refuses, goes to
// interp.
Outcome photo_copy(Tcl_Interp *interp, Tk_PhotoHandle destination,
                   const Tk_PhotoImageBlock &source);

// Sets the photo to the shape's size and puts `pixels` there, described as a
// copy of `in` with the new buffer, size and pitch; fails as either call.
Outcome put_reshaped(Tk_PhotoHandle photo, const Tk_PhotoImageBlock &in, const OutputShape &shape,
                     unsigned char *pixels);

// A block in Tk's own layout over `pixels`, width × height pixels packed.
inline Tk_PhotoImageBlock rgba_block(unsigned char *pixels, int width, int height) {
  Tk_PhotoImageBlock block{};
  block.pixelPtr = pixels;
  block.width = width;
  block.height = height;
  block.pitch = 4 * width;
  block.pixelSize = 4;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = 3;
  return block;
}

// True when the block is Tk's own layout, which allows whole-pixel copies.
inline bool is_rgba_block(const Tk_PhotoImageBlock &block) {
  return block.pixelSize == 4 && block.offset[0] == 0 && block.offset[1] == 1 &&
         block.offset[2] == 2 && block.offset[3] == 3;
}

// Palette reduction of a photo: the reduction's core reads the photo's
// storage and writes the new colours into a buffer of ours, which is then
// put over the photo. Tk's storage itself is never written: a put that Tk
// refuses leaves the photo as it was. Tk would copy a block lying in its
// storage before taking it, so the buffer costs no more memory at its peak.
#include "palette/color_reduce_core.h"
#include "palette/palette.h"
#include "parallel/parallel.h"
#include "photo/photo.h"

namespace {
// The platform's ERROR_NOT_ENOUGH_MEMORY, as every graphics layer sets it.
constexpr int platform_out_of_memory = 8;
}  // namespace

Outcome img_color_reduce(Tk_PhotoHandle photo, int bpp) {
  const Tk_PhotoImageBlock in = photo_block(photo);
  const auto bytes = checked_bytes(in.pitch, in.height);
  if (!bytes) {
    return StatusCode::no_memory;
  }
  PixelBuffer copy = attempt_pixels(*bytes);
  if (!copy) {
    return StatusCode::no_memory;
  }
  Tk_PhotoImageBlock block = in;
  block.pixelPtr = copy.get();
  const ReducePixels pixels{in.pixelPtr,  block.pixelPtr, block.width,
                            block.height, block.pitch,    block.pixelSize};
  Outcome reduced = color_reduce_pixels(pixels, bpp, [] {});
  // The pool's idle workers hold memory that one thread would not: a
  // reduction refused for want of memory is tried once more without them
  // (a failed reduction has written nothing). Other failures stand.
  const bool out_of_memory =
      reduced.code == StatusCode::no_memory || reduced.platform_code == platform_out_of_memory;
  if (out_of_memory && release_workers()) {
    reduced = color_reduce_pixels(pixels, bpp, [] {});
  }
  if (failed(reduced)) {
    return reduced;
  }
  // Once the platform's objects are gone; alpha is the photo's own.
  return photo_put(photo, block);
}

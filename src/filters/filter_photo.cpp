// The photo round trip that every filter makes: read the block, take the
// buffers, filter, put the block back. The size never changes.
#include "filters/neighbourhood.h"
#include "photo/photo.h"

Outcome filter_photo(Tk_PhotoHandle photo, const Neighbourhood &filter) {
  const Tk_PhotoImageBlock in = photo_block(photo);
  // Tk's blocks are contiguous: pitch × height is width × height × pixelSize.
  const auto out_bytes = checked_bytes(in.pitch, in.height);
  const auto scratch_bytes = neighbourhood_scratch_bytes(in.width);
  if (!out_bytes || !scratch_bytes) {
    return Outcome::too_large;
  }
  PixelBuffer buffer = attempt_pixels(*out_bytes);
  if (!buffer) {
    return Outcome::no_memory;
  }
  PixelBuffer scratch = attempt_pixels(*scratch_bytes);
  if (!scratch) {
    return Outcome::no_memory;
  }

  filter_block(in, buffer.get(), filter, SumPath::fastest, scratch.get());

  Tk_PhotoImageBlock out = in;
  out.pixelPtr = buffer.get();
  return photo_put(photo, out);
}

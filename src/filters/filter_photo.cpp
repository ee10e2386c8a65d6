// The photo round trip that every filter makes: read the block, take the
// buffers, filter, put the block back. The size never changes.
#include <algorithm>
#include <climits>

#include "filters/neighbourhood.h"
#include "photo/photo.h"

Outcome filter_photo(Tk_PhotoHandle photo, const Neighbourhood &filter) {
  const Tk_PhotoImageBlock in = photo_block(photo);
  const WalkPlan plan = plan_walk(filter, SumPath::fastest);
  // Tk's blocks are contiguous: pitch × height is width × height × pixelSize.
  const auto out_bytes = checked_bytes(in.pitch, in.height);
  const auto band_bytes = band_scratch_bytes(plan, in.width);
  if (!out_bytes || !band_bytes) {
    return StatusCode::too_large;
  }
  // Every band has working memory of its own, taken here on the calling
  // thread: the workers never allocate, so nothing fails half done. Fewer
  // bands run at once where all their memory would not fit in 32 bits, so
  // that the thread count never decides whether a filter runs.
  const int spaces =
      std::min(filter_work_spaces(in.height), std::max(1, INT_MAX / std::max(1, *band_bytes)));
  const auto scratch_bytes = checked_bytes(*band_bytes, spaces);
  if (!scratch_bytes) {
    return StatusCode::too_large;
  }
  PixelBuffer buffer = attempt_pixels(*out_bytes);
  if (!buffer) {
    return StatusCode::no_memory;
  }
  PixelBuffer scratch = attempt_pixels(*scratch_bytes);
  if (!scratch) {
    return StatusCode::no_memory;
  }

  filter_block(in, buffer.get(), filter, plan, scratch.get(), spaces);

  Tk_PhotoImageBlock out = in;
  out.pixelPtr = buffer.get();
  return photo_put(photo, out);
}

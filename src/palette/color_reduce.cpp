// Palette reduction of a photo: its own storage handed to the reduction's
// core, which writes the new colours in place, and then put back.
#include "palette/color_reduce_core.h"
#include "palette/palette.h"
#include "photo/photo.h"

ReduceOutcome img_color_reduce(Tk_PhotoHandle photo, int bpp) {
  Tk_PhotoImageBlock block = photo_block(photo);
  const ReducePixels pixels{block.pixelPtr, block.width, block.height, block.pitch,
                            block.pixelSize};
  // The put makes Tk take in the new colours and redraw; alpha was not touched.
  return color_reduce_pixels(pixels, bpp, [&] { static_cast<void>(photo_put(photo, block)); });
}

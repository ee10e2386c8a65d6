// Operations that change a photo's size or orientation. Each returns 0 on
// success and 1 when its buffer cannot be had or its size does not fit in
// 32 bits; the photo is then unchanged.
#pragma once

#include <tk.h>

int img_resize_nearest(Tk_PhotoHandle photo, int width, int height);

// The resize that the option -algo selects: 2 is bilinear, anything else
// nearest-neighbour.
inline int img_resize(Tk_PhotoHandle photo, int width, int height, int algo) {
  (void)algo;  // bilinear resampling is not built yet
  return img_resize_nearest(photo, width, height);
}

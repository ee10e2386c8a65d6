// Operations that change pixel values without moving pixels.
#pragma once

#include <tk.h>

// Turns the photo gray in place: the mean of red, green and blue laid over
// white by alpha. Afterwards the photo is opaque with red = green = blue.
void img_gray(Tk_PhotoHandle photo);

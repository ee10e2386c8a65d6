// How every operation reports how it went. Only the command procedures turn
// an outcome into TCL_OK or TCL_ERROR; the reduction's platform steps have
// values of their own so that each failure can be told apart in tests.
#pragma once

enum class [[nodiscard]] Outcome{
    ok,
    // A side, pitch or byte count that does not fit in a signed 32-bit integer.
    too_large,
    // A pixel buffer or working memory that could not be had.
    no_memory,
    // Tk refused to set the size or to take the pixels.
    tk_refused,
    // Palette reduction: the block is not 3 or 4 bytes a pixel, or the
    // platform had no screen context, memory context, 24-bit bitmap, bitmap
    // of the requested depth, header block or palette for the colour table,
    // or the copy between the bitmaps failed.
    bad_pixel_size,
    no_screen,
    no_memory_context,
    no_true_colour_bitmap,
    no_palette_bitmap,
    no_header_block,
    no_colour_table,
    copy_failed,
};

inline bool failed(Outcome outcome) {
  return outcome != Outcome::ok;
}

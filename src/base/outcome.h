// How every call of the library went, from the deepest operation up to the
// command's edge (run_command), which alone turns it into Tcl's result.
// Nothing here needs Tcl, so the reduction's core can report with it too.
#pragma once

enum class StatusCode {
  ok,
  // Too few words, a name that finds no photo, an option that matches no
  // name or has no value: the command's usage message.
  wrong_words,
  // Tcl_GetInt, Tcl_GetBoolean or Tcl_GetDouble refused a value and left
  // its message.
  value_rejected,
  // ::VEK::imgcopyalpha with photos of different sizes.
  sizes_differ,
  // A side, pitch or byte count that does not fit in a signed 32-bit integer.
  too_large,
  // A pixel buffer or working memory that could not be had.
  no_memory,
  // Tk refused to set the size or to take the pixels.
  tk_refused,
  // Palette reduction: the block is not 3 or 4 bytes a pixel.
  bad_pixel_size,
  // Palette reduction: the platform had no screen context, memory context,
  // 24-bit bitmap, bitmap of the requested depth, header block or palette
  // for the colour table, or the copy between the bitmaps failed. Each has
  // a value of its own, so that tests can tell the failures apart.
  no_screen,
  no_memory_context,
  no_true_colour_bitmap,
  no_palette_bitmap,
  no_header_block,
  no_colour_table,
  copy_failed,
};

// A code and, when a platform step failed, the platform's last-error code
// read right after it (0 otherwise).
struct [[nodiscard]] Outcome {
  StatusCode code = StatusCode::ok;
  int platform_code = 0;
  // From a bare code, so that `return StatusCode::no_memory;` reads plainly.
  constexpr Outcome(StatusCode status_code = StatusCode::ok, int platform = 0)
      : code(status_code), platform_code(platform) {}
};

constexpr bool failed(const Outcome &status) {
  return status.code != StatusCode::ok;
}

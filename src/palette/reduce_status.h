// How a palette reduction went. Each of the platform's steps that can fail
// has a value of its own, so that tests can tell the failures apart.
#pragma once

enum class [[nodiscard]] ReduceStatus{
    ok,
    // The block is not 3 or 4 bytes a pixel.
    bad_pixel_size,
    // The platform had no screen context, memory context, 24-bit bitmap,
    // bitmap of the requested depth, header block or palette for the colour
    // table, or the copy between the bitmaps failed.
    no_screen,
    no_memory_context,
    no_true_colour_bitmap,
    no_palette_bitmap,
    no_header_block,
    no_colour_table,
    copy_failed,
    // The photo's pixels could not be copied out (no memory), or Tk refused
    // the reduced pixels: the photo stays as it was.
    no_memory,
    put_refused,
};

// A status and, when a platform step failed, the platform's last-error code
// read right after it (0 otherwise). The command prints the code with the
// diagnostics that have one.
struct [[nodiscard]] ReduceOutcome {
  ReduceStatus status;
  int error_code;
};

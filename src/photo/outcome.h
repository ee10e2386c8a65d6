// How every operation reports how it went. Only the command procedures turn
// an outcome into TCL_OK or TCL_ERROR; palette reduction has statuses of its
// own (palette/reduce_status.h).
#pragma once

enum class [[nodiscard]] Outcome{
    ok,
    // A side, pitch or byte count that does not fit in a signed 32-bit integer.
    too_large,
    // A pixel buffer or working memory that could not be had.
    no_memory,
    // Tk refused to set the size or to take the pixels.
    tk_refused,
};

inline bool failed(Outcome outcome) {
  return outcome != Outcome::ok;
}

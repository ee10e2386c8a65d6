// What the graphics layer has handed out and not yet taken back, for tests:
// a reduction must leave every count at 0.
#pragma once

struct GdiLive {
  int contexts = 0;
  int bitmaps = 0;
  int palettes = 0;
  int blocks = 0;
};

GdiLive gdi_live();

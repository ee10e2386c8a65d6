// Test build for Windows: the platform's graphics calls that can fail, behind
// the same failure points as our layer's, and counts of what they handed out
// and have not yet taken back (::vektest::gdi_live). The shipped library
// calls the platform directly.
#include <set>

#include "base/fault_point.h"
#include "gdi/gdi.h"
#include "gdi/gdi_live.h"

namespace {

GdiLive live;
// The bitmaps and palettes made here and not yet deleted. Stock objects
// belong to the platform and are not counted.
std::set<HGDIOBJ> bitmaps;
std::set<HGDIOBJ> palettes;

// A failure armed by a test sets the error code it chose.
bool fails(const char *point) {
  int code = 0;
  if (!fault_fires(point, &code)) {
    return false;
  }
  SetLastError(static_cast<DWORD>(code));
  return true;
}

template <typename Handle>
Handle counted(Handle handle, int &count) {
  if (handle != nullptr) {
    ++count;
  }
  return handle;
}

}  // namespace

namespace gdi {

HDC GetDC(HWND window) {
  return fails("GetDC") ? nullptr : counted(::GetDC(window), live.contexts);
}

int ReleaseDC(HWND window, HDC context) {
  const int released = ::ReleaseDC(window, context);
  live.contexts -= released != 0 ? 1 : 0;
  return released;
}

HDC CreateCompatibleDC(HDC context) {
  return fails("CreateCompatibleDC") ? nullptr
                                     : counted(::CreateCompatibleDC(context), live.contexts);
}

BOOL DeleteDC(HDC context) {
  const BOOL deleted = ::DeleteDC(context);
  live.contexts -= deleted ? 1 : 0;
  return deleted;
}

HBITMAP CreateDIBSection(HDC context, const BITMAPINFO *info, UINT usage, void **bits,
                         HANDLE section, DWORD offset) {
  if (fails("CreateDIBSection")) {
    return nullptr;
  }
  HBITMAP bitmap = ::CreateDIBSection(context, info, usage, bits, section, offset);
  if (bitmap != nullptr) {
    bitmaps.insert(bitmap);
  }
  return counted(bitmap, live.bitmaps);
}

// As in our layer, only selecting a bitmap made here can fail, never putting
// back what a context held before.
HGDIOBJ SelectObject(HDC context, HGDIOBJ object) {
  if (bitmaps.count(object) != 0 && fails("SelectObject")) {
    return nullptr;
  }
  return ::SelectObject(context, object);
}

BOOL DeleteObject(HGDIOBJ object) {
  const BOOL deleted = ::DeleteObject(object);
  if (deleted) {
    live.bitmaps -= static_cast<int>(bitmaps.erase(object));
    live.palettes -= static_cast<int>(palettes.erase(object));
  }
  return deleted;
}

HPALETTE CreateHalftonePalette(HDC context) {
  HPALETTE palette = ::CreateHalftonePalette(context);
  if (palette != nullptr) {
    palettes.insert(palette);
  }
  return counted(palette, live.palettes);
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int source_x,
            int source_y, DWORD rop) {
  return fails("BitBlt")
             ? FALSE
             : ::BitBlt(destination, x, y, width, height, source, source_x, source_y, rop);
}

void *HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  return fails("HeapAlloc") ? nullptr : counted(::HeapAlloc(heap, flags, bytes), live.blocks);
}

BOOL HeapFree(HANDLE heap, DWORD flags, void *block) {
  const BOOL freed = ::HeapFree(heap, flags, block);
  live.blocks -= freed ? 1 : 0;
  return freed;
}

}  // namespace gdi

GdiLive gdi_live() {
  return live;
}

// The graphics device interface calls that palette reduction makes. On
// Windows they are the platform's own; elsewhere this layer provides them,
// with the same names, so that one reduction core compiles for both. The
// core calls them as gdi::GetDC and so on (see the end of this file).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using BOOL = int;
using SIZE_T = std::size_t;
// Red in bits 0-7, green in bits 8-15, blue in bits 16-23.
using COLORREF = DWORD;
using HANDLE = void *;
using HGDIOBJ = void *;

struct GdiWindow;
struct GdiContext;
struct GdiBitmap;
struct GdiPalette;
using HWND = GdiWindow *;
using HDC = GdiContext *;
using HBITMAP = GdiBitmap *;
using HPALETTE = GdiPalette *;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // Negative: rows run from the top down.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the header is 40 bytes");

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// The colour table follows the header directly; it may hold more entries
// than the one declared here.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 1;
constexpr int DEFAULT_PALETTE = 1;
constexpr DWORD HEAP_ZERO_MEMORY = 1;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Last-error codes this layer sets.
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC context);
HDC CreateCompatibleDC(HDC context);
BOOL DeleteDC(HDC context);
HBITMAP CreateDIBSection(HDC context, const BITMAPINFO *info, UINT usage, void **bits,
                         HANDLE section, DWORD offset);
HGDIOBJ SelectObject(HDC context, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int which);
HPALETTE CreateHalftonePalette(HDC context);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY *entries);
UINT SetDIBColorTable(HDC context, UINT start, UINT count, const RGBQUAD *colours);
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int source_x,
            int source_y, DWORD rop);
BOOL GdiFlush();
DWORD GetLastError();
void SetLastError(DWORD code);
HANDLE GetProcessHeap();
void *HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, void *block);

// Our layer's own call, where it stands in for the platform: pixels of the
// caller's, red, green and blue in bytes 0, 1 and 2 of each pixel of
// pixel_size bytes (3 or 4) at source + y × pitch + x × pixel_size.
struct LayerPixels {
  const unsigned char *source;
  unsigned char *target;
  int width;
  int height;
  std::ptrdiff_t pitch;
  int pixel_size;
};

// BitBlt(destination, 0, 0, W, H, source, 0, 0, SRCCOPY) from a 24-bit
// source bitmap that holds these pixels, then GetPixel on every pixel of
// the destination, in one pass: each pixel's colour goes straight into
// the same pixel at `target` (which may be `source`), a fourth byte copied
// from `source`. The bitmaps' own memory is neither read nor written.
// Fails where BitBlt fails, with the same failure points, before any pixel
// is written; and with ERROR_INVALID_PARAMETER unless both bitmaps and the
// pixels are W × H and the source is 24 bits.
BOOL BitBltReadBack(HDC destination, HDC source, const LayerPixels &pixels);

#include "gdi/gdi_pixel.h"

#endif

// The calls as the reduction's core makes them. The test build for Windows
// puts the same failure points as our layer's in front of the platform's
// calls, and counts what they hand out (testing/gdi_windows_faults.cpp);
// every other build calls the platform or our layer directly.
namespace gdi {
using ::GdiFlush;
using ::GetLastError;
using ::GetPaletteEntries;
using ::GetPixel;
using ::GetProcessHeap;
using ::GetStockObject;
using ::SetDIBColorTable;
#if defined(_WIN32) && defined(VEK_FAULT_INJECTION)
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC context);
HDC CreateCompatibleDC(HDC context);
BOOL DeleteDC(HDC context);
HBITMAP CreateDIBSection(HDC context, const BITMAPINFO *info, UINT usage, void **bits,
                         HANDLE section, DWORD offset);
HGDIOBJ SelectObject(HDC context, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HPALETTE CreateHalftonePalette(HDC context);
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int source_x,
            int source_y, DWORD rop);
void *HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, void *block);
#else
using ::BitBlt;
#ifndef _WIN32
using ::BitBltReadBack;
#endif
using ::CreateCompatibleDC;
using ::CreateDIBSection;
using ::CreateHalftonePalette;
using ::DeleteDC;
using ::DeleteObject;
using ::GetDC;
using ::HeapAlloc;
using ::HeapFree;
using ::ReleaseDC;
using ::SelectObject;
#endif
}  // namespace gdi

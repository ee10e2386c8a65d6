// The reduction's platform calls: a 24-bit bitmap filled from the pixels, a
// copy of it into a bitmap of bpp bits with its colour table, and the colour
// of every pixel read back. Owners give every object back on every path, a
// bitmap only once no context holds it. The fill and the read-back run in
// row bands on the worker threads, which touch pixel memory alone. Where
// our layer stands in for the platform, its one call for the copy and the
// read-back does the three in one pass (ReducePasses::fused).
#include "palette/color_reduce_core.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "gdi/gdi.h"
#include "palette/palette_kernels.h"
#include "palette/read_back_row.h"
#ifndef _WIN32
#include "parallel/parallel.h"
#endif

namespace {

template <typename Handle, void (*release)(Handle)>
struct Owner {
  Handle handle;
  explicit Owner(Handle object) : handle(object) {}
  Owner(const Owner &) = delete;
  Owner &operator=(const Owner &) = delete;
  ~Owner() { reset(); }
  void reset() {
    if (handle != nullptr) {
      release(handle);
      handle = nullptr;
    }
  }
};

void release_screen(HDC context) {
  gdi::ReleaseDC(nullptr, context);
}
void delete_context(HDC context) {
  gdi::DeleteDC(context);
}
void delete_bitmap(HBITMAP bitmap) {
  gdi::DeleteObject(bitmap);
}
void delete_palette(HPALETTE palette) {
  gdi::DeleteObject(palette);
}
void free_block(void *block) {
  gdi::HeapFree(gdi::GetProcessHeap(), 0, block);
}

using ScreenContext = Owner<HDC, release_screen>;
using MemoryContext = Owner<HDC, delete_context>;
using Bitmap = Owner<HBITMAP, delete_bitmap>;
using Palette = Owner<HPALETTE, delete_palette>;
using HeapBlock = Owner<void *, free_block>;

// Puts back what the context held before, so that the bitmap can go.
struct Selection {
  HDC context;
  HGDIOBJ previous;
  Selection(HDC dc, HGDIOBJ object) : context(dc), previous(gdi::SelectObject(dc, object)) {}
  Selection(const Selection &) = delete;
  Selection &operator=(const Selection &) = delete;
  ~Selection() {
    if (previous != nullptr) {
      gdi::SelectObject(context, previous);
    }
  }
};

struct PaletteHeader {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};
static_assert(sizeof(PaletteHeader) == 1064, "header and 256 table entries");

Outcome platform_failed(StatusCode code) {
  return Outcome{code, static_cast<int>(gdi::GetLastError())};
}

BITMAPINFOHEADER top_down_header(int width, int height, int bpp) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = -height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bpp & 0xffff);
  header.biCompression = BI_RGB;
  return header;
}

void copy_palette(HPALETTE palette, int count, RGBQUAD *colours) {
  PALETTEENTRY entries[256] = {};
  gdi::GetPaletteEntries(palette, 0, static_cast<UINT>(count), entries);
  for (int k = 0; k < count; ++k) {
    colours[k] =
        RGBQUAD{entries[k].peBlue, entries[k].peGreen, entries[k].peRed, entries[k].peFlags};
  }
}

// False when the platform gave no palette to take the table from: the
// table would stay black.
bool fill_colour_table(int bpp, HDC screen, RGBQUAD *colours) {
  if (bpp == 1) {
    colours[0] = RGBQUAD{0, 0, 0, 0};
    colours[1] = RGBQUAD{255, 255, 255, 0};
  } else if (bpp == 4) {
    // The stock palette belongs to the platform and is never deleted.
    const auto stock = static_cast<HPALETTE>(gdi::GetStockObject(DEFAULT_PALETTE));
    if (stock == nullptr) {
      return false;
    }
    copy_palette(stock, 16, colours);
  } else if (bpp == 8) {
    Palette halftone(gdi::CreateHalftonePalette(screen));
    if (halftone.handle == nullptr) {
      return false;
    }
    copy_palette(halftone.handle, 256, colours);
  }
  return true;
}

// 2 to the power bpp, but never more entries than the table has room for.
UINT table_entries(int bpp) {
  return bpp < 0 ? 0u : bpp >= 8 ? 256u : 1u << bpp;
}

// Red, green and blue of each pixel as blue, green, red.
void fill_row(const PaletteKernels &kernels, const unsigned char *src, int width, int size,
              unsigned char *bgr) {
  int x = 0;
  if (size == 4 && kernels.fill_rgba != nullptr) {
    x = kernels.fill_rgba(src, width, bgr);
    src += 4 * static_cast<std::ptrdiff_t>(x);
    bgr += 3 * static_cast<std::ptrdiff_t>(x);
  }
  for (; x < width; ++x, src += size, bgr += 3) {
    bgr[0] = src[2];
    bgr[1] = src[1];
    bgr[2] = src[0];
  }
}

// Rows [0, height) in bands on the worker threads. A band touches pixel
// memory alone: the layer's objects are made and found on this thread,
// whose registry holds them. On Windows the platform's GetPixel may not be
// called on one context from several threads: every row on this thread.
template <typename Body>
void for_row_bands(int height, std::int64_t cost_per_row, const Body &body) {
#ifdef _WIN32
  static_cast<void>(cost_per_row);
  body(0, height);
#else
  parallel_for(height, cost_per_row, body);
#endif
}

}  // namespace

void read_back_row_plain(HDC context, int y, int width, int size, const unsigned char *source,
                         unsigned char *pixel) {
  read_back_pieces(context, y, width, size, source, pixel);
}

Outcome color_reduce_pixels(const ReducePixels &pixels, int bpp,
                            const std::function<void()> &written, ReducePasses passes) {
#ifdef _WIN32
  // The platform's calls, as they are.
  const bool fused = false;
  static_cast<void>(passes);
#else
  const bool fused = passes == ReducePasses::fused;
#endif
  if (pixels.pixel_size != 3 && pixels.pixel_size != 4) {
    return StatusCode::bad_pixel_size;
  }
  const int width = pixels.width;
  const int height = pixels.height;
  const int size = pixels.pixel_size;
  const PaletteKernels &kernels = palette_kernels();

  ScreenContext screen(gdi::GetDC(nullptr));
  if (screen.handle == nullptr) {
    return platform_failed(StatusCode::no_screen);
  }
  MemoryContext true_colour_dc(gdi::CreateCompatibleDC(screen.handle));
  if (true_colour_dc.handle == nullptr) {
    return platform_failed(StatusCode::no_memory_context);
  }
  MemoryContext palette_dc(gdi::CreateCompatibleDC(screen.handle));
  if (palette_dc.handle == nullptr) {
    return platform_failed(StatusCode::no_memory_context);
  }

  BITMAPINFO true_colour_info{};
  true_colour_info.bmiHeader = top_down_header(width, height, 24);
  void *true_colour_bits = nullptr;
  Bitmap true_colour(gdi::CreateDIBSection(true_colour_dc.handle, &true_colour_info, DIB_RGB_COLORS,
                                           &true_colour_bits, nullptr, 0));
  if (true_colour.handle == nullptr || true_colour_bits == nullptr) {
    return platform_failed(StatusCode::no_true_colour_bitmap);
  }

  // The fused copy takes the pixels themselves for the bitmap's.
  if (!fused) {
    gdi::GdiFlush();
    // Rows of 3 × width bytes rounded up to a multiple of 4, blue first.
    const std::ptrdiff_t stride = (3 * static_cast<std::ptrdiff_t>(width) + 3) / 4 * 4;
    for_row_bands(height, width, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        fill_row(kernels, pixels.source + static_cast<std::ptrdiff_t>(y) * pixels.pitch, width,
                 size, static_cast<unsigned char *>(true_colour_bits) + y * stride);
      }
    });
  }

  HeapBlock block(gdi::HeapAlloc(gdi::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PaletteHeader)));
  if (block.handle == nullptr) {
    return platform_failed(StatusCode::no_header_block);
  }
  auto *palette_header = new (block.handle) PaletteHeader{};
  palette_header->header = top_down_header(width, height, bpp);
  if (!fill_colour_table(bpp, screen.handle, palette_header->colours)) {
    return platform_failed(StatusCode::no_colour_table);
  }

  void *palette_bits = nullptr;
  Bitmap palette_bitmap(gdi::CreateDIBSection(palette_dc.handle,
                                              reinterpret_cast<const BITMAPINFO *>(palette_header),
                                              DIB_RGB_COLORS, &palette_bits, nullptr, 0));
  if (palette_bitmap.handle == nullptr) {
    return platform_failed(StatusCode::no_palette_bitmap);
  }

  const Selection palette_selection(palette_dc.handle, palette_bitmap.handle);
  const Selection true_colour_selection(true_colour_dc.handle, true_colour.handle);
  if (palette_selection.previous == nullptr || true_colour_selection.previous == nullptr) {
    return platform_failed(StatusCode::copy_failed);
  }
  gdi::SetDIBColorTable(palette_dc.handle, 0, table_entries(bpp), palette_header->colours);
#ifndef _WIN32
  if (fused) {
    // The copy and the read-back in one pass, straight into the target.
    const LayerPixels layer{pixels.source, pixels.target, width, height, pixels.pitch, size};
    if (!gdi::BitBltReadBack(palette_dc.handle, true_colour_dc.handle, layer)) {
      return platform_failed(StatusCode::copy_failed);
    }
    written();
    block.reset();
    return Outcome{};
  }
#endif
  // A copy that did not happen must not be read back as black.
  if (!gdi::BitBlt(palette_dc.handle, 0, 0, palette_header->header.biWidth,
                   -palette_header->header.biHeight, true_colour_dc.handle, 0, 0, SRCCOPY)) {
    return platform_failed(StatusCode::copy_failed);
  }
  gdi::GdiFlush();

  // A call per pixel: in bands it costs a share of the cores.
  for_row_bands(height, 3 * std::int64_t{width}, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * pixels.pitch;
      kernels.read_back(palette_dc.handle, y, width, size, pixels.source + row,
                        pixels.target + row);
    }
  });
  written();
  block.reset();
  return Outcome{};
}

// The graphics device interface calls of gdi.h where the platform has none:
// memory contexts, device-independent bitmaps of 1, 4, 8 and 24 bits, the
// two palettes, the bit-block copy with nearest-colour matching, pixel reads
// and heap blocks. Every object handed out is registered until it is given
// back, so that a stale or foreign handle is refused and tests can see leaks.
#ifndef _WIN32

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <unordered_map>
#include <vector>

#include "base/fault_point.h"
#include "gdi/gdi_live.h"
#include "gdi/gdi_objects.h"
#include "palette/colour_match.h"
#include "palette/palette_tables.h"
#include "parallel/parallel.h"

struct GdiPalette {
  std::vector<PALETTEENTRY> entries;
};

namespace {

enum class Owned { screen, memory, bitmap, palette, block };

// Per thread: a reduction takes and gives back all its objects in one call.
std::unordered_map<const void *, Owned> &registry() {
  thread_local std::unordered_map<const void *, Owned> objects;
  return objects;
}

bool is_owned(const void *object, Owned kind) {
  const auto found = registry().find(object);
  return found != registry().end() && found->second == kind;
}

thread_local DWORD last_error = 0;

// A failing call sets the code; a fault armed by a test chooses its own.
bool fails(const char *point) {
  int code = 0;
  if (fault_fires(point, &code)) {
    last_error = static_cast<DWORD>(code);
    return true;
  }
  return false;
}

template <typename T>
T refuse(DWORD code, T result) {
  last_error = code;
  return result;
}

// The layer's containers throw std::bad_alloc when memory runs out, where
// a platform call fails with ERROR_NOT_ENOUGH_MEMORY: every call that needs
// memory runs through here, the one place that turns the one into the other,
// so that no exception leaves the layer.
template <typename T, typename Body>
T refused_without_memory(T refused, const Body &body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return refuse(ERROR_NOT_ENOUGH_MEMORY, refused);
  }
}

// A test makes the layer's memory run out here, at the next call that
// needs some.
bool memory_runs_out() {
  return fault_fires("gdi_memory");
}

// False when the registry cannot take the new object.
bool enrol(const void *object, Owned kind) {
  if (memory_runs_out()) {
    return false;
  }
  return refused_without_memory(false, [&] {
    registry().emplace(object, kind);
    return true;
  });
}

COLORREF colour_ref(const RGBQUAD &c) {
  return COLORREF{c.rgbRed} | COLORREF{c.rgbGreen} << 8 | COLORREF{c.rgbBlue} << 16;
}

void set_colour(GdiBitmap &bitmap, int index, const RGBQUAD &c) {
  bitmap.colours[index] = c;
  bitmap.colour_refs[index] = colour_ref(c);
}

template <std::size_t N>
std::vector<PALETTEENTRY> entries_of(const std::array<PaletteColour, N> &table) {
  std::vector<PALETTEENTRY> entries;
  entries.reserve(N);
  for (const PaletteColour &c : table) {
    entries.push_back({c.r, c.g, c.b, 0});
  }
  return entries;
}

GdiPalette &stock_palette() {
  static GdiPalette palette{entries_of(default_palette)};
  return palette;
}

// What a fresh memory context draws into: one black-and-white pixel.
GdiBitmap &stock_bitmap() {
  static unsigned char pixel[4] = {};
  static GdiBitmap bitmap = [] {
    GdiBitmap b;
    b.width = 1;
    b.height = 1;
    b.bits_per_pixel = 1;
    b.top_row = pixel;
    b.row_step = 4;
    b.colour_count = 2;
    set_colour(b, 1, RGBQUAD{255, 255, 255, 0});
    b.stock = true;
    return b;
  }();
  return bitmap;
}

void hold(GdiContext &context, GdiBitmap &bitmap) {
  context.surface = &bitmap;
  context.width = bitmap.width;
  context.height = bitmap.height;
  context.bits_per_pixel = bitmap.bits_per_pixel;
  context.top_row = bitmap.top_row;
  context.row_step = bitmap.row_step;
  context.colour_refs = bitmap.colour_refs;
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr std::size_t kHuge = std::size_t{2} << 20;
#endif

// Bitmap memory, zeroed, for `bytes` bytes; `bytes` becomes the size of
// the memory handed out. Large bitmaps get pages of their own, in huge
// pages where the system has them: a photo's bitmap faults in far fewer
// pieces. Nothing is kept once a bitmap goes, so that a reduction leaves
// the application's memory as it found it.
unsigned char *bitmap_memory(std::size_t &bytes, bool &mapped) {
  mapped = false;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes >= kHuge) {
    void *pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
      return nullptr;
    }
    madvise(pages, bytes, MADV_HUGEPAGE);
    mapped = true;
    return static_cast<unsigned char *>(pages);
  }
#endif
  return static_cast<unsigned char *>(std::calloc(bytes > 0 ? bytes : 1, 1));
}

void release_bitmap_memory(GdiBitmap &bitmap) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bitmap.mapped) {
    munmap(bitmap.memory, bitmap.memory_bytes);
    return;
  }
#endif
  std::free(bitmap.memory);
}

bool is_bitmap(const void *object) {
  return object == &stock_bitmap() || is_owned(object, Owned::bitmap);
}

// The stock palette is made at its first use, which may need memory.
bool is_palette(const void *object) {
  return is_owned(object, Owned::palette) || object == &stock_palette();
}

bool is_context(const void *object) {
  return is_owned(object, Owned::screen) || is_owned(object, Owned::memory);
}

std::ptrdiff_t row_bytes(int width, int bits_per_pixel) {
  return (static_cast<std::ptrdiff_t>(width) * bits_per_pixel + 31) / 32 * 4;
}

// Writes n indices into a row of 1 or 4 bits a pixel from column x on.
void pack_row(unsigned char *row, int bits_per_pixel, int x, const unsigned char *indices, int n) {
  const int per_byte = 8 / bits_per_pixel;
  const int mask = (1 << bits_per_pixel) - 1;
  auto put_one = [&](int column, int index) {
    const int shift = (per_byte - 1 - column % per_byte) * bits_per_pixel;
    unsigned char &byte = row[column / per_byte];
    byte = static_cast<unsigned char>((byte & ~(mask << shift)) | (index & mask) << shift);
  };
  int i = 0;
  for (; i < n && (x + i) % per_byte != 0; ++i) {
    put_one(x + i, indices[i]);
  }
  // Whole bytes, leftmost pixel in the high bits.
  unsigned char *byte = row + (x + i) / per_byte;
  if (bits_per_pixel == 4) {
    for (; i + 2 <= n; i += 2) {
      *byte++ = static_cast<unsigned char>((indices[i] & 15) << 4 | (indices[i + 1] & 15));
    }
  } else {
    for (; i + 8 <= n; i += 8) {
      int bits = 0;
      for (int k = 0; k < 8; ++k) {
        bits = bits << 1 | (indices[i + k] & 1);
      }
      *byte++ = static_cast<unsigned char>(bits);
    }
  }
  for (; i < n; ++i) {
    put_one(x + i, indices[i]);
  }
}

// n pixels of a row from column x on, as blue, green, red triplets.
void expand_row(const GdiBitmap &bitmap, const unsigned char *row, int x, int n,
                unsigned char *bgr) {
  for (int i = 0; i < n; ++i) {
    int index = 0;
    const int column = x + i;
    switch (bitmap.bits_per_pixel) {
      case 1:
        index = (row[column >> 3] >> (7 - (column & 7))) & 1;
        break;
      case 4:
        index = (row[column >> 1] >> ((column & 1) != 0 ? 0 : 4)) & 15;
        break;
      default:
        index = row[column];
        break;
    }
    const RGBQUAD &c = bitmap.colours[index];
    bgr[3 * i] = c.rgbBlue;
    bgr[3 * i + 1] = c.rgbGreen;
    bgr[3 * i + 2] = c.rgbRed;
  }
}

}  // namespace

HDC GetDC(HWND window) {
  if (fails("GetDC")) {
    return nullptr;
  }
  // There are no windows here: only the screen itself has a context.
  if (window != nullptr) {
    return refuse<HDC>(ERROR_INVALID_HANDLE, nullptr);
  }
  auto *context = new (std::nothrow) GdiContext;
  if (context == nullptr || !enrol(context, Owned::screen)) {
    delete context;
    return refuse<HDC>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  return context;
}

int ReleaseDC(HWND, HDC context) {
  if (!is_owned(context, Owned::screen)) {
    return refuse(ERROR_INVALID_HANDLE, 0);
  }
  registry().erase(context);
  delete context;
  return 1;
}

HDC CreateCompatibleDC(HDC context) {
  if (fails("CreateCompatibleDC")) {
    return nullptr;
  }
  if (context != nullptr && !is_context(context)) {
    return refuse<HDC>(ERROR_INVALID_HANDLE, nullptr);
  }
  auto *memory = new (std::nothrow) GdiContext;
  if (memory == nullptr || !enrol(memory, Owned::memory)) {
    delete memory;
    return refuse<HDC>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  hold(*memory, stock_bitmap());
  return memory;
}

BOOL DeleteDC(HDC context) {
  if (!is_owned(context, Owned::memory)) {
    return refuse(ERROR_INVALID_HANDLE, 0);
  }
  // The bitmap it held is free again and may now be deleted.
  if (!context->surface->stock) {
    context->surface->selected_into = nullptr;
  }
  registry().erase(context);
  delete context;
  return 1;
}

HBITMAP CreateDIBSection(HDC context, const BITMAPINFO *info, UINT usage, void **bits,
                         HANDLE section, DWORD) {
  if (bits != nullptr) {
    *bits = nullptr;
  }
  if (fails("CreateDIBSection")) {
    return nullptr;
  }
  if (context != nullptr && !is_context(context)) {
    return refuse<HBITMAP>(ERROR_INVALID_HANDLE, nullptr);
  }
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) {
    return refuse<HBITMAP>(ERROR_INVALID_PARAMETER, nullptr);
  }
  BITMAPINFOHEADER header;
  std::memcpy(&header, info, sizeof header);
  const int depth = header.biBitCount;
  if (header.biSize < sizeof header || header.biPlanes != 1 || header.biCompression != BI_RGB ||
      (depth != 1 && depth != 4 && depth != 8 && depth != 24) || header.biWidth <= 0 ||
      header.biHeight == 0 || header.biHeight == INT32_MIN) {
    return refuse<HBITMAP>(ERROR_INVALID_PARAMETER, nullptr);
  }
  const int width = header.biWidth;
  const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const std::ptrdiff_t stride = row_bytes(width, depth);
  if (stride > PTRDIFF_MAX / height) {
    return refuse<HBITMAP>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  auto *bitmap = new (std::nothrow) GdiBitmap;
  if (bitmap == nullptr) {
    return refuse<HBITMAP>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  // Fresh bitmap memory reads as zeros, index 0 in every pixel.
  bitmap->memory_bytes = static_cast<std::size_t>(stride * height);
  unsigned char *memory = bitmap_memory(bitmap->memory_bytes, bitmap->mapped);
  if (memory == nullptr) {
    delete bitmap;
    return refuse<HBITMAP>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bits_per_pixel = depth;
  bitmap->memory = memory;
  if (header.biHeight < 0) {
    bitmap->top_row = memory;
    bitmap->row_step = stride;
  } else {
    bitmap->top_row = memory + (height - 1) * stride;
    bitmap->row_step = -stride;
  }
  if (depth <= 8) {
    const int room = 1 << depth;
    const int used = header.biClrUsed == 0 || header.biClrUsed > static_cast<DWORD>(room)
                         ? room
                         : static_cast<int>(header.biClrUsed);
    const auto *table = reinterpret_cast<const unsigned char *>(info) + header.biSize;
    for (int index = 0; index < used; ++index) {
      RGBQUAD c;
      std::memcpy(&c, table + 4 * index, sizeof c);
      set_colour(*bitmap, index, c);
    }
    bitmap->colour_count = used;
  }
  if (!enrol(bitmap, Owned::bitmap)) {
    release_bitmap_memory(*bitmap);
    delete bitmap;
    return refuse<HBITMAP>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  if (bits != nullptr) {
    *bits = memory;
  }
  return bitmap;
}

HGDIOBJ SelectObject(HDC context, HGDIOBJ object) {
  if (!is_owned(context, Owned::memory)) {
    return refuse<HGDIOBJ>(ERROR_INVALID_HANDLE, nullptr);
  }
  // Only bitmaps are selected here; palettes have calls of their own.
  if (!is_bitmap(object)) {
    return refuse<HGDIOBJ>(ERROR_INVALID_PARAMETER, nullptr);
  }
  auto *bitmap = static_cast<GdiBitmap *>(object);
  // Putting a context's own stock surface back cannot fail.
  if (!bitmap->stock && fails("SelectObject")) {
    return nullptr;
  }
  if (!bitmap->stock && bitmap->selected_into != nullptr && bitmap->selected_into != context) {
    return refuse<HGDIOBJ>(ERROR_INVALID_PARAMETER, nullptr);
  }
  GdiBitmap *previous = context->surface;
  if (!previous->stock) {
    previous->selected_into = nullptr;
  }
  hold(*context, *bitmap);
  if (!bitmap->stock) {
    bitmap->selected_into = context;
  }
  return previous;
}

// Owned objects first: they go without the stock palette, which may need
// memory at its first use.
BOOL DeleteObject(HGDIOBJ object) {
  return refused_without_memory<BOOL>(0, [&]() -> BOOL {
    if (is_owned(object, Owned::bitmap)) {
      auto *bitmap = static_cast<GdiBitmap *>(object);
      // A context still draws into it.
      if (bitmap->selected_into != nullptr) {
        return refuse(ERROR_INVALID_PARAMETER, 0);
      }
      registry().erase(object);
      release_bitmap_memory(*bitmap);
      delete bitmap;
      return 1;
    }
    if (is_owned(object, Owned::palette)) {
      registry().erase(object);
      delete static_cast<GdiPalette *>(object);
      return 1;
    }
    if (object == &stock_bitmap() || object == &stock_palette()) {
      return 1;
    }
    return refuse(ERROR_INVALID_HANDLE, 0);
  });
}

HGDIOBJ GetStockObject(int which) {
  return refused_without_memory<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ {
    if (which != DEFAULT_PALETTE) {
      return refuse<HGDIOBJ>(ERROR_INVALID_PARAMETER, nullptr);
    }
    return &stock_palette();
  });
}

HPALETTE CreateHalftonePalette(HDC context) {
  return refused_without_memory<HPALETTE>(nullptr, [&]() -> HPALETTE {
    if (!is_context(context)) {
      return refuse<HPALETTE>(ERROR_INVALID_HANDLE, nullptr);
    }
    if (memory_runs_out()) {
      return refuse<HPALETTE>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    auto *palette = new (std::nothrow) GdiPalette{entries_of(halftone_palette)};
    if (palette == nullptr || !enrol(palette, Owned::palette)) {
      delete palette;
      return refuse<HPALETTE>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    return palette;
  });
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY *entries) {
  return refused_without_memory<UINT>(0u, [&]() -> UINT {
    if (!is_palette(palette)) {
      return refuse(ERROR_INVALID_HANDLE, 0u);
    }
    const auto size = static_cast<UINT>(palette->entries.size());
    if (entries == nullptr) {
      return size;
    }
    const UINT n = start >= size ? 0 : std::min(count, size - start);
    std::copy_n(palette->entries.begin() + start, n, entries);
    return n;
  });
}

UINT SetDIBColorTable(HDC context, UINT start, UINT count, const RGBQUAD *colours) {
  if (!is_owned(context, Owned::memory) || colours == nullptr) {
    return refuse(ERROR_INVALID_PARAMETER, 0u);
  }
  GdiBitmap &bitmap = *context->surface;
  if (bitmap.stock || bitmap.bits_per_pixel > 8) {
    return refuse(ERROR_INVALID_PARAMETER, 0u);
  }
  const auto size = static_cast<UINT>(bitmap.colour_count);
  const UINT n = start >= size ? 0 : std::min(count, size - start);
  for (UINT k = 0; k < n; ++k) {
    set_colour(bitmap, static_cast<int>(start + k), colours[k]);
  }
  return n;
}

namespace {

// The colour match of a copy into `to`, none for a 24-bit bitmap; false
// when there is no memory for it.
bool match_into(const GdiBitmap &to, const ColourMatch *&match) {
  match = nullptr;
  if (memory_runs_out()) {
    return false;
  }
  if (to.bits_per_pixel > 8) {
    return true;
  }
  return refused_without_memory(false, [&] {
    std::vector<TableColour> table;
    for (int k = 0; k < to.colour_count; ++k) {
      table.push_back({to.colours[k].rgbRed, to.colours[k].rgbGreen, to.colours[k].rgbBlue});
    }
    match = &cached_colour_match(table);
    return true;
  });
}

// Writes back one byte of each page that rows [first, last) of the target
// reach, a byte of theirs: fresh pages are then had before the match, whose
// tables the kernel's zeroing of each page would otherwise push out of the
// cache as it goes. No byte changes, none between rows is touched.
void touch_rows(const LayerPixels &pixels, int first, int last) {
  constexpr std::ptrdiff_t page = 4096;
  const std::ptrdiff_t span = static_cast<std::ptrdiff_t>(pixels.width) * pixels.pixel_size;
  // A write to a page not yet had takes it at once, where a read would
  // first map the shared zero page and the write fault again.
  const auto touch = [](unsigned char *byte) {
#if defined(__GNUC__)
    __atomic_fetch_or(byte, static_cast<unsigned char>(0), __ATOMIC_RELAXED);
#else
    *static_cast<volatile unsigned char *>(byte) = *static_cast<volatile unsigned char *>(byte);
#endif
  };
  for (int y = first; y < last; ++y) {
    unsigned char *row = pixels.target + y * pixels.pitch;
    for (std::ptrdiff_t at = 0; at < span; at += page) {
      touch(row + at);
    }
    touch(row + span - 1);
  }
}

}  // namespace

// A copy without memory for its working rows or its colour match fails; the
// destination may then hold some of the rows.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int source_x,
            int source_y, DWORD rop) {
  return refused_without_memory<BOOL>(0, [&]() -> BOOL {
    if (fails("BitBlt")) {
      return 0;
    }
    if (!is_owned(destination, Owned::memory) || !is_owned(source, Owned::memory)) {
      return refuse(ERROR_INVALID_HANDLE, 0);
    }
    if (rop != SRCCOPY) {
      return refuse(ERROR_INVALID_PARAMETER, 0);
    }
    GdiBitmap &to = *destination->surface;
    const GdiBitmap &from = *source->surface;

    // Clip the rectangle to both bitmaps, in 64 bits so that no sum overflows.
    std::int64_t dx = x, dy = y, sx = source_x, sy = source_y;
    std::int64_t w = width, h = height;
    const std::int64_t skip_x = std::max<std::int64_t>({0, -dx, -sx});
    const std::int64_t skip_y = std::max<std::int64_t>({0, -dy, -sy});
    dx += skip_x, sx += skip_x, w -= skip_x;
    dy += skip_y, sy += skip_y, h -= skip_y;
    w = std::min({w, to.width - dx, from.width - sx});
    h = std::min({h, to.height - dy, from.height - sy});
    if (w <= 0 || h <= 0) {
      return 1;
    }
    const int n = static_cast<int>(w);

    const ColourMatch *match = nullptr;
    if (!match_into(to, match)) {
      return refuse(ERROR_NOT_ENOUGH_MEMORY, 0);
    }
    // A copy within one bitmap must not read what it has already written:
    // rows from the bottom up when it copies downwards, pieces of a row from
    // the right when it copies to the right.
    const bool upward = &to == &from && sy < dy;
    const bool leftward = &to == &from && sx < dx;
    // Pieces of a row small enough for the stack: a band allocates nothing.
    constexpr int piece = 1024;
    const int pieces = (n + piece - 1) / piece;
    const auto copy_rows = [&](int first, int last) {
      unsigned char bgr_piece[3 * piece];
      unsigned char indices[piece];
      for (int k = first; k < last; ++k) {
        const std::int64_t row = upward ? h - 1 - k : k;
        const unsigned char *src_row = from.top_row + (sy + row) * from.row_step;
        unsigned char *dst_row = to.top_row + (dy + row) * to.row_step;
        for (int p = 0; p < pieces; ++p) {
          const int done = (leftward ? pieces - 1 - p : p) * piece;
          const int count = std::min(piece, n - done);
          const int src_x = static_cast<int>(sx) + done;
          const unsigned char *bgr = src_row + 3 * static_cast<std::ptrdiff_t>(src_x);
          if (from.bits_per_pixel != 24) {
            expand_row(from, src_row, src_x, count, bgr_piece);
            bgr = bgr_piece;
          }
          const int dst_x = static_cast<int>(dx) + done;
          if (to.bits_per_pixel == 24) {
            std::memmove(dst_row + 3 * static_cast<std::ptrdiff_t>(dst_x), bgr,
                         3 * static_cast<std::size_t>(count));
          } else if (to.bits_per_pixel == 8) {
            // One index a byte: the match writes straight into the row.
            match_row(*match, bgr, count, dst_row + dst_x);
          } else {
            match_row(*match, bgr, count, indices);
            pack_row(dst_row, to.bits_per_pixel, dst_x, indices, count);
          }
        }
      }
    };
    // Rows in bands on the worker threads, which touch pixel memory alone;
    // a copy within one bitmap keeps its order on this thread.
    if (&to == &from) {
      copy_rows(0, static_cast<int>(h));
    } else {
      const std::int64_t cost_per_row = match != nullptr ? 4 * w : w;
      parallel_for(static_cast<int>(h), cost_per_row, copy_rows);
    }
    return 1;
  });
}

BOOL BitBltReadBack(HDC destination, HDC source, const LayerPixels &pixels) {
  return refused_without_memory<BOOL>(0, [&]() -> BOOL {
    if (fails("BitBlt")) {
      return 0;
    }
    if (!is_owned(destination, Owned::memory) || !is_owned(source, Owned::memory)) {
      return refuse(ERROR_INVALID_HANDLE, 0);
    }
    const GdiBitmap &to = *destination->surface;
    const GdiBitmap &from = *source->surface;
    const int width = pixels.width;
    const int height = pixels.height;
    const int size = pixels.pixel_size;
    if ((size != 3 && size != 4) || from.bits_per_pixel != 24 || from.width != width ||
        from.height != height || to.width != width || to.height != height) {
      return refuse(ERROR_INVALID_PARAMETER, 0);
    }
    const ColourMatch *match = nullptr;
    if (!match_into(to, match)) {
      return refuse(ERROR_NOT_ENOUGH_MEMORY, 0);
    }
    // Without memory for the mixed cells' colours the match does without.
    std::unique_ptr<std::uint32_t[]> mixed_colours;
    if (match != nullptr) {
      mixed_colours = mixed_cell_colours(*match, to.colour_refs, to.colour_count);
    }
    const PixelMatch pixel_match{match, to.colour_refs, to.colour_count, mixed_colours.get()};
    // Rows in bands on the worker threads, which touch the pixels alone.
    const auto match_rows = [&](int first, int last) {
      if (match != nullptr) {
        touch_rows(pixels, first, last);
      }
      for (int y = first; y < last; ++y) {
        const unsigned char *from_row = pixels.source + y * pixels.pitch;
        unsigned char *to_row = pixels.target + y * pixels.pitch;
        if (match != nullptr) {
          match_pixels(pixel_match, from_row, size, width, to_row);
          continue;
        }
        // Into 24 bits every colour stays as it is.
        if (to_row != from_row) {
          std::memcpy(to_row, from_row, static_cast<std::size_t>(width) * size);
        }
      }
    };
    parallel_for(height, match != nullptr ? 4 * std::int64_t{width} : width, match_rows);
    return 1;
  });
}

BOOL GdiFlush() {
  return 1;
}

DWORD GetLastError() {
  return last_error;
}

void SetLastError(DWORD code) {
  last_error = code;
}

HANDLE GetProcessHeap() {
  static int heap;
  return &heap;
}

void *HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (fails("HeapAlloc")) {
    return nullptr;
  }
  if (heap != GetProcessHeap()) {
    return refuse<void *>(ERROR_INVALID_HANDLE, nullptr);
  }
  void *block = (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(bytes ? bytes : 1, 1)
                                                : std::malloc(bytes ? bytes : 1);
  if (block == nullptr || !enrol(block, Owned::block)) {
    std::free(block);
    return refuse<void *>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  return block;
}

BOOL HeapFree(HANDLE heap, DWORD, void *block) {
  if (heap != GetProcessHeap() || !is_owned(block, Owned::block)) {
    return refuse(ERROR_INVALID_HANDLE, 0);
  }
  registry().erase(block);
  std::free(block);
  return 1;
}

GdiLive gdi_live() {
  GdiLive live;
  for (const auto &object : registry()) {
    switch (object.second) {
      case Owned::screen:
      case Owned::memory:
        ++live.contexts;
        break;
      case Owned::bitmap:
        ++live.bitmaps;
        break;
      case Owned::palette:
        ++live.palettes;
        break;
      case Owned::block:
        ++live.blocks;
        break;
    }
  }
  return live;
}

#endif

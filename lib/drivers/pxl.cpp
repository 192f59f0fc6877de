// The "pxl" font type: TeX's old PXL raster files.
#include "drivers/registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/byte_cursor.h"
#include "base/report.h"
#include "drivers/font_file.h"

namespace {

constexpr int kCodes = 128;
constexpr int32_t kPxlId = 1001;
constexpr size_t kDirectoryBytes = kCodes * 16;             // 2048
constexpr size_t kTrailerBytes = 20;                        // five words
constexpr size_t kFromEnd = kDirectoryBytes + kTrailerBytes;  // 2068
constexpr size_t kMinimumSize = 4 + kFromEnd;               // first word, directory, trailer

struct PxlEntry {
  int16_t width, height;
  int16_t xOffset, yOffset;
  int32_t rasterPointer;  // in 32-bit words from the start of the file; 0 for none
  int32_t tfmWidth;
};

struct PxlDetails {
  int32_t pd_done;     // codes rasterised so far
  uint8_t* pd_ras;     // file bytes from 4 up to the directory, or null
  size_t rasLength;    // bytes in pd_ras
  PxlEntry pd_dir[kCodes];
};

void ReleaseDetails(Font* font) {
  auto* pd = static_cast<PxlDetails*>(font->details);
  if (pd != nullptr) {
    free(pd->pd_ras);
    free(pd);
  }
  font->details = nullptr;
}

int pxl_open_bytes(Font* font, const uint8_t* data, size_t size) {
  auto* pd = static_cast<PxlDetails*>(calloc(1, sizeof(PxlDetails)));

  auto fail = [&] {
    int saved = errno;
    if (pd != nullptr) free(pd->pd_ras);
    free(pd);
    font->details = nullptr;
    errno = saved;
    return -1;
  };

  if (pd == nullptr) return fail();
  if (size % 4 != 0 || size < kMinimumSize) {
    errno = EINVAL;
    return fail();
  }
  if ((font->flags & FONT_RASTERS) != 0 && size > kMinimumSize) {
    size_t length = size - kMinimumSize;
    pd->pd_ras = static_cast<uint8_t*>(malloc(length));
    if (pd->pd_ras == nullptr) return fail();
    memcpy(pd->pd_ras, data + 4, length);
    pd->rasLength = length;
  }

  // The size test above leaves room for the directory and the trailer.
  ByteCursor cur(data, size, size - kFromEnd);
  for (PxlEntry& e : pd->pd_dir) {
    e.width = static_cast<int16_t>(cur.Signed(2));
    e.height = static_cast<int16_t>(cur.Signed(2));
    e.xOffset = static_cast<int16_t>(cur.Signed(2));
    e.yOffset = static_cast<int16_t>(cur.Signed(2));
    e.rasterPointer = cur.Signed(4);
    e.tfmWidth = cur.Signed(4);
  }
  font->checksum = cur.Unsigned(4);
  cur.Skip(4);  // magnification
  font->fileDesignSize = cur.Signed(4);
  cur.Skip(4);  // directory pointer: the directory is found from the end
  int32_t id = cur.Signed(4);
  font->hppp = font->vppp = 0;
  if (id != kPxlId) ReportWarning("Warning: strange PXL id (%d) in \"%s\"", id, font->path);

  font->details = pd;
  if (SetGlyphRange(font, 0, kCodes) != 0) return fail();
  pd->pd_done = 0;
  return 0;
}

int pxl_open(Font* font, int fd) { return OpenFromFile(font, fd, pxl_open_bytes); }

int pxl_getgly(Font* font, int lo, int hi) {
  const auto* pd = static_cast<const PxlDetails*>(font->details);
  if (pd == nullptr) ReportFatal(0, "pxl_getgly details==0: cannot happen");
  for (int c = lo; c < hi; ++c) {
    const PxlEntry& e = pd->pd_dir[c];
    Glyph* g = GlyphSlot(font, c);
    g->flags = GLYPH_VALID;
    // A glyph of negative height or width has no dots: it is empty, like
    // one of size 0, and keeps its width for the advance.
    const bool empty = e.height <= 0 || e.width <= 0;
    g->height = empty ? 0 : e.height;
    g->width = empty ? 0 : e.width;
    g->yOrigin = e.yOffset;
    g->xOrigin = e.xOffset;
    g->tfmWidth = e.tfmWidth;
  }
  return 0;
}

// Cuts one glyph's rows out of the raster area. Each row has (width + 7) / 8
// bytes in memory and fills whole 32-bit words in the file. Null when the
// rows would reach beyond the area (*bad set) or memory runs out.
uint8_t* CopyRaster(const PxlDetails* pd, const PxlEntry& e, bool* bad) {
  *bad = false;
  int64_t rows = e.height;
  int64_t b = (int64_t{e.width} + 7) / 8;
  int64_t stride = (b + 3) & ~int64_t{3};
  int64_t start = 4 * (int64_t{e.rasterPointer} - 1);
  if (start < 0 || start + stride * (rows - 1) + b > static_cast<int64_t>(pd->rasLength)) {
    *bad = true;
    return nullptr;
  }
  auto* raster = static_cast<uint8_t*>(malloc(static_cast<size_t>(rows * b)));
  if (raster == nullptr) return nullptr;
  const uint8_t* src = pd->pd_ras + start;
  if (stride == b) {
    memcpy(raster, src, static_cast<size_t>(rows * b));
  } else {
    uint8_t* dst = raster;
    for (int64_t r = 0; r < rows; ++r, src += stride, dst += b) memcpy(dst, src, static_cast<size_t>(b));
  }
  return raster;
}

int pxl_rasterise(Font* font, int lo, int hi) {
  auto* pd = static_cast<PxlDetails*>(font->details);
  if (pd == nullptr) ReportFatal(0, "pxl_rasterise details==0: cannot happen");
  // A font with rasters and an empty raster area has no pd_ras either; its
  // glyphs with a shape are simply bad.
  if (pd->pd_ras == nullptr && (font->flags & FONT_RASTERS) == 0)
    ReportFatal(0, "pxl_rasterise pd_ras==NULL: cannot happen");
  for (int c = lo; c < hi; ++c) {
    const PxlEntry& e = pd->pd_dir[c];
    Glyph* g = GlyphSlot(font, c);
    if (g == nullptr) continue;
    if (e.height <= 0 || e.width <= 0) continue;  // empty, as pxl_getgly made it
    if (e.rasterPointer == 0) ReportFatal(0, "bad PXL glyph %d in \"%s\"", c, font->path);
    bool bad;
    uint8_t* raster = CopyRaster(pd, e, &bad);
    if (bad) ReportFatal(0, "bad PXL glyph %d in \"%s\"", c, font->path);
    if (raster == nullptr) return -1;
    g->raster = raster;
    g->rotation = 0;
  }
  pd->pd_done += hi - lo;
  if (pd->pd_done == kCodes) ReleaseDetails(font);
  return 0;
}

void pxl_free(Font* font) { ReleaseDetails(font); }

}  // namespace

const FontOps PxlOps = {"pxl", FontFallback::kNone, 5.0, pxl_open, pxl_open_bytes,
                        pxl_getgly, pxl_rasterise, pxl_free};

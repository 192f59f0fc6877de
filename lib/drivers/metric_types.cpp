// The metric-only font types: TFM widths, and boxes for missing fonts.
#include "drivers/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/budgets.h"
#include "base/device.h"
#include "base/report.h"
#include "drivers/font_file.h"
#include "dvi/units.h"
#include "fonts/tfm.h"
#include "fonts/width_scaling.h"

namespace {


// Box sides beyond the paper's long side (or the glyph budget's side) are
// cut to it, so that an absurd size from a damaged file or stream cannot
// ask for gigabytes: every glyph of every box font may be drawn, and each
// keeps its raster.
int32_t MaxBoxSide() { return std::min(PaperRows(RunDevice()), budget::MaxGlyphSide); }

// The tables a font reads tell its kind: widths alone give glyphs without
// a shape (tfm, invis, blank); heights and depths as well give boxes.
struct TfmDetails {
  TfmTables tables;
  TfmData tfm;
  bool warnedIndex;  // the bad char_info warning has been given
};

int OpenKind(Font* font, const uint8_t* data, size_t size, TfmTables tables) {
  auto* details = static_cast<TfmDetails*>(calloc(1, sizeof(TfmDetails)));
  if (details == nullptr || ReadTfm(data, size, &details->tfm, tables) != 0 ||
      SetGlyphRange(font, details->tfm.bc, details->tfm.ec + 1) != 0) {
    int saved = errno;
    if (details != nullptr) FreeTfm(&details->tfm);
    free(details);
    errno = saved;
    return -1;
  }
  details->tables = tables;
  font->fileDesignSize = 0;
  font->checksum = 0;
  font->hppp = 0;
  font->vppp = 0;
  font->details = details;
  return 0;
}

int box_open_bytes(Font* font, const uint8_t* data, size_t size) {
  return OpenKind(font, data, size, TfmTables::kWidthsHeightsDepths);
}
int blank_open_bytes(Font* font, const uint8_t* data, size_t size) {
  return OpenKind(font, data, size, TfmTables::kWidths);
}
int tfm_open_bytes(Font* font, const uint8_t* data, size_t size) {
  return OpenKind(font, data, size, TfmTables::kWidths);
}

int box_open(Font* font, int fd) { return OpenFromFile(font, fd, box_open_bytes); }
int blank_open(Font* font, int fd) { return OpenFromFile(font, fd, blank_open_bytes); }
int tfm_open(Font* font, int fd) { return OpenFromFile(font, fd, tfm_open_bytes); }

inline int32_t FixToDots(int32_t fixWord, int32_t scaledSize) {
  const int32_t most = MaxBoxSide();
  return std::clamp(ToPixels(ScaleOneWidth(fixWord, scaledSize)), -most, most);
}

int tfm_getgly(Font* font, int lo, int hi) {
  auto* details = static_cast<TfmDetails*>(font->details);
  const TfmData& tfm = details->tfm;
  for (int code = lo; code < hi; ++code) {
    Glyph* g = GlyphSlot(font, code);
    if (g == nullptr || code < tfm.bc || code > tfm.ec) continue;
    const uint8_t* info = tfm.charInfo + 4 * (code - tfm.bc);
    int widthIndex = info[0];
    if (widthIndex == 0) continue;
    int heightIndex = info[1] >> 4;
    int depthIndex = info[1] & 15;
    bool outside = widthIndex >= tfm.nw;
    if (details->tables == TfmTables::kWidthsHeightsDepths)
      outside = outside || heightIndex >= tfm.nh || depthIndex >= tfm.nd;
    if (outside) {
      // A damaged file; the character is taken as absent.
      if (!details->warnedIndex)
        ReportWarning("\"%s\", glyph %d: char_info points outside the TFM tables (ignored)",
                      font->path, code);
      details->warnedIndex = true;
      continue;
    }
    g->flags |= GLYPH_VALID;
    g->tfmWidth = tfm.widths[widthIndex];
    g->xOrigin = 0;
    if (details->tables == TfmTables::kWidths) {
      g->height = g->width = g->yOrigin = 0;
      continue;
    }
    int32_t above = FixToDots(tfm.heights[heightIndex], font->scaledSize);
    int32_t below = FixToDots(tfm.depths[depthIndex], font->scaledSize);
    g->yOrigin = above;
    g->width = std::max(FixToDots(g->tfmWidth, font->scaledSize), 0);
    g->height = std::clamp(above + below, 0, MaxBoxSide());
  }
  return 0;
}

// Sets the leftmost count pixels of a row.
inline void FillRow(uint8_t* row, int32_t count) {
  memset(row, 0xff, static_cast<size_t>(count / 8));
  if (count % 8 != 0) row[count / 8] = static_cast<uint8_t>(0xff00u >> (count % 8));
}

inline void SetPixel(uint8_t* row, int32_t column) {
  row[column / 8] |= static_cast<uint8_t>(0x80u >> (column % 8));
}

int tfm_rasterise(Font* font, int lo, int hi) {
  auto* details = static_cast<TfmDetails*>(font->details);
  if (details->tables == TfmTables::kWidths) return 0;
  if (details->tables != TfmTables::kWidthsHeightsDepths) Panic("tfm_rasterise");
  for (int code = lo; code < hi; ++code) {
    Glyph* g = GlyphSlot(font, code);
    if (g == nullptr || (g->flags & GLYPH_VALID) == 0 || g->height <= 0 || g->width <= 0 ||
        g->raster != nullptr)
      continue;
    const int32_t h = g->height;
    const int32_t w = g->width;
    const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
    auto* raster = static_cast<uint8_t*>(calloc(static_cast<size_t>(h) * rowBytes, 1));
    if (raster == nullptr) return -1;
    for (int32_t i = 0; i < h; ++i) {
      uint8_t* row = raster + static_cast<size_t>(i) * rowBytes;
      if (w <= 3 || i < 2 || i >= h - 2) {
        FillRow(row, w);
      } else {
        for (int32_t column : {0, 1, w - 2, w - 1}) SetPixel(row, column);
      }
    }
    g->raster = raster;
    g->rotation = 0;
  }
  return 0;
}

void tfm_free(Font* font) {
  auto* details = static_cast<TfmDetails*>(font->details);
  if (details != nullptr) {
    FreeTfm(&details->tfm);
    free(details);
  }
  font->details = nullptr;
}

// The four types differ only in name, fallback and open. Their templates
// name no resolution: the factor is 0.
constexpr FontOps MetricType(const char* name, FontFallback fallback, int (*open)(Font*, int),
                             OpenBytesFunction openBytes) {
  return {name, fallback, 0.0, open, openBytes, tfm_getgly, tfm_rasterise, tfm_free};
}

}  // namespace

const FontOps BoxOps = MetricType("box", FontFallback::kBoxes, box_open, box_open_bytes);
const FontOps BlankOps =
    MetricType("blank", FontFallback::kWhiteSpace, blank_open, blank_open_bytes);
const FontOps TfmOps = MetricType("tfm", FontFallback::kNone, tfm_open, tfm_open_bytes);
const FontOps InvisOps = MetricType("invis", FontFallback::kNone, tfm_open, tfm_open_bytes);

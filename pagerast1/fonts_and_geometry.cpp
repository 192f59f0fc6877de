// The first pass's font loader, the conversion block and the page geometry.
#include "pagerast1/pass_one.h"

#include <algorithm>
#include <cstring>

#include "dvi/units.h"
#include "dvi/dvi_reader.h"
#include "base/report.h"
#include "fonts/font_search.h"
#include "base/complaints.h"
#include "pagerast1/fonts_ahead.h"
#include "pagerast1/page_crop.h"
#include "pagerast1/stream_writer.h"

namespace pass1 {

static_assert(PaperColumns(DefaultDevice) <= pagestream::NarrowPageColumns,
              "the default device's paper fits a version 2 page stream across");

PassOneSettings Settings = {};
PageGeometry Geometry = {};
int32_t fontCount = 0;

pagestream::ConversionBlock StreamConversion(const Device& device) {
  return {device.dpi, Dvi.userMag, Dvi.numerator, Dvi.denominator, Dvi.dviMag};
}

void WriteHeadForPage() {
  if (Settings.headWritten) return;
  Settings.headWritten = true;
  if (Settings.extendPaper != 0) Settings.device = PaperForPage(Settings.device);
  const int32_t sheetColumns = Settings.cropping ? CropSheetFor(Settings.pixelDots).columns : 0;
  WriteStreamHeader(Settings.device, Settings.landscape != 0, Settings.fontDesc, strlen(Settings.fontDesc),
                    sheetColumns);
  // The configuration path goes out before any font is looked for, so that
  // the second pass reads its configuration while this one searches.
  StreamPush();
}

Font* DefineStreamFont(const char* name, int32_t scaledSize, int32_t designSize) {
  // -e: the postamble has told the page's size; the head goes out first.
  if (Settings.extendPaper != 0) WriteHeadForPage();
  CheckFontRoom();
  // The second pass cannot open a font of no size; say so here, by name,
  // before anything is written for it.
  if (scaledSize <= 0 || designSize <= 0)
    ReportFatal(0, "font %s has an impossible size (scaled %ld, design %ld)", name,
                static_cast<long>(scaledSize), static_cast<long>(designSize));
  return LoadDocumentFont(name, scaledSize, designSize);
}

void AddStreamFont(Font* font, const char* name, int32_t scaledSize, int32_t designSize,
                   const char* path, bool unmade) {
  if (Settings.debug >= 1) {
    fprintf(stderr, "[%s -> %s]\n", FontDisplayName(font), path);
    fflush(stderr);
  }
  if (fontCount == 0) WriteConversionBlock(StreamConversion(Settings.device));
  WriteFontRecord(font->checksum, scaledSize, designSize, name, strlen(name), unmade);
  // The record goes out at once: the second pass opens the font while this
  // one loads its glyphs.
  StreamPush();
  PrepareFontGlyphs(font);
  font->clientIndex = fontCount++;
}

void PreparePixelWidths(Font* font) {
  for (int32_t code = 0; code <= pagestream::MaxCharCode; ++code) {
    if (!InGlyphRange(font, code)) continue;
    Glyph* g = GlyphSlot(font, code);
    if (g == nullptr) g = LoadGlyph(font, code);
    if (g != nullptr && (g->flags & GLYPH_VALID) != 0) g->pixelWidth = ToPixels(g->dviWidth);
  }
}

Device PaperForPage(const Device& device) {
  // The columns ComputeGeometry gives the page: across it, the margins and
  // the widest page; turned, its tallest page and what is left of the
  // paper's long side beside its widest.
  const int64_t margin = DeviceDots(device, device.topMargin);
  const int64_t height = ToPixels(Dvi.maxHeight);
  const int64_t width = ToPixels(Dvi.maxWidth);
  int64_t columns = margin + width + margin;
  if (Settings.landscape != 0) {
    const int64_t paperRows = PaperRows(device);
    const int64_t top = std::max<int64_t>((paperRows - width) >> 1, 0);
    const int64_t bottom = std::max<int64_t>(paperRows - width - top, 0);
    columns = bottom + height + top;
  }
  Device widened = device;
  // No wider than a stream may be: such a page is cut there, as a page
  // wider than the paper is without -e.
  columns = std::min<int64_t>(columns, pagestream::MaxPageColumns);
  if (columns > PaperColumns(device)) widened.paperWidth = static_cast<double>(columns) / device.dpi;
  return widened;
}

// All sums are taken in 64 bits: the postamble's sizes are the file's
// word and may be anything.
void ComputeGeometry(const Device& device) {
  PageGeometry& g = Geometry;
  // Every column of the page stream lies below its limit: the paper's
  // width as far as the stream's version holds it, and never beyond the
  // limit of the header written.
  g.paperColumns = std::min(StreamColumnLimit(device), WrittenColumnLimit());
  g.paperRows = PaperRows(device);
  const int64_t paperColumns = g.paperColumns;
  const int64_t paperRows = g.paperRows;
  const int64_t leftMargin = DeviceDots(device, device.leftMargin);
  const int64_t topMargin = DeviceDots(device, device.topMargin);
  const int64_t minCentredMargin = DeviceDots(device, MinCentredMargin);
  g.contentHeight = ToPixels(Dvi.maxHeight);
  g.contentWidth = ToPixels(Dvi.maxWidth);
  const int64_t height = g.contentHeight;
  const int64_t width = g.contentWidth;

  int64_t left = leftMargin;
  if (Settings.centre != 0) {
    left = (paperColumns - width) >> 1;
    if (left < minCentredMargin) {
      ReportWarning("cannot center (page too wide); placing flush left instead");
      left = minCentredMargin;
    }
  }
  int64_t top = topMargin;
  int64_t bottom = topMargin;
  if (Settings.landscape != 0) {
    top = (paperRows - width) >> 1;
    if (top < 0) top = 0;
    bottom = paperRows - width - top;
    if (bottom < 0) bottom = 0;
  }
  const int64_t a = bottom + height + top;
  const int64_t b = bottom + width + top;
  int64_t rows, columns;
  if (Settings.landscape == 0) {
    rows = a;
    columns = b;
    if (columns > paperColumns) {
      fprintf(stderr, "Page too wide (%lld bits), truncated to %lld bits\n",
              static_cast<long long>(columns), static_cast<long long>(paperColumns));
      columns = paperColumns;
    }
  } else {
    rows = b;
    columns = a;
    if (columns > paperColumns) {
      fprintf(stderr, "Page too high (%lld bits), truncated to %lld bits\n",
              static_cast<long long>(columns), static_cast<long long>(paperColumns));
      columns = paperColumns;
    }
  }
  // Row advances in the page stream are 16-bit, and a page of no rows or
  // columns has no image; such a postamble is refused before any page is
  // read.
  if (rows > pagestream::MaxPageRows)
    ReportFatal(0, "page of %lld rows is too long for the page stream (at most %lld)",
                static_cast<long long>(rows), static_cast<long long>(pagestream::MaxPageRows));
  if (rows < 1 || columns < 1)
    ReportFatal(0, "impossible page size (%lld rows, %lld columns) from the postamble",
                static_cast<long long>(rows), static_cast<long long>(columns));
  // Every value below fits 32 bits now: the margins are bounded by the
  // page sides or by the (clamped) content sizes.
  g.leftMargin = static_cast<int32_t>(left);
  g.topMargin = static_cast<int32_t>(top);
  g.bottomMargin = static_cast<int32_t>(bottom);
  g.pageRows = static_cast<int32_t>(rows);
  g.pageColumns = static_cast<int32_t>(columns);
}

void SetStartPosition() {
  DviPosition& s = Dvi.startPos;
  s = DviPosition{};
  s.hh = Geometry.leftMargin;
  s.vv = Geometry.topMargin;
  s.h = ToUnits(Geometry.leftMargin);
  s.v = ToUnits(Geometry.topMargin);
}

}  // namespace pass1

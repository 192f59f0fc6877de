// Opened fonts, their glyphs, the glyph pool and the count of raster bytes.
#include "fonts/font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/budgets.h"
#include "base/report.h"
#include "drivers/outline_drawing.h"
#include "fonts/rotation.h"
#include "fonts/width_scaling.h"

namespace {

constexpr int kPoolBlock = 128;
Glyph* pool = nullptr;  // free records, linked through driverData

// The group of four codes holding code, cut to the font's range.
inline void GlyphGroup(const Font* font, int32_t code, int* lo, int* hi) {
  int64_t l = code & ~3;
  int64_t h = l + 4;  // 64 bits: a code near INT32_MAX must not overflow
  if (l < font->minCode) l = font->minCode;
  if (h > font->endCode) h = font->endCode;
  *lo = static_cast<int>(l);
  *hi = static_cast<int>(h);
}

// Raster bytes held by the glyphs of every font: rasters made through
// LoadGlyph and GetRaster are counted, and given back by FreeRaster.
int64_t rasterBytesHeld = 0;

// Sum over the group's glyphs of the raster bytes they hold, or (with
// `missing`) of those their shapes will need once rasterised.
int64_t GroupRasterBytes(Font* font, int lo, int hi, bool missing) {
  int64_t sum = 0;
  for (int c = lo; c < hi; ++c) {
    const Glyph* g = GlyphSlot(font, c);
    if (g == nullptr || (g->raster != nullptr) == missing) continue;
    if (missing && ((g->flags & GLYPH_VALID) == 0 || g->height <= 0 || g->width <= 0)) continue;
    sum += RasterBytesOf(g);
  }
  return sum;
}

// Refuses the font whose rasters would take the process past the raster
// budget.
void CheckRasterBudget(const Font* font, int64_t more) {
  if (rasterBytesHeld + more <= budget::MaxRasterBytes) return;
  ReportFatal(0, "the glyph rasters of %s (%s) would take more than %lld MB",
              FontDisplayName(font), font->path,
              static_cast<long long>(budget::MaxRasterBytes >> 20));
}

void RefillPool() {
  auto* block = static_cast<Glyph*>(malloc(sizeof(Glyph) * kPoolBlock));
  if (block == nullptr) ReportFatal(-1, "out of glyph memory");
  for (int i = 0; i < kPoolBlock; ++i) {
    block[i].driverData = reinterpret_cast<uintptr_t>(pool);
    pool = &block[i];
  }
}

}  // namespace

int SetGlyphRange(Font* font, int32_t lowest, int32_t end) {
  font->minCode = lowest;
  font->endCode = end;
  font->glyphs = nullptr;
  if (lowest < end) {
    size_t n = static_cast<size_t>(static_cast<int64_t>(end) - lowest);
    font->glyphs = static_cast<Glyph**>(calloc(n, sizeof(Glyph*)));
    if (font->glyphs == nullptr) return -1;
  }
  return 0;
}

Glyph* NewGlyph(int32_t code) {
  if (pool == nullptr) RefillPool();
  Glyph* g = pool;
  pool = reinterpret_cast<Glyph*>(g->driverData);
  memset(g, 0, sizeof *g);
  g->code = code;
  g->dx = GLYPH_NO_ESCAPEMENT;
  g->dy = GLYPH_NO_ESCAPEMENT;
  return g;
}

Glyph* LoadGlyph(Font* font, int32_t code) {
  int lo, hi;
  GlyphGroup(font, code, &lo, &hi);
  if (lo >= hi) return nullptr;
  for (int c = lo; c < hi; ++c)
    if (GlyphSlot(font, c) == nullptr) GlyphSlot(font, c) = NewGlyph(c);
  // A driver's getgly fails only when memory runs out.
  if (font->ops->getgly(font, lo, hi) != 0)
    ReportFatal(-1, "cannot load the glyphs of %s (%s)", FontDisplayName(font), font->path);
  // Drivers that draw while they read metrics (GF) hand rasters over here.
  const int64_t drawn = GroupRasterBytes(font, lo, hi, false);
  if (drawn > 0) {
    CheckRasterBudget(font, drawn);
    rasterBytesHeld += drawn;
  }
  ScaleGlyphWidths(font, lo, hi);
  return GlyphSlot(font, code);
}

uint8_t* GetRaster(Glyph* glyph, Font* font, int rotation) {
  if ((font->flags & FONT_RASTERS) == 0) Panic("GetRaster(%s)", font->path);
  if (glyph->raster == nullptr) {
    if (glyph->height == 0 || glyph->width == 0) return nullptr;
    int lo, hi;
    GlyphGroup(font, glyph->code, &lo, &hi);
    CheckRasterBudget(font, GroupRasterBytes(font, lo, hi, true));
    const int64_t before = GroupRasterBytes(font, lo, hi, false);
    if (font->ops->rasterise(font, lo, hi) != 0) ReportFatal(0, "rasterise fails (out of memory?)");
    rasterBytesHeld += GroupRasterBytes(font, lo, hi, false) - before;
  }
  if (glyph->rotation != rotation) {
    // A raster still to be drawn is drawn before it is turned.
    FinishDrawing(PendingDrawing(font, glyph));
    SetRotation(glyph, rotation);
  }
  return glyph->raster;
}

const char* FontDisplayName(const Font* font) {
  // Names come from DVI definitions (at most 510 bytes) or the caller;
  // the area grows to hold any of them plus the suffix.
  static char* area = nullptr;
  static size_t size = 0;
  const char* name = font->name != nullptr ? font->name : "";
  size_t need = strlen(name) + 32;
  if (need > size) {
    char* grown = static_cast<char*>(realloc(area, need));
    if (grown == nullptr) ReportFatal(-1, "out of memory");
    area = grown;
    size = need;
  }
  if (font->magnification == 1000)
    snprintf(area, size, "%s", name);
  else
    snprintf(area, size, "%s scaled %d", name, font->magnification);
  return area;
}

void NoteRasterBytes(int64_t change) {
  rasterBytesHeld += change;
  if (rasterBytesHeld < 0) rasterBytesHeld = 0;  // a raster made outside the count
}

int64_t RasterBytesHeld() { return rasterBytesHeld; }

void FreeRaster(Glyph* glyph) {
  if (glyph->raster != nullptr) NoteRasterBytes(-RasterBytesOf(glyph));
  free(glyph->raster);
  glyph->raster = nullptr;
}

void FreeGlyph(Font* font, Glyph* glyph) {
  FreeRaster(glyph);
  if (InGlyphRange(font, glyph->code) && GlyphSlot(font, glyph->code) == glyph)
    GlyphSlot(font, glyph->code) = nullptr;
  glyph->driverData = reinterpret_cast<uintptr_t>(pool);
  pool = glyph;
}

void FreeFont(Font* font) {
  for (int32_t c = font->minCode; c < font->endCode; ++c)
    if (GlyphSlot(font, c) != nullptr) FreeGlyph(font, GlyphSlot(font, c));
  free(font->glyphs);
  font->glyphs = nullptr;
  if (font->ops != nullptr && font->ops->free != nullptr) font->ops->free(font);
  free(font->path);
  free(font->name);
  free(font);
}

void ZeroBytes(void* area, ptrdiff_t count) {
  if (count > 0) memset(area, 0, static_cast<size_t>(count));
}

void CopyBytes(const void* source, void* destination, ptrdiff_t count) {
  if (count > 0) memmove(destination, source, static_cast<size_t>(count));
}

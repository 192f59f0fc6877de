// Outline glyphs drawn where they are first painted: a glyph's hinted
// outline, loaded once for its box, is kept (placed in the glyph's box) and
// drawn into the glyph's raster by whichever thread first needs the
// raster; threads that need it meanwhile wait for that drawing. Drawing
// needs no face, only the outline kept, so any number of glyphs of one face
// may be drawn at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

struct Font;
struct Glyph;

struct OutlineDrawing {
  FT_Outline outline;   // in the raster's pixels, the box's bottom left at 0
  int32_t width, height;
  int code;
  uint8_t* raster;      // the glyph's, zeroed; null until the glyph takes it
  const void* font;     // whose glyph it is, for the warning
  FT_Error error;       // FreeType's, once drawn: the raster is blank
  std::atomic<bool> drawn{false};
  std::once_flag once;
};

// A copy of outline moved by (dx, dy) in 26.6 units, for the glyph of that
// code and raster size; null when memory runs out.
OutlineDrawing* KeepOutline(const FT_Outline& outline, long dx, long dy, int32_t width, int32_t height, int code);

void FreeOutlineDrawing(OutlineDrawing* drawing);

// Draws the outline into its raster unless that has been done, on any
// thread; one drawing at a time for the same glyph, the others waiting for
// it. An outline FreeType cannot draw leaves the raster blank, its error
// in the record.
void DrawOutline(OutlineDrawing* drawing, FT_Library library);

// A type1 font opened for rasters draws each glyph where it is first
// painted, on any thread: getgly and rasterise give the glyph a blank
// raster (counted among the rasters held) and keep the outline they loaded
// for its box, and FinishDrawing(PendingDrawing(font, glyph)) draws it
// unless another painter has, once, and reports a glyph FreeType could not
// draw (the font's first). False, with nothing changed, for any other font.
bool DrawGlyphsWherePainted(Font* font);

// The drawing the raster of a glyph of a type1 font waits for, or null.
OutlineDrawing* PendingDrawing(const Font* font, const Glyph* glyph);

// Draws what PendingDrawing gave (null: nothing), if not yet drawn: the
// glyph's raster is whole once this returns. On the thread whose messages
// go where the glyph is painted.
void FinishDrawing(OutlineDrawing* drawing);

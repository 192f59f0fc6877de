// Outline fonts may have their glyphs worked out ahead: loading every
// glyph's outline is most of the time a font opened without rasters (the
// first pass) costs, and drawing them most of what one opened for rasters
// (the second) costs; a thread of the font's own does it while the
// program looks for the next fonts and reads the pages.
#pragma once

#include "fonts/font.h"

// Starts a thread that loads the outline of every glyph of a type1 font
// opened without rasters, through the font's own face and size, lent to
// it: the driver waits for the thread before it touches that face again
// (for this font or another of the same outline file). The font's getgly
// then takes each glyph's box from that work (waiting for the thread when
// it is not done) and says exactly what it says when it loads the
// outlines itself. False, with nothing started, for any other font or
// when no thread can start.
bool StartGlyphBoxesAhead(Font* font);

// The same for a type1 font opened for rasters, whose thread also draws
// each glyph from the outline it loaded, as getgly would, while the bytes
// drawn ahead stay within budget::MaxRasterBytesAhead. getgly and
// rasterise then hand each glyph the raster drawn for it (counted among
// the rasters held from then on) and say exactly what drawing it in place
// says; a glyph not drawn ahead is drawn in place. False, with nothing
// started, for any other font or when no thread can start.
bool StartGlyphRastersAhead(Font* font);

// Outline fonts opened without rasters (the first pass) may have their
// glyphs' boxes worked out ahead: loading every glyph's outline is most of
// the time such a font costs, and a thread of the font's own can do it
// while the program looks for the next fonts.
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

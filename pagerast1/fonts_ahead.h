// Glyphs loaded ahead: an outline font's glyphs are loaded by a thread of
// its own while the first pass looks for the next fonts, and taken (their
// boxes, widths and what their loading has to say) in the order the fonts
// were defined, before the first page and before any message, so that
// every message comes where it comes when each font's glyphs are loaded
// as it is defined.
#pragma once

#include "fonts/font.h"

namespace pass1 {

// Loads the glyphs of a font just written to the stream: now, or ahead.
void PrepareFontGlyphs(Font* font);

// Takes the glyphs of every font loaded ahead, oldest first.
void FinishFontsAhead();

// Takes them all before the first page: a font added later loads its
// glyphs at once.
void EndFontsAhead();

}  // namespace pass1

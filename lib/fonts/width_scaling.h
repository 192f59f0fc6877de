// TeX's integer scaling of TFM fix_words.
#pragma once

#include <cstdint>

struct Font;

// A fix_word scaled by z (DVI units, 0 <= z < 2^27), in DVI units.
int32_t ScaleOneWidth(int32_t fixWord, int32_t z);

// Sets dviWidth of the glyphs [lo, hi) from their tfmWidth and the font's
// scaledSize.
void ScaleGlyphWidths(Font* font, int lo, int hi);

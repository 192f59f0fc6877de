// The colour specials LaTeX's color and xcolor packages write for dvips:
// the colour stack, and the shade of ink every object placed now takes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pass1 {

// Acts on a \special's text when it is a colour special ("color push
// COLOUR", "color pop", "color COLOUR", "background COLOUR"); false for any
// other special. COLOUR is "rgb R G B", "cmyk C M Y K", "gray G", "hsb H S
// B" or a colour name; one that cannot be read is warned about and taken
// as black. Quiet, for a page left out, the colour stack follows the
// special just the same but nothing is warned about.
bool DoColourSpecial(const char* text, size_t length, bool quiet = false);

// The shade of the current colour (0 solid ink, up to the white shade).
int32_t CurrentShade();

// Back to black with an empty stack; for a new run.
void ResetColour();

}  // namespace pass1

// The colour specials LaTeX's color and xcolor packages write for dvips:
// the colour stack, and the shade of ink every object placed now takes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pass1 {

// Acts on a \special's text when it is a colour special ("color push
// COLOUR", "color pop", "color COLOUR", "background COLOUR"); false for any
// other special. COLOUR is any form colour::ReadColour reads (rgb, RGB,
// gray, cmyk, hsb, HTML, #RRGGBB, dvips's names); one that cannot be read
// is warned about and taken as black. A background special sets the
// current page's background. Quiet, for a page left out, the colour stack follows the
// special just the same but nothing is warned about.
bool DoColourSpecial(const char* text, size_t length, bool quiet = false);

// The shade of the current colour (0 solid ink, up to the white shade).
int32_t CurrentShade();

// Whether a colour special gave the current colour (else objects take the
// run's default ink), and that colour as 0xRRGGBB.
bool CurrentColourGiven();
uint32_t CurrentRgb();

// Back to black with an empty stack; for a new run.
void ResetColour();

}  // namespace pass1

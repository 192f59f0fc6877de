// Where a figure lands on the page, in the device's dots.
#pragma once

#include <cstdint>
#include <string>

#include "figures/psfile_special.h"

namespace figures {

// A box of dots on the page: columns left to left + width - 1, rows top
// to top + height - 1 (rows counted downwards, as the page's are).
struct DotBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The figure's box at `dpi` dots per inch, for a special met at column h
// and row v of the page (the figure's lower left corner, unless its offsets
// or its own coordinates move it: FigureBoxFromPlace). Each edge is
// rounded to the nearest dot; a figure of less than a dot is a dot wide
// or high. False, with the reason, when the box would be larger than a
// figure may be (budget::MaxFigureSide, budget::MaxFigurePixels) or
// beyond the page's coordinates.
bool FigureDots(const PsFileSpecial& special, int32_t h, int32_t v, int32_t dpi, DotBox& out, std::string& reason);

}  // namespace figures

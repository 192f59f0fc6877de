// preview.sty's tightpage boxes. With \usepackage[active,tightpage]{preview}
// the document's header holds the special "!/preview@tightpage true def"
// and every page a special "ps::L B R T ht dp wd": the border preview adds
// on each side (left, bottom, right, top) and TeX's box (height, depth,
// width), seven integers in scaled points. Such a page's image is the box
// with its border, whatever the crop asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "frontend/dvipng_geometry.h"

namespace frontend {

// Whether a special is the header that turns tightpage boxes on.
bool IsTightpageHeader(std::string_view special);

// The seven integers of a page's special, in scaled points.
struct TightpageBorder {
  int32_t left = 0, bottom = 0, right = 0, top = 0;  // preview's border (negative outwards for left, bottom)
  int32_t height = 0, depth = 0, width = 0;          // TeX's box
};

// The special's numbers, or nothing when it is not seven integers after
// "ps::" (separated by blanks).
std::optional<TightpageBorder> ReadTightpageSpecial(std::string_view special);

// The box in output pixels from the origin's point (the baseline's left
// end): with f = pixelsPerInch / (72.27 x 65536), left = floor(L f),
// right = ceil((wd + R) f), top = floor(-(ht + T) f), bottom =
// ceil((dp - B) f). The image's height is then -top and its depth bottom.
PixelBox TightpageBox(const TightpageBorder& border, int pixelsPerInch);

// The same box on the page: the origin's point is the left edge of the
// origin's pixel and the lower edge of its row.
PixelBox TightpageBoxOnPage(const TightpageBorder& border, int pixelsPerInch, PixelPoint origin);

}  // namespace frontend

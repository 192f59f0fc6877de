// preview.sty's tightpage boxes (the specials: lib/dvi/preview_special.h).
// Such a page's image is TeX's box with preview's border, whatever the
// crop asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dvi/preview_special.h"
#include "frontend/dvipng_geometry.h"

namespace frontend {

// The header and the page's special are read by lib/dvi/preview_special.h.
using ::IsTightpageHeader;
using ::ReadTightpageSpecial;
using ::TightpageBorder;

// The box in output pixels from the origin's point (the baseline's left
// end): with f = pixelsPerInch / (72.27 x 65536), left = floor(L f),
// right = ceil((wd + R) f), top = floor(-(ht + T) f), bottom =
// ceil((dp - B) f). The image's height is then -top and its depth bottom.
PixelBox TightpageBox(const TightpageBorder& border, int pixelsPerInch);

// The same box on the page: the origin's point is the left edge of the
// origin's pixel and the lower edge of its row.
PixelBox TightpageBoxOnPage(const TightpageBorder& border, int pixelsPerInch, PixelPoint origin);

}  // namespace frontend

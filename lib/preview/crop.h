// Where a preview's image lies on its page, in output pixels, and what
// its report says of it: the crop of -T and -O, the baseline, and
// preview.sty's tightpage boxes. The first pass crops each page with
// these; the previews' front end reads its options into a CropChoice.
//
// Pixels are counted from the page's top-left pixel, columns rightwards
// and rows downwards; a box holds columns left..right-1 and rows
// top..bottom-1 and may reach past the page (a window, a border).
#pragma once

#include <cstdint>
#include <optional>

#include "dvi/preview_special.h"

namespace preview {

// What part of a page becomes the image.
enum class CropKind {
  Page,    // the whole page, as the postamble sizes it (pagerast's default)
  Bbox,    // the ink joined with the origin's pixel (-T bbox)
  Tight,   // the ink alone (-T tight)
  Window,  // a window of a given size at the origin (-T W,H)
};

struct PixelBox {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  int64_t Width() const { return right - left; }
  int64_t Height() const { return bottom - top; }
  bool operator==(const PixelBox&) const = default;
};

struct PixelPoint {
  int64_t column = 0, row = 0;
};

// What the crop reads of a page: the box of its ink (any colour, white
// included), or none for a page with no ink; the pixel that holds the DVI
// origin (h = v = 0); and the whole page.
struct PageLayout {
  std::optional<PixelBox> ink;
  PixelPoint origin;
  PixelBox page;
};

// How much of the page, in output pixels: -T, and for a window its size
// and -O, the origin's place in it (to the right of and below the
// window's top-left pixel).
struct CropChoice {
  CropKind kind = CropKind::Bbox;
  int64_t windowWidth = 1, windowHeight = 1;
  int64_t offsetX = 0, offsetY = 0;
};

// The image's box on the page. -T tight: the ink's box, or for a page
// with no ink the origin's pixel alone (a 1 x 1 image). -T bbox: the ink's
// box joined with the origin's pixel. -T W,H: a window W x H pixels (at
// least 1 x 1) whose top-left pixel is the origin's, or -O x,y to the left
// of and above it. The whole page otherwise.
PixelBox CropBox(const PageLayout& layout, const CropChoice& choice);

// What a page's report says of its image.
struct ImageMeasure {
  int64_t depth = 0, height = 0, width = 0;
  bool operator==(const ImageMeasure&) const = default;
};

// The baseline is the lower edge of the row that holds the origin: the
// height is the image's rows above it, the depth its rows below (either
// may be negative when the image lies wholly on one side), so that depth +
// height is always the image's height.
ImageMeasure MeasureImage(const PixelBox& image, int64_t originRow);

// A tightpage page's box in output pixels from the origin's point (the
// baseline's left end): with f = pixelsPerInch / (72.27 x 65536), left =
// floor(L f), right = ceil((wd + R) f), top = floor(-(ht + T) f), bottom =
// ceil((dp - B) f). The image's height is then -top and its depth bottom.
PixelBox TightpageBox(const TightpageBorder& border, int pixelsPerInch);

// The same box on the page: the origin's point is the left edge of the
// origin's pixel and the lower edge of its row.
PixelBox TightpageBoxOnPage(const TightpageBorder& border, int pixelsPerInch, PixelPoint origin);

}  // namespace preview

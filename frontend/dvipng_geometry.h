// Where a preview's image lies on its page, in output pixels, and what
// its report says of it: the crop of -T and -O, and the baseline.
//
// Pixels are counted from the page's top-left pixel, columns rightwards
// and rows downwards; a box holds columns left..right-1 and rows
// top..bottom-1 and may reach past the page (a window, a border).
#pragma once

#include <cstdint>
#include <optional>

#include "frontend/dvipng_options.h"

namespace frontend {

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

// How much of the page: -T and -O at the output's pixels per inch.
struct CropChoice {
  CropKind kind = CropKind::Bbox;
  double windowWidth = 0, windowHeight = 0;  // inches
  double offsetX = 0, offsetY = 0;           // inches
  int pixelsPerInch = 100;
};

CropChoice CropOf(const PreviewOptions& options, int pixelsPerInch);

// The image's box on the page. -T tight: the ink's box, or for a page
// with no ink the origin's pixel alone (a 1 x 1 image). -T bbox: the ink's
// box joined with the origin's pixel. -T W,H: a window W x H pixels whose
// top-left pixel is the origin's, or -O x,y to the left of and above it.
// The whole page otherwise.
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

}  // namespace frontend

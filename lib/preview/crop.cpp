// The crop of a preview, its baseline and preview.sty's tightpage boxes.
#include "preview/crop.h"

#include <algorithm>

namespace preview {

namespace {

// Smallest box holding both. An empty box is not skipped: its edges still stretch the result.
PixelBox Join(const PixelBox& a, const PixelBox& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Scaled points to pixels, exactly: a pixel is 7227 x 65536 / (100 N)
// scaled points. The products stay far inside 64 bits: |sp| < 2^33 and
// 100 N < 2^24.
constexpr int64_t kSpPerHundredthInch = 7227LL * 65536;

// Division truncates towards zero, so an inexact quotient of operands with opposite signs is
// lowered by one: -7 / 2 gives -3, then -4.
int64_t FloorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDivide(int64_t a, int64_t b) { return -FloorDivide(-a, b); }

}  // namespace

PixelBox CropBox(const PageLayout& layout, const CropChoice& choice) {
  const PixelBox originPixel{layout.origin.column, layout.origin.row, layout.origin.column + 1,
                             layout.origin.row + 1};
  switch (choice.kind) {
    case CropKind::Tight: return layout.ink.value_or(originPixel);
    // The ink is tested first because Join needs two real boxes.
    case CropKind::Bbox: return layout.ink ? Join(*layout.ink, originPixel) : originPixel;
    case CropKind::Window: {
      // With the origin in column 300 and offsetX 72 the window starts at column 228; a larger
      // offset makes left negative, and nothing is clamped to the page.
      const int64_t left = layout.origin.column - choice.offsetX;
      const int64_t top = layout.origin.row - choice.offsetY;
      // A window is at least a pixel across and down.
      const int64_t width = std::max<int64_t>(1, choice.windowWidth);
      const int64_t height = std::max<int64_t>(1, choice.windowHeight);
      return {left, top, left + width, top + height};
    }
    case CropKind::Page: break;
  }
  return layout.page;
}

ImageMeasure MeasureImage(const PixelBox& image, int64_t originRow) {
  // For rows 10 to 29 (bottom 30) and originRow 24, the baseline is 25, the depth 5 and the height
  // 15.
  const int64_t baseline = originRow + 1;
  return {image.bottom - baseline, baseline - image.top, image.Width()};
}

PixelBox TightpageBox(const TightpageBorder& b, int pixelsPerInch) {
  const int64_t n = 100LL * pixelsPerInch;
  const auto scaled = [n](int64_t sp) { return sp * n; };
  // Left and top round down, right and bottom up, so a partly covered pixel stays inside. At 100
  // pixels per inch, 65536 sp is 1.38 pixels: 1 as a left edge, 2 as a right.
  return {FloorDivide(scaled(b.left), kSpPerHundredthInch),
          FloorDivide(scaled(-(int64_t{b.height} + b.top)), kSpPerHundredthInch),
          CeilDivide(scaled(int64_t{b.width} + b.right), kSpPerHundredthInch),
          CeilDivide(scaled(int64_t{b.depth} - b.bottom), kSpPerHundredthInch)};
}

PixelBox TightpageBoxOnPage(const TightpageBorder& border, int pixelsPerInch, PixelPoint origin) {
  const PixelBox box = TightpageBox(border, pixelsPerInch);
  // Must match the baseline in MeasureImage, which then yields -box.top as height and box.bottom
  // as depth.
  const int64_t baseline = origin.row + 1;
  return {origin.column + box.left, baseline + box.top, origin.column + box.right, baseline + box.bottom};
}

}  // namespace preview

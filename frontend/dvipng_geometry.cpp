// The crop of a preview and its baseline.
#include "frontend/dvipng_geometry.h"

#include <algorithm>
#include <cmath>

namespace frontend {

namespace {

int64_t Pixels(double inches, int pixelsPerInch) { return std::llround(inches * pixelsPerInch); }

PixelBox Join(const PixelBox& a, const PixelBox& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

CropChoice CropOf(const PreviewOptions& o, int pixelsPerInch) {
  return {o.crop, o.windowWidth, o.windowHeight, o.offsetX, o.offsetY, pixelsPerInch};
}

PixelBox CropBox(const PageLayout& layout, const CropChoice& choice) {
  const PixelBox originPixel{layout.origin.column, layout.origin.row, layout.origin.column + 1,
                             layout.origin.row + 1};
  switch (choice.kind) {
    case CropKind::Tight: return layout.ink.value_or(originPixel);
    case CropKind::Bbox: return layout.ink ? Join(*layout.ink, originPixel) : originPixel;
    case CropKind::Window: {
      const int64_t left = layout.origin.column - Pixels(choice.offsetX, choice.pixelsPerInch);
      const int64_t top = layout.origin.row - Pixels(choice.offsetY, choice.pixelsPerInch);
      // A window is at least a pixel across and down.
      const int64_t width = std::max<int64_t>(1, Pixels(choice.windowWidth, choice.pixelsPerInch));
      const int64_t height = std::max<int64_t>(1, Pixels(choice.windowHeight, choice.pixelsPerInch));
      return {left, top, left + width, top + height};
    }
    case CropKind::Page: break;
  }
  return layout.page;
}

ImageMeasure MeasureImage(const PixelBox& image, int64_t originRow) {
  const int64_t baseline = originRow + 1;
  return {image.bottom - baseline, baseline - image.top, image.Width()};
}

}  // namespace frontend

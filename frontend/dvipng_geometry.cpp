// The crop the options ask for, in output pixels.
#include "frontend/dvipng_geometry.h"

#include <cmath>

namespace frontend {

namespace {

int64_t Pixels(double inches, int pixelsPerInch) { return std::llround(inches * pixelsPerInch); }

}  // namespace

CropChoice CropOf(const PreviewOptions& o, int pixelsPerInch) {
  return {o.crop, Pixels(o.windowWidth, pixelsPerInch), Pixels(o.windowHeight, pixelsPerInch),
          Pixels(o.offsetX, pixelsPerInch), Pixels(o.offsetY, pixelsPerInch)};
}

}  // namespace frontend

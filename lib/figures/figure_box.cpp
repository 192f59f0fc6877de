// A figure's box from big points to dots.
#include "figures/figure_box.h"

#include <cmath>
#include <limits>

#include "figures/raster.h"

namespace figures {

namespace {

constexpr double kBigPointsPerInch = 72;

// Dots from the place to an edge; false when it is beyond any page.
bool EdgeDots(double bp, int32_t dpi, int64_t& out) {
  const double dots = std::round(bp * dpi / kBigPointsPerInch);
  if (!(std::fabs(dots) < 1e9)) return false;
  out = static_cast<int64_t>(dots);
  return true;
}

}  // namespace

bool FigureDots(const PsFileSpecial& special, int32_t h, int32_t v, int32_t dpi, DotBox& out, std::string& reason) {
  const BpBox box = FigureBoxFromPlace(special);
  int64_t left, right, top, bottom;
  if (dpi <= 0 || !EdgeDots(box.left, dpi, left) || !EdgeDots(box.right, dpi, right) ||
      !EdgeDots(box.top, dpi, top) || !EdgeDots(box.bottom, dpi, bottom)) {
    reason = "the figure's box is beyond the page";
    return false;
  }
  left += h;
  right += h;
  // Rows count downwards; the box's top is its largest y.
  top = v - top;
  bottom = v - bottom;
  if (right <= left) right = left + 1;
  if (bottom <= top) top = bottom - 1;
  const int64_t width = right - left, height = bottom - top;
  if (!RasterSizeAllowed(width, height)) {
    reason = "the figure's box of " + std::to_string(width) + " by " + std::to_string(height) +
             " dots is larger than a figure may be";
    return false;
  }
  constexpr int64_t kMost = std::numeric_limits<int32_t>::max(), kLeast = std::numeric_limits<int32_t>::min();
  if (left < kLeast || right > kMost || top < kLeast || bottom > kMost) {
    reason = "the figure's box is beyond the page";
    return false;
  }
  out = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(width),
         static_cast<int32_t>(height)};
  return true;
}

}  // namespace figures

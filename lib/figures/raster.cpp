// The size check every decoder and the scaler make before they allocate.
#include "figures/raster.h"

#include "base/budgets.h"

namespace figures {

bool RasterSizeAllowed(int64_t width, int64_t height) {
  // The sides are tested before the product is formed, so huge arguments are refused without being
  // multiplied.
  return width >= 1 && height >= 1 && width <= budget::MaxFigureSide && height <= budget::MaxFigureSide &&
         width * height <= budget::MaxFigurePixels;
}

// When the size is refused, out keeps its old size and pixels.
bool AllocateRaster(int64_t width, int64_t height, Raster& out, std::string& error) {
  if (!RasterSizeAllowed(width, height)) {
    error = "a picture of " + std::to_string(width) + " by " + std::to_string(height) +
            " pixels is more than a figure may have (" + std::to_string(budget::MaxFigurePixels) +
            " pixels, " + std::to_string(budget::MaxFigureSide) + " a side)";
    return false;
  }
  out.width = static_cast<int32_t>(width);
  out.height = static_cast<int32_t>(height);
  // assign overwrites a reused raster's old pixels too; 3 by 2 pixels take 24 zero bytes.
  out.rgba.assign(static_cast<size_t>(width * height * 4), 0);
  return true;
}

}  // namespace figures

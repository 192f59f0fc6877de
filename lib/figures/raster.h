// A decoded figure: 8-bit RGBA pixels, the top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace figures {

// width * height pixels of 4 bytes each: red, green, blue and alpha (255
// opaque, 0 clear), not multiplied by alpha; rows top first, with no gaps.
struct Raster {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;

  int64_t Bytes() const { return static_cast<int64_t>(rgba.size()); }
};

// Whether a figure of that size is one the run may hold (each side from 1
// to budget::MaxFigureSide, at most budget::MaxFigurePixels in all).
bool RasterSizeAllowed(int64_t width, int64_t height);

// Makes the raster width by height, every pixel clear; false, with the
// reason, when the size is not allowed.
bool AllocateRaster(int64_t width, int64_t height, Raster& out, std::string& error);

}  // namespace figures

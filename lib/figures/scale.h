// Resizing a figure's raster to the pixels of its box.
#pragma once

#include <cstdint>
#include <string>

#include "figures/raster.h"

namespace figures {

// Scales in to width by height pixels by area averaging: each new pixel
// is the mean of the part of the picture it covers, each old pixel
// counted by the area it shares with it, so that a line thinner than a
// new pixel is kept as a lighter line rather than dropped or doubled.
// Colours are averaged weighted by their alpha (a clear pixel's colour
// counts for nothing). The same size is an exact copy. False, with the
// reason, when the new size is not one a figure may have.
bool ScaleRaster(const Raster& in, int32_t width, int32_t height, Raster& out, std::string& error);

}  // namespace figures

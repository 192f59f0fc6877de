// Pictures decoded from their bytes in memory into RGBA rasters.
//
// Each decoder reads only the bytes it is given, checks the picture's
// size against the figure budgets (budget::MaxFigurePixels,
// budget::MaxFigureSide) before it allocates anything for the pixels, and
// gives one line of reason for any picture it cannot decode whole. Only
// the first picture of a file is decoded (a GIF's first frame, over its
// screen cleared to transparent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "figures/figure_file.h"
#include "figures/raster.h"

namespace figures {

// PNG of every colour type and depth: palettes and tRNS become alpha,
// 16-bit samples are cut to 8, interlaced images are read whole.
bool DecodePng(const uint8_t* data, size_t size, Raster& out, std::string& error);

// JPEG: greyscale, YCbCr and RGB, and CMYK or YCCK (Adobe's inverted
// form when the file says so), baseline or progressive; opaque.
bool DecodeJpeg(const uint8_t* data, size_t size, Raster& out, std::string& error);

// GIF87a and GIF89a: the first frame, at its place on the screen, its
// transparent colour clear.
bool DecodeGif(const uint8_t* data, size_t size, Raster& out, std::string& error);

// The decoder of the kind; PostScript and unknown kinds have none here.
bool DecodePicture(FigureKind kind, const uint8_t* data, size_t size, Raster& out, std::string& error);

}  // namespace figures

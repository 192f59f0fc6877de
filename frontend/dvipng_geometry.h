// A preview's crop as the command line asks for it: -T and -O, their
// lengths turned into output pixels. The crop itself, the baseline and
// preview.sty's tightpage boxes are lib/preview/crop.h's.
#pragma once

#include "frontend/dvipng_options.h"
#include "preview/crop.h"

namespace frontend {

using preview::CropBox;
using preview::CropChoice;
using preview::ImageMeasure;
using preview::MeasureImage;
using preview::PageLayout;
using preview::PixelBox;
using preview::PixelPoint;
using preview::TightpageBox;
using preview::TightpageBoxOnPage;

// The crop of the options at the output's pixels per inch: a window's
// size and offset rounded to the nearest pixel.
CropChoice CropOf(const PreviewOptions& options, int pixelsPerInch);

}  // namespace frontend

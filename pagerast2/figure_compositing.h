// Figures on the page's image. The page reader makes each figure's pixels
// at its size in the image (once a run for each file and size, through the
// run's figure cache); the painters lay them on the page under its ink:
// the figure over the page's background, then the ink over the figure.
#pragma once

#include <cstdint>
#include <vector>

#include "pagerast2/image_output.h"
#include "pagerast2/page_task.h"

namespace pass2 {

// A figure's box in the image's pixels (rows top first), as the painters
// reduce the page's dots: a pixel of the bottom row holds the page's last
// yFactor dot rows, a pixel of the first column its first xFactor columns.
// Each edge goes to the nearest pixel edge; a figure is at least a pixel.
struct PixelBox {
  int32_t left, top, width, height;
};
PixelBox FigurePixels(const PageFigure& figure, int32_t pageRows, int xFactor, int yFactor, int imageRows);

// Page reader (its one thread): gives each of the page's figures its
// pixels, or warns, naming the file, of one it cannot draw (a file that
// cannot be read or decoded, a figure larger than a figure may be, a
// Ghostscript that fails or is too slow, PostScript under -G); the page is
// then painted without it.
void DrawPageFigures(PageTask& task);

// Grey images: an image output that lays the figures of the page being
// painted on its rows as they pass to out. One for each painting thread.
ImageOutput* FigureCompositingOutput(ImageOutput* out);
// The figures of the page the calling thread paints next (null: none).
void SetPaintedFigures(const std::vector<PageFigure>* figures);

// Pages in colour: lays the task's figures under the ink of the canvas's
// pixels (columns x rows, RGBA, top row first).
void CompositeFiguresRgba(const PageTask& task, int columns, int rows, std::vector<uint8_t>& rgba);

}  // namespace pass2

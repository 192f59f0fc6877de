// The colour painter: a page whose objects carry colours (or any page when
// the run's ink or background is not black on white) becomes RGBA pixels.
//
// Every dot of the page takes the ink of the highest layer that covers it
// (later colour runs of the document cover earlier ones); an output pixel
// of xFactor x yFactor dots then has coverage c = its inked dots times the
// grey factor over 255 (the grey value the grey reducer makes, so that
// black ink on white is exactly the grey page), shaped by the gamma as
// 1 - (1 - c)^gamma, and is bg + (ink - bg) x c per channel, ink being the
// mean colour of its inked dots.
#pragma once

#include <cstdint>
#include <vector>

#include "pagerast2/page_task.h"
#include "pagerast2/pass_two.h"

namespace pass2 {

// What the painting needs of the run and the page.
struct ColourGeometry {
  int32_t pageRows, pageColumns;  // the page's records count their rows from pageRows
  int xFactor, yFactor;
  int outputWidth;  // pixels of a row that carry dots; the image's last column is blank
  int greyFactor;
  int columns, rows;  // the image's
  // The page row the image's lowest pixel row ends at (its last yFactor
  // dot rows up to this one); -1: pageRows.
  int32_t imageBottom = -1;
  int32_t ImageBottom() const { return imageBottom < 0 ? pageRows : imageBottom; }
};

// The page's pixels: columns x rows, 4 bytes each (red, green, blue, alpha),
// top row first. keepAlpha: the file is to carry alpha whatever the pixels.
struct ColourCanvas {
  std::vector<uint8_t> rgba;
  bool keepAlpha = false;
};

// Paints the task's records (its words, glyphs and colours as the page
// reader left them) into canvas.
void PaintColourPixels(const PageTask& task, const ColourChoice& choice, const ColourGeometry& geometry,
                       ColourCanvas& canvas);

// A PNG encoder of colour pages and what it keeps from page to page
// (png_image_output.cpp).
class ColourEncoder;
ColourEncoder* NewColourEncoder();
void DeleteColourEncoder(ColourEncoder* encoder);
// The page's pixels as a PNG file appended to bytes.
void EncodeColourImage(ColourEncoder& encoder, const ImageShape& shape, const ColourCanvas& canvas,
                       std::vector<uint8_t>& bytes);

}  // namespace pass2

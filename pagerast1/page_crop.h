// Pages cut to their previews (-C): the sheet their objects are placed
// on, the window each page is painted in, and the options that ask for it.
//
// A cut page's objects are placed on a sheet as large as a page may be
// painted at, with the DVI origin near its middle, so that nothing a
// snippet holds is cut however far it reaches above its baseline or to
// the left of its origin. When the page ends, its window is the crop (in
// output pixels) joined with the box of everything on it; its records are
// moved into the window and written with the window's record first.
#pragma once

#include <cstdint>
#include <string>

#include "pagerast1/page_objects.h"
#include "preview/crop.h"

namespace pass1 {

// -C's value: "tight", "bbox", or "W,H,X,Y" (a window W x H output pixels
// whose top-left pixel lies X columns left of and Y rows above the
// origin's pixel). False, with a reason, for anything else.
bool ReadCropChoice(const char* text, preview::CropChoice& choice, std::string& reason);

// -Q's value: dots per output pixel, 1 to budget::MaxCropReduction; 0 for
// anything else.
int32_t ReadPixelDots(const char* text);

// The sheet of a cut page, in dots: whole pixels across and down, the DVI
// origin at the first dot of a pixel.
struct CropSheet {
  int32_t columns, rows;
  int32_t originColumn, originRow;
};
CropSheet CropSheetFor(int32_t pixelDots);

// Geometry for -C: the sheet for Settings.pixelDots, whatever the
// postamble says of the pages' sizes.
void ComputeCropGeometry();

// Where the current page is written: the dots its objects are moved left
// and up by, the rows and columns it is painted at, whether it carries a
// window record, and its image in output pixels.
struct PageFrame {
  int64_t left = 0, top = 0;
  int32_t rows = 0, columns = 0;
  bool window = false;
  PageImage image;
  // The window record's image box, in dots of the window.
  int32_t imageLeft = 0, imageTop = 0, imageWidth = 0, imageHeight = 0;
};

// The whole page, as the head sizes it (pages without -C).
PageFrame WholePageFrame();

// The window of the current page from its ink, its tightpage box and -C;
// a window larger than the sheet is cut to it with a warning.
PageFrame CroppedPageFrame();

// The window record of a cut page, first of its records.
void WritePageWindow(const PageFrame& frame);

}  // namespace pass1

// Grey reduction: band rows, taken in page order, become output rows of
// grey values, one for every xFactor x yFactor block of dots.
#pragma once

#include <cstdint>

#include "pagerast2/band.h"
#include "pagerast2/image_output.h"

namespace pass2 {

// Rows of dots as the band hands them over: count rows, each the row above
// the one before it on the page, row i at bits + i x the geometry's band
// stride, laid out like a band row. ink[i] marks the words of row i that
// may hold ink (as the band's ink masks do); all its other words are zero.
struct DotRows {
  const uint8_t* bits;
  const InkWords* ink;
  int count;
};

struct GreyGeometry {
  int xFactor;      // dots per output pixel across (1 to 8 for the bit-sliced reducer)
  int yFactor;      // dots per output pixel down; xFactor x yFactor <= 255
  int outputWidth;  // grey values per output row; outputWidth x xFactor dots fit a band row
  int greyFactor;   // a pixel's grey value is its dot count times this
  BandWidth band;   // the band rows' size and ink masks
};

// Every yFactor rows make one output row: pixel i counts the inked dots of
// columns i x xFactor to i x xFactor + xFactor - 1 of those rows. A row
// with ink goes to the image with outputWidth values; one without is
// skipped. The rows given so far on a page that do not yet make a whole
// output row wait for the next ones, and at the page's end make its last
// row when they hold ink.
class GreyReducer {
 public:
  // Takes the next rows up the page. The rows are only read, and may be
  // changed once the call returns.
  virtual void AddRows(const DotRows& rows) = 0;
  // Takes n blank rows. Whole output rows among them are skipped in one go.
  virtual void AddBlankRows(int n) = 0;
  // Writes the output row that the page's last rows began, when it holds
  // ink, scaled like every row (the image's last row, which in landscape
  // holds the page's leftmost ink); a blank one is left out. Then the
  // reducer is ready for a new page.
  virtual void FinishPage() = 0;
  // Drops the rows of an output row not yet complete, for a new page.
  virtual void RestartPage() = 0;

 protected:
  ~GreyReducer() = default;
};

// The program's reducer: dots counted word-parallel. There is one in the
// process; a second call sets it up afresh.
GreyReducer* BitSlicedGreyReducer(const GreyGeometry& geometry, ImageOutput* image);

// At one dot a pixel there is nothing to count: every band row is an
// output row, its dots handed to the image as they are (those past
// outputWidth left out), and a row without ink there is skipped. The
// calls the image gets are those of the reducers above, the rows as dots
// instead of grey values. There is one in the process; a second call sets
// it up afresh.
GreyReducer* DotRowPassThrough(const GreyGeometry& geometry, DotImageOutput* image);

// The same reduction counted dot by dot, for any factors whose counts fit
// a grey byte: the reference the fast one is checked against. There is one in
// the process; a second call sets it up afresh.
GreyReducer* PlainGreyReducer(const GreyGeometry& geometry, ImageOutput* image);

}  // namespace pass2

// An independent reference rendering of DVI documents, built only from what
// TeX's own tools print: dvitype's listing gives every character and rule
// with its pixel position (hh, vv), pktype's listing gives every glyph's
// shape and offsets. From those it composes each page dot by dot in our
// page geometry and reduces it to grey images the way our second pass
// does, so the end-to-end tests can compare the programs' output with
// something that shares none of their code.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/rledecode.h"

namespace refrender {

// The full path of a program found through PATH, or "" when absent.
std::string FindProgram(const std::string& name);

// ---- Glyphs, from pktype --------------------------------------------------

// One glyph: rows top to bottom, one byte per dot (1 = ink).
struct Bitmap {
  int height = 0, width = 0;
  std::vector<uint8_t> dots;
  uint8_t At(int row, int col) const {
    return dots[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)];
  }
};

struct PkGlyph {
  Bitmap bitmap;
  int xOffset = 0, yOffset = 0;  // pktype's X-offset and Y-offset
};

struct PkFont {
  std::map<int, PkGlyph> glyphs;  // by character code
};

// Reads pktype's listing: the packed runs ("(white)", black and "[repeat]")
// or, for bitmapped characters, the rows of '*' and '.'. Runs must fill each
// glyph exactly. On failure returns false and says why in error.
bool ParsePkType(const std::string& listing, PkFont& font, std::string& error);

// ---- Pages, from dvitype --------------------------------------------------

struct DviFont {
  std::string name;
  int scaled = 1000;  // dvitype's "scaled": size with magnification, in thousandths of the design size
};

struct Mark {
  bool rule = false;
  int font = 0, code = 0;   // characters: DVI font number and character code
  int rows = 0, cols = 0;   // rules: height and width in dots as dvitype rounds them
  int hh = 0, vv = 0;       // dvitype's pixel position (its origin at 0, 0)
};

struct DviPage {
  int count0 = 0;
  std::vector<Mark> marks;
};

struct DviListing {
  int64_t numerator = 0, denominator = 0;
  int64_t mag = 0;      // the magnification dvitype worked with
  int64_t fileMag = 0;  // the file's own when dvitype was given another, else 0
  int64_t maxv = 0, maxh = 0;
  std::map<int, DviFont> fonts;
  std::vector<DviPage> pages;
};

// Reads dvitype's listing at output level 4.
bool ParseDviType(const std::string& listing, DviListing& out, std::string& error);

// ---- Our page geometry ----------------------------------------------------

struct Options {
  bool landscape = false;  // pagerast1 -h
  bool centre = false;     // pagerast1 -c
  int userMag = 1000;      // pagerast1 -m
};

struct Geometry {
  int pageRows = 0, pageColumns = 0;
  int originH = 0, originV = 0;  // the dot position every page starts at
};

Geometry ComputeGeometry(const DviListing& dvi, const Options& options);

// ---- Composed pages ---------------------------------------------------------

// A rectangle of page dots: rows from the top of the page, columns from the
// left. A window covers part of the page; painting outside it is dropped.
struct DotPage {
  int row0 = 0, col0 = 0, rows = 0, cols = 0;
  std::vector<uint8_t> dots;
  DotPage() = default;
  DotPage(int r0, int c0, int nRows, int nCols);
  bool Inside(int r, int c) const { return r >= row0 && c >= col0 && r < row0 + rows && c < col0 + cols; }
  uint8_t At(int r, int c) const {
    return Inside(r, c) ? dots[static_cast<size_t>(r - row0) * static_cast<size_t>(cols) +
                               static_cast<size_t>(c - col0)]
                        : 0;
  }
  void Set(int r, int c) {
    if (Inside(r, c))
      dots[static_cast<size_t>(r - row0) * static_cast<size_t>(cols) + static_cast<size_t>(c - col0)] = 1;
  }
};

// One thing placed on a page, in page dots after turning and clipping: a
// glyph (bitmap already in page orientation) or a solid rectangle.
struct Object {
  std::shared_ptr<const Bitmap> glyph;  // null for a rule
  int top = 0, left = 0, height = 0, width = 0;
  int dr = 0, dc = 0;  // a shift tried when explaining differences
  std::string what;    // for messages: "char 65 of cmr10 at hh 300 vv 512"
  bool Touches(int r0, int c0, int r1, int c1) const {  // half-open rectangle
    int t = top + dr, l = left + dc;
    return t < r1 && t + height > r0 && l < c1 && l + width > c0;
  }
};

void Paint(const Object& object, DotPage& page);

struct RefPage {
  int count0 = 0;
  std::vector<Object> objects;
  int dropped = 0;  // characters left off for lying beyond an edge
};

struct Document {
  Geometry geometry;
  bool landscape = false;
  std::vector<RefPage> pages;
};

// Places every mark of the listing on our page: shifts dvitype's positions
// to our origin, drops characters beyond the edges and clips rules as our
// first pass does, turns everything a quarter turn for landscape.
bool Compose(const DviListing& dvi, const std::map<int, PkFont>& fonts, const Options& options,
             Document& doc, std::string& error);

// Runs dvitype on the DVI file (TFM files from tfmDir) and pktype on the PK
// file of every font (from pkDir, at the resolution the font is wanted at,
// give or take 2), then composes the document.
bool Render(const std::string& dviPath, const std::string& tfmDir, const std::string& pkDir,
            const Options& options, Document& doc, std::string& error);

// The whole page as dots: rows 0 to pageRows (one below the last row, which
// the first output row starts with), 2552 columns.
DotPage ComposePage(const RefPage& page, const Geometry& geometry);

// ---- Grey reduction ---------------------------------------------------------

// The image our second pass makes of a page: (pageColumns - 1) / xFactor + 1
// columns, the last never written; (pageRows - 1) / yFactor + 1 rows, row 0
// at the bottom. Output row k holds page rows pageRows - yFactor*k - t for
// t = 0 .. yFactor - 1 that lie at or below firstRow, the highest page row
// handed to the image: row 1 on an upright page, the top of the highest
// object on a landscape page, whose image ends there. The last row, which
// firstRow cuts short, holds the dots of its rows up to firstRow. Pixel i
// holds columns i*xFactor .. i*xFactor + xFactor - 1.
struct Reduction {
  int xFactor = 5, yFactor = 5, pageRows = 0, pageColumns = 0;
  int firstRow = 1;
  int Width() const { return (pageColumns - 1) / xFactor + 1; }
  int Height() const { return (pageRows - 1) / yFactor + 1; }
  int GreyFactor() const { return 255 / (xFactor * yFactor); }
  bool Written(int x, int y) const { return x < Width() - 1 && TopRow(y) + yFactor - 1 >= firstRow; }
  // Every row of the block behind output row y was handed to the image.
  bool Whole(int y) const { return TopRow(y) >= firstRow; }
  // The block of dots behind pixel (x, y): top row, left column.
  int TopRow(int y) const { return pageRows - yFactor * y - (yFactor - 1); }
  int LeftColumn(int x) const { return x * xFactor; }
};

// The top of the highest object on the page (at least row 1).
int HighestRow(const RefPage& page);

// Grey value of one pixel from the dots of a page or window.
uint8_t GreyAt(const DotPage& dots, const Reduction& red, int x, int y);

// The whole image as a decoded image (for the ASCII-art helper).
rledecode::Image Reduce(const DotPage& dots, const Reduction& red);

// ---- Comparison -------------------------------------------------------------

struct Comparison {
  int differing = 0;               // pixels that differ before any shift
  int remaining = 0;               // pixels still differing after the shifts
  std::vector<std::string> shifted;  // objects moved a dot to explain differences
  std::string report;              // ASCII art of remaining differences
};

// Compares our image of a page with the reference pixel by pixel. Where they
// differ, tries moving single objects by one dot in any direction (dvitype's
// pixel positions and ours may round a dot apart, since our start position is
// a whole number of DVI units) and keeps a move when it makes the page match
// better. The page's objects keep the shifts found.
Comparison ComparePage(RefPage& page, const Geometry& geometry, const Reduction& red,
                       const rledecode::Image& ours);

}  // namespace refrender

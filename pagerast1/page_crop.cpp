// The sheet, the window and the options of pages cut to their previews.
#include "pagerast1/page_crop.h"

#include <algorithm>
#include <cstdlib>

#include "base/budgets.h"
#include "base/report.h"
#include "base/whole_number.h"
#include "dvi/dvi_reader.h"
#include "dvi/units.h"
#include "pagerast1/pass_one.h"
#include "pagerast1/stream_writer.h"
#include "pagestream/format.h"

namespace pass1 {

static_assert(budget::MaxCroppedPageColumns <= pagestream::MaxPageColumns,
              "a cut page's columns fit a version 3 stream");
static_assert(budget::MaxCroppedPageRows <= pagestream::MaxPageRows, "a cut page's rows fit the advances");
// Even at the largest reduction the sheet is at least one pixel wide; with none, KeepWithin would
// have an empty range to clamp to.
static_assert(budget::MaxCroppedPageColumns / budget::MaxCropReduction > 0);

namespace {

// C++ division cuts toward zero, which is wrong left of or above the origin: -7 / 4 is -1 with a
// remainder, and the correction makes it -2, while 7 / 4 stays 1.
int64_t FloorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// Rounds up by flooring the negated value: 7 over 4 gives 2, and -7 over 4 gives -1.
int64_t CeilDivide(int64_t a, int64_t b) { return -FloorDivide(-a, b); }

// A signed whole number of at most `most` in magnitude, the whole text
// from begin to end; false otherwise.
bool SignedNumber(const char* begin, const char* end, int64_t most, int64_t& value) {
  bool negative = false;
  // Steps past one sign of either kind; only a minus sets the flag.
  if (begin != end && (*begin == '-' || *begin == '+')) negative = *begin++ == '-';
  const int64_t magnitude = WholeNumber(begin, end, most);
  // A negative result marks text that is no number or one above the limit; value is then left
  // untouched.
  if (magnitude < 0) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

// The smallest box that holds both.
preview::PixelBox Join(const preview::PixelBox& a, const preview::PixelBox& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// The part of [low, high) within [0, most), or, when none is, the one
// pixel of it nearest.
void KeepWithin(int64_t& low, int64_t& high, int64_t most) {
  // The low end is settled first, at most - 1 or less, so that l + 1 never exceeds most. With most
  // 100, [120, 150) becomes [99, 100) and [-30, -10) becomes [0, 1). Needs most to be at least 1.
  const int64_t l = std::clamp<int64_t>(low, 0, most - 1);
  const int64_t h = std::clamp<int64_t>(high, l + 1, most);
  low = l;
  high = h;
}

}  // namespace

bool ReadCropChoice(const char* text, preview::CropChoice& choice, std::string& reason) {
  const std::string_view value(text);
  if (value == "tight" || value == "bbox") {
    // Clears window numbers left from an earlier choice.
    choice = {};
    choice.kind = value == "tight" ? preview::CropKind::Tight : preview::CropKind::Bbox;
    return true;
  }
  int64_t numbers[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    const char* end = p;
    while (*end != '\0' && *end != ',') ++end;
    // The first three numbers must end at a comma and the fourth at the end of the text, so both
    // "10,20,0" and "10,20,0,0," are refused.
    if ((i < 3) != (*end == ',') || !SignedNumber(p, end, budget::MaxCropWindowPixels, numbers[i])) {
      reason = "not tight, bbox or W,H,X,Y (a window W x H pixels, its origin X right of and Y below its "
               "top-left pixel)";
      return false;
    }
    p = *end == ',' ? end + 1 : end;
  }
  // Only the size has a lower bound; X and Y may be zero or negative.
  if (numbers[0] < 1 || numbers[1] < 1) {
    reason = "a window is at least 1 x 1 pixels";
    return false;
  }
  choice = {preview::CropKind::Window, numbers[0], numbers[1], numbers[2], numbers[3]};
  return true;
}

// 0 stands for refused text, whether unreadable, zero or above the limit. A caller must check for
// it before dividing by the result.
int32_t ReadPixelDots(const char* text) {
  const int64_t value = WholeNumber(text, budget::MaxCropReduction);
  return value < 1 ? 0 : static_cast<int32_t>(value);
}

// Cuts the largest sheet down to whole pixels and puts the origin on a pixel edge near its middle,
// leaving room on every side. Were the limit 1000 and k 7, there would be 994 columns, or 142
// pixels, with the origin at pixel 71, column 497.
CropSheet CropSheetFor(int32_t pixelDots) {
  const int32_t k = pixelDots;
  const int32_t columns = budget::MaxCroppedPageColumns / k * k;
  const int32_t rows = budget::MaxCroppedPageRows / k * k;
  return {columns, rows, columns / k / 2 * k, rows / k / 2 * k};
}

// The sheet takes the place of the paper, and its middle that of the margins, so ink left of or
// above the DVI origin still has columns and rows to land on.
void ComputeCropGeometry() {
  const CropSheet sheet = CropSheetFor(Settings.pixelDots);
  PageGeometry& g = Geometry;
  g.paperColumns = sheet.columns;
  g.paperRows = sheet.rows;
  g.contentHeight = ToPixels(Dvi.maxHeight);
  g.contentWidth = ToPixels(Dvi.maxWidth);
  g.leftMargin = sheet.originColumn;
  g.topMargin = sheet.originRow;
  g.bottomMargin = 0;
  g.pageRows = sheet.rows;
  g.pageColumns = sheet.columns;
}

PageFrame WholePageFrame() {
  const int64_t k = Settings.pixelDots;
  PageFrame frame;
  frame.rows = Geometry.pageRows;
  frame.columns = Geometry.pageColumns;
  // Rounded up, so a last pixel only partly covered still counts: 1001 columns at 4 dots a pixel
  // make 251.
  frame.image.box = {0, 0, CeilDivide(Geometry.pageColumns, k), CeilDivide(Geometry.pageRows, k)};
  // A turned page's rows run along the DVI page's width.
  const int64_t originRow = Settings.landscape != 0 ? Geometry.leftMargin : Geometry.topMargin;
  frame.image.originRow = FloorDivide(originRow, k);
  return frame;
}

// Works in whole pixels on the sheet and turns back to dots only at the end. Two boxes are kept
// apart: the image, which is the crop asked for, and the painted box, which also takes in ink
// outside it.
PageFrame CroppedPageFrame() {
  const int64_t k = Settings.pixelDots;
  const InkBox& ink = Objects.inkBox;
  preview::PageLayout layout;
  // Ink is rounded outward so no dot is lost: dots 5 to 14 at 4 a pixel become pixels 1 to 4. A
  // blank page leaves layout.ink unset.
  if (!ink.Empty())
    layout.ink = preview::PixelBox{FloorDivide(ink.left, k), FloorDivide(ink.top, k), CeilDivide(ink.right, k),
                                   CeilDivide(ink.bottom, k)};
  layout.origin = {FloorDivide(Geometry.leftMargin, k), FloorDivide(Geometry.topMargin, k)};
  const int64_t sheetColumns = Geometry.pageColumns / k, sheetRows = Geometry.pageRows / k;
  layout.page = {0, 0, sheetColumns, sheetRows};

  preview::PixelBox crop =
      Objects.tightpage
          ? preview::TightpageBoxOnPage(*Objects.tightpage, static_cast<int>(Settings.device.dpi / k), layout.origin)
          : preview::CropBox(layout, Settings.crop);
  // An image has a pixel at least.
  crop.right = std::max(crop.right, crop.left + 1);
  crop.bottom = std::max(crop.bottom, crop.top + 1);

  // Everything on the page is painted, the crop's margin too; what lies
  // past the sheet is not.
  const preview::PixelBox wanted = layout.ink ? Join(crop, *layout.ink) : crop;
  preview::PixelBox image = crop;
  KeepWithin(image.left, image.right, sheetColumns);
  KeepWithin(image.top, image.bottom, sheetRows);
  preview::PixelBox painted = wanted;
  KeepWithin(painted.left, painted.right, sheetColumns);
  KeepWithin(painted.top, painted.bottom, sheetRows);
  // The image has to lie inside the painted box, or the offsets worked out below would be
  // negative.
  painted = Join(painted, image);
  if (painted != wanted)
    ReportWarning("page %ld: its window of %lld x %lld pixels reaches past the %lld x %lld a page may have; cut "
                  "to %lld x %lld",
                  static_cast<long>(Objects.page), static_cast<long long>(wanted.Width()),
                  static_cast<long long>(wanted.Height()), static_cast<long long>(sheetColumns),
                  static_cast<long long>(sheetRows), static_cast<long long>(painted.Width()),
                  static_cast<long long>(painted.Height()));

  PageFrame frame;
  frame.window = true;
  // With k 4, painted columns 10 to 60 and image columns 20 to 50, left is 40, columns 200,
  // imageLeft 40 and imageWidth 120.
  frame.left = painted.left * k;
  frame.top = painted.top * k;
  frame.columns = static_cast<int32_t>(painted.Width() * k);
  frame.rows = static_cast<int32_t>(painted.Height() * k);
  frame.imageLeft = static_cast<int32_t>((image.left - painted.left) * k);
  frame.imageTop = static_cast<int32_t>((image.top - painted.top) * k);
  frame.imageWidth = static_cast<int32_t>(image.Width() * k);
  frame.imageHeight = static_cast<int32_t>(image.Height() * k);
  // This box stays in pixels and counts from the sheet's corner, unlike imageLeft and imageTop.
  frame.image = {image, layout.origin.row};
  return frame;
}

// All six words are in dots, and the image's offsets count from the painted window's corner. Their
// order is part of the record's format.
void WritePageWindow(const PageFrame& frame) {
  WriteExtensionRecord(pagestream::PageWindowKind, 0, 0);
  PutWord(frame.rows);
  PutWord(frame.columns);
  PutWord(frame.imageLeft);
  PutWord(frame.imageTop);
  PutWord(frame.imageWidth);
  PutWord(frame.imageHeight);
}

}  // namespace pass1

// The list of objects placed on the current page, and the page records
// written from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dvi/preview_special.h"
#include "preview/crop.h"

namespace pass1 {

// The colours of the current page: the colours its objects were drawn in,
// numbered from 1 in the order met (0: the run's default ink), the layer
// of each colour change, and the page's own background.
struct PageInks {
  std::vector<uint32_t> colours;  // 0xRRGGBB of colour number i + 1
  int32_t current = 0;            // the ink word of objects added now: layer * InkLayerUnit + colour
  bool stale = true;              // the colour changed since `current` was worked out
  bool hasBackground = false;
  uint32_t background = 0;
  bool full = false;              // more colours than the table holds were met (warned about once)
};
constexpr int32_t InkLayerUnit = 4096;

// A figure placed on the current page: its box in dots, its kind (a
// pagestream::FigureKindCode), its file as found, and for PostScript the
// part of its own coordinates shown, in bp.
struct PlacedFigure {
  int32_t left, top, width, height;
  uint32_t kind;
  std::string path;
  double llx, lly, urx, ury;
};

// The box, in dots, of everything placed on the current page: every
// character's whole raster, every rule piece and every figure, whatever
// its colour (white too). Empty while nothing is placed.
struct InkBox {
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  bool Empty() const { return left >= right || top >= bottom; }
  // Adds the box of columns left..right-1 and rows top..bottom-1 (nothing
  // when it is empty).
  void Add(int64_t l, int64_t t, int64_t r, int64_t b) {
    if (l >= r || t >= b) return;
    left = l < left ? l : left;
    top = t < top ? t : top;
    right = r > right ? r : right;
    bottom = b > bottom ? b : bottom;
  }
};

// What the current page's report tells of its image: its box in output
// pixels and the row of pixels that holds the DVI origin.
struct PageImage {
  preview::PixelBox box;
  int64_t originRow = 0;
};

struct PageObjectList {
  int32_t* yx;   // keyRow * 65536 + column
  int32_t* fcp;  // character or rule-chunk descriptor
  int32_t capacity;
  int32_t free;
  int32_t cursor;
  int32_t page = 0;  // \count0 of the page, for the refusal of a page too full
  int32_t* ink = nullptr;  // the ink word of each object
  PageInks inks;
  std::vector<PlacedFigure> figures;  // in the order the page placed them
  InkBox inkBox;
  // preview.sty's tightpage box of the page, when its header special came
  // first in the file.
  std::optional<TightpageBorder> tightpage;
  long warningsBefore = 0;  // warnings given in the run before the page began
  PageImage image;          // set when the page is written
};

extern PageObjectList Objects;

// Allocates both arrays with 4000 entries; fatal without memory.
void AllocatePageObjects();

void ResetPageObjects();

// Doubles both arrays when the one being added does not fit, up to the
// page budget (base/budgets.h); past it the run stops naming the page.
void GrowObjectArrays();

// Works out the ink word of the current colour on this page.
void ResolveInk();

inline void AddPageObject(int32_t yxWord, int32_t fcpWord) {
  if (--Objects.free < 0) GrowObjectArrays();
  if (Objects.inks.stale) ResolveInk();
  Objects.yx[Objects.cursor] = yxWord;
  Objects.fcp[Objects.cursor] = fcpWord;
  Objects.ink[Objects.cursor] = Objects.inks.current;
  ++Objects.cursor;
}

// The colour stack changed: objects from now on may take another ink.
inline void NoteInkChanged() { Objects.inks.stale = true; }

// The current page's background (the last one its specials give).
void SetPageBackground(uint32_t rgb);

inline int32_t PageObjectCount() { return Objects.capacity - Objects.free; }

// Shell sort of the first n pairs by yx, largest first.
void SortPageObjects(int32_t n);

// Sorts the page and writes its records and the end-of-page pair.
void EndPage();

}  // namespace pass1

// The list of objects placed on the current page, and the page records
// written from it.
#pragma once

#include <cstdint>

namespace pass1 {

struct PageObjectList {
  int32_t* yx;   // keyRow * 65536 + column
  int32_t* fcp;  // character or rule-chunk descriptor
  int32_t capacity;
  int32_t free;
  int32_t cursor;
  int32_t page = 0;  // \count0 of the page, for the refusal of a page too full
};

extern PageObjectList Objects;

// Allocates both arrays with 4000 entries; fatal without memory.
void AllocatePageObjects();

void ResetPageObjects();

// Doubles both arrays when the one being added does not fit, up to the
// page budget (base/budgets.h); past it the run stops naming the page.
void GrowObjectArrays();

inline void AddPageObject(int32_t yxWord, int32_t fcpWord) {
  if (--Objects.free < 0) GrowObjectArrays();
  Objects.yx[Objects.cursor] = yxWord;
  Objects.fcp[Objects.cursor] = fcpWord;
  ++Objects.cursor;
}

inline int32_t PageObjectCount() { return Objects.capacity - Objects.free; }

// Shell sort of the first n pairs by yx, largest first.
void SortPageObjects(int32_t n);

// Sorts the page and writes its records and the end-of-page pair.
void EndPage();

}  // namespace pass1

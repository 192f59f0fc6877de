// The circular band of dot rows that pages are painted through.
//
// Band row indices run 0 to rows - 1 and wrap; moving up the page by one
// row is moving to the next index. The band starts with 600 rows and grows
// only when a glyph taller than that must be painted whole.
#pragma once

#include <cstdint>

#include "pagerast2/pass_two.h"

namespace pass2 {

// Ink of a band row, word by word: bit k set when its 8-byte word k may
// hold ink; every word whose bit is clear is zero. Zero: a blank row.
using InkWords = uint64_t;
static_assert(BandStride % 8 == 0 && BandStride / 8 <= 64, "a band row's words fit one ink mask");

// The words that hold the bytes [first, end), first < end.
inline InkWords WordsOf(int first, int end) {
  int lo = first >> 3, hi = (end + 7) >> 3;  // words [lo, hi)
  InkWords upTo = hi >= 64 ? ~InkWords{0} : (InkWords{1} << hi) - 1;
  return upTo & (~InkWords{0} << lo);
}

struct Band {
  uint8_t* bits;          // rows x BandStride bytes, most significant bit leftmost
  InkWords* ink;          // rows ink masks, one a band row
  int rows;               // band rows
  int start;              // band row of the lowest page row not yet given to the image
  int current;            // band row of the current page row
  int top;                // band row of the highest page row painted since the last write
  int32_t currentPageRow; // page row that `current` stands for
  int column;             // column of the object being painted
  int32_t rowsDone;       // page rows of the current page handed on or skipped
};

// Every painting thread has a band of its own.
extern constinit thread_local Band TheBand;

inline uint8_t* BandRow(int index) { return TheBand.bits + static_cast<intptr_t>(index) * BandStride; }

// Distance of a band row above `start`.
inline int Rel(int index) {
  int d = index - TheBand.start;
  return d < 0 ? d + TheBand.rows : d;
}

// The band row n rows above index (0 <= n < rows).
inline int Up(int index, int n) {
  int i = index + n;
  return i >= TheBand.rows ? i - TheBand.rows : i;
}

// Notes that band row index may have ink in the given words.
inline void MarkInk(int index, InkWords words) { TheBand.ink[index] |= words; }

inline int FreeRows() { return TheBand.rows - Rel(TheBand.current); }

// Makes the band hold at least `rows` rows, keeping what is painted.
void GrowBand(int rows);

}  // namespace pass2

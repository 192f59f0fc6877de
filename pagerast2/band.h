// The circular band of dot rows that pages are painted through.
//
// Band row indices run 0 to rows - 1 and wrap; moving up the page by one
// row is moving to the next index. The band starts with 600 rows and grows
// only when a glyph taller than that must be painted whole.
#pragma once

#include <bit>
#include <cstdint>

#include "pagerast2/pass_two.h"

namespace pass2 {

// Ink of a band row, word by word: bit k set when its 8-byte words k <<
// inkShift to (k + 1) << inkShift (one word, k, in a band of 64 words or
// fewer) may hold ink; every word whose bit is clear is zero. Zero: a
// blank row.
using InkWords = uint64_t;
static_assert(BandStride % 8 == 0 && BandStride / 8 <= 64, "a narrow band row's words fit one ink mask");

// The ink bits of the bytes [first, end), first < end, each bit standing
// for 8 << inkShift bytes.
inline InkWords WordsOf(int first, int end, int inkShift = 0) {
  const int shift = 3 + inkShift;
  int lo = first >> shift, hi = (end + (1 << shift) - 1) >> shift;  // bits [lo, hi)
  InkWords upTo = hi >= 64 ? ~InkWords{0} : (InkWords{1} << hi) - 1;
  return upTo & (~InkWords{0} << lo);
}

// The words [*first, *end) a non-zero ink mask stands for, in a row of
// rowWords words.
inline void InkSpan(InkWords ink, int inkShift, int rowWords, int* first, int* end) {
  *first = std::countr_zero(ink) << inkShift;
  const int hi = (64 - std::countl_zero(ink)) << inkShift;
  *end = hi < rowWords ? hi : rowWords;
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
  BandWidth width;        // of every row, for the run's page
};

// Every painting thread has a band of its own.
extern constinit thread_local Band TheBand;

inline uint8_t* BandRow(int index) { return TheBand.bits + static_cast<intptr_t>(index) * TheBand.width.stride; }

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

// Grey reduction: blocks of xFactor x yFactor dots become one grey value,
// and finished output rows go to the image writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "band.h"
#include "error.h"
#include "pass2.h"
#include "runpix.h"

namespace pass2 {

namespace {

// Dot counts of one band byte, spread over the output pixels it touches.
// A byte whose first dot lies `phase` dots into its first output pixel
// adds lane j of phaseCounts[phase][byte] to that pixel + j. No lane can
// carry into the next: a pixel's count never exceeds xFactor x yFactor,
// which is at most 255.
uint64_t phaseCounts[8][256];

uint8_t* greyRow;       // outputWidth values, padded for 8-byte access
int greyBytes;          // band bytes that hold the dots of the output pixels
uint8_t lastByteMask;   // dots of the last such byte that belong to a pixel
int groupPhase;         // band rows already added into greyRow
bool inkSeen;           // the current output row has ink
int touchedLow, touchedHigh;  // range of greyRow that may be non-zero
bool setupPending;      // the next image's header is still to be written

void BuildPhaseTables(int xFactor) {
  for (int phase = 0; phase < xFactor && phase < 8; ++phase) {
    for (int b = 0; b < 256; ++b) {
      uint64_t lanes = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if ((b & (0x80 >> bit)) == 0) continue;
        int lane = (phase + bit) / xFactor;
        lanes += uint64_t{1} << (8 * lane);
      }
      phaseCounts[phase][b] = lanes;
    }
  }
}

// Adds one band row's dots into greyRow.
void AddBandRow(const uint8_t* row) {
  const int xf = Pass2.settings.xFactor;
  int k = 0;
  while (k < greyBytes) {
    // Blank stretches are passed over a word at a time.
    if (k + 8 <= greyBytes) {
      uint64_t word;
      memcpy(&word, row + k, 8);
      if (word == 0) {
        k += 8;
        continue;
      }
    }
    uint8_t b = row[k];
    if (k == greyBytes - 1) b &= lastByteMask;
    if (b != 0) {
      int dot = 8 * k;
      int pixel = dot / xf;
      uint64_t lanes = phaseCounts[dot - pixel * xf][b];
      uint64_t grey;
      memcpy(&grey, greyRow + pixel, 8);
      grey += lanes;
      memcpy(greyRow + pixel, &grey, 8);
      if (pixel < touchedLow) touchedLow = pixel;
      if (pixel + 8 > touchedHigh) touchedHigh = pixel + 8;
      inkSeen = true;
    }
    ++k;
  }
}

void ClearGreyRow() {
  if (touchedHigh > touchedLow)
    memset(greyRow + touchedLow, 0, static_cast<size_t>(touchedHigh - touchedLow));
  touchedLow = Pass2.outputWidth + 8;
  touchedHigh = 0;
}

// Scales the counts to grey values and writes the output row.
void PutGreyRow() {
  const int factor = Pass2.greyFactor;
  int high = touchedHigh < Pass2.outputWidth ? touchedHigh : Pass2.outputWidth;
  for (int i = touchedLow; i < high; ++i) greyRow[i] = static_cast<uint8_t>(greyRow[i] * factor);
  rle_pixel* channels[2] = {greyRow, greyRow};  // alpha, then grey
  rle_putrow(&channels[1], Pass2.outputWidth, &Pass2.rleHeader);
  ClearGreyRow();
  inkSeen = false;
}

void EnsureSetup() {
  if (setupPending) {
    rle_put_setup(&Pass2.rleHeader);
    setupPending = false;
  }
}

// Band rows first to last, without wrapping.
void WriteBandRows(int first, int last, bool clear) {
  const int yf = Pass2.settings.yFactor;
  for (int i = first; i <= last; ++i) {
    AddBandRow(BandRow(i));
    if (++groupPhase == yf) {
      groupPhase = 0;
      if (inkSeen) {
        PutGreyRow();
      } else {
        rle_skiprow(&Pass2.rleHeader, 1);
      }
    }
  }
  if (clear) memset(BandRow(first), 0, static_cast<size_t>(last - first + 1) * BandStride);
  Pass2.rowsDone += last - first + 1;
}

void TraceWrite(const void* rows, int first, int last, bool clear) {
  if (Pass2.settings.debug >= 2)
    fprintf(stderr, "Writebuf( %lx, %d, %d, %d )\n",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(rows)), first, last, clear ? 1 : 0);
}

}  // namespace

void PrepareBand() {
  const int xf = Pass2.settings.xFactor;
  TheBand.rows = DefaultBandRows;
  TheBand.bits = static_cast<uint8_t*>(calloc(DefaultBandRows, BandStride));
  greyRow = static_cast<uint8_t*>(calloc(static_cast<size_t>(Pass2.outputWidth) + 16, 1));
  if (TheBand.bits == nullptr || greyRow == nullptr) ReportFatal(-1, "out of memory");
  TheBand.start = TheBand.current = TheBand.top = 0;
  TheBand.currentPageRow = Pass2.pageRows;
  int dots = Pass2.outputWidth * xf;  // dots that make up the output pixels
  greyBytes = (dots + 7) / 8;
  lastByteMask = static_cast<uint8_t>((dots & 7) == 0 ? 0xFF : 0xFF << (8 - (dots & 7)));
  BuildPhaseTables(xf);
  ResetPageOutput();
  setupPending = false;
}

void ResetPageOutput() {
  Pass2.rowsDone = 0;
  groupPhase = 0;
  touchedLow = 0;
  touchedHigh = Pass2.outputWidth + 8;
  ClearGreyRow();
  inkSeen = false;
}

void Writebuf(const uint8_t* rows, int first, int last, bool clear) {
  TraceWrite(rows, first, last, clear);
  EnsureSetup();
  if (rows != nullptr) {
    if (first > last) {
      WriteBandRows(first, TheBand.rows - 1, clear);
      first = 0;
    }
    WriteBandRows(first, last, clear);
    return;
  }
  const int yf = Pass2.settings.yFactor;
  int count = last - first + 1;
  int p = groupPhase;
  int left = count;
  if (p > 0) {
    if (p + count >= yf) {
      // The blank rows complete the pending output row.
      PutGreyRow();
      left = count - (yf - p);
    } else {
      left = 0;
    }
  }
  if (left >= yf) rle_skiprow(&Pass2.rleHeader, left / yf);
  groupPhase = static_cast<int>((int64_t{p} + count) % yf);
  Pass2.rowsDone += count;
}

void SkipBlankRows(int n) { Writebuf(nullptr, 0, n - 1, false); }

void FinishImage() {
  if (!setupPending) rle_puteof(&Pass2.rleHeader);
  setupPending = true;
}

}  // namespace pass2

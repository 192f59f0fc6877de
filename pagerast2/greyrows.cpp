// Grey reduction: blocks of xFactor x yFactor dots become one grey value,
// and finished output rows go to the image writer.
#include <bit>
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

// Grey counts are gathered a block at a time: xFactor band bytes hold the
// dots of exactly 8 output pixels (8 x xFactor dots), so one 64-bit word
// of 8 one-byte lanes carries a block's counts, and each band byte's dots
// add into it through a table. No lane can carry into the next: a pixel's
// count never exceeds xFactor x yFactor, which is at most 255. Scaling by
// greyFactor multiplies the whole word for the same reason (the scaled
// count is at most 255).
//
// blockLanes[m][b]: the lanes that byte value b adds when it is byte m of
// its block.
uint64_t blockLanes[8][256];

uint64_t* greyCounts;   // one word of lanes per block
uint8_t* greyRow;       // outputWidth values, padded to whole blocks
int blockCount;         // blocks that hold the output pixels
int wholeBlocks;        // leading blocks read straight from the band row
int greyBytes;          // band bytes that hold the dots of the output pixels
uint8_t lastByteMask;   // dots of the last such byte that belong to a pixel
int groupPhase;         // band rows already added into the counts
bool inkSeen;           // the current output row has ink
bool setupPending;      // the next image's header is still to be written

inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;  // byte m of p is bits 8m to 8m + 7
}

void BuildBlockTables(int xFactor) {
  for (int m = 0; m < xFactor; ++m) {
    for (int b = 0; b < 256; ++b) {
      uint64_t lanes = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if ((b & (0x80 >> bit)) == 0) continue;
        int lane = (8 * m + bit) / xFactor;
        lanes += uint64_t{1} << (8 * lane);
      }
      blockLanes[m][b] = lanes;
    }
  }
}

// The counts that a block's bytes (in the low XF bytes of w) add.
template <int XF>
inline uint64_t BlockLanes(uint64_t w) {
  uint64_t lanes = 0;
  for (int m = 0; m < XF; ++m, w >>= 8) lanes += blockLanes[m][w & 0xFF];
  return lanes;
}

// Adds one band row's dots into the counts, for xFactor XF.
template <int XF>
void AddBandRow(const uint8_t* row) {
  constexpr uint64_t kBlockMask = XF >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * (XF & 7))) - 1;
  bool ink = false;
  const uint8_t* p = row;
  for (int blk = 0; blk < wholeBlocks; ++blk, p += XF) {
    uint64_t w = LoadWord(p) & kBlockMask;
    if (w == 0) continue;  // blank stretches cost one load a block
    greyCounts[blk] += BlockLanes<XF>(w);
    ink = true;
  }
  // The last blocks run up to the row's end: gather their bytes, without
  // the dots that belong to no output pixel.
  for (int blk = wholeBlocks; blk < blockCount; ++blk) {
    int from = blk * XF;
    uint64_t w = 0;
    for (int m = 0; m < XF && from + m < greyBytes; ++m) {
      uint8_t b = row[from + m];
      if (from + m == greyBytes - 1) b &= lastByteMask;
      w |= uint64_t{b} << (8 * m);
    }
    if (w == 0) continue;
    greyCounts[blk] += BlockLanes<XF>(w);
    ink = true;
  }
  if (ink) inkSeen = true;
}

// AddBandRow for the run's xFactor (1 to 8).
void (*const kAddBandRow[9])(const uint8_t*) = {
    nullptr,        AddBandRow<1>, AddBandRow<2>, AddBandRow<3>, AddBandRow<4>,
    AddBandRow<5>, AddBandRow<6>, AddBandRow<7>, AddBandRow<8>};
void (*addBandRow)(const uint8_t*);

void ClearGreyRow() { memset(greyCounts, 0, static_cast<size_t>(blockCount) * sizeof *greyCounts); }

// Scales the counts to grey values and writes the output row.
void PutGreyRow() {
  const auto factor = static_cast<uint64_t>(Pass2.greyFactor);
  for (int blk = 0; blk < blockCount; ++blk) {
    uint64_t grey = greyCounts[blk] * factor;
    if constexpr (std::endian::native == std::endian::big) grey = __builtin_bswap64(grey);
    memcpy(greyRow + 8 * blk, &grey, 8);
  }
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
    addBandRow(BandRow(i));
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
  blockCount = (Pass2.outputWidth + 7) / 8;
  greyCounts = static_cast<uint64_t*>(calloc(static_cast<size_t>(blockCount) + 1, sizeof *greyCounts));
  greyRow = static_cast<uint8_t*>(calloc(static_cast<size_t>(blockCount) + 1, 8));
  if (TheBand.bits == nullptr || greyCounts == nullptr || greyRow == nullptr) ReportFatal(-1, "out of memory");
  TheBand.start = TheBand.current = TheBand.top = 0;
  TheBand.currentPageRow = Pass2.pageRows;
  int dots = Pass2.outputWidth * xf;  // dots that make up the output pixels
  greyBytes = (dots + 7) / 8;
  lastByteMask = (dots & 7) == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - (dots & 7)));
  if (xf < 1 || xf > 8) Panic("xFactor %d out of range", xf);
  addBandRow = kAddBandRow[xf];
  // A block is read straight from the row when its 8-byte load stays in
  // the row and none of its bytes needs the last byte's mask.
  wholeBlocks = 0;
  while (wholeBlocks < blockCount && (wholeBlocks + 1) * xf < greyBytes && wholeBlocks * xf + 8 <= BandStride)
    ++wholeBlocks;
  BuildBlockTables(xf);
  ResetPageOutput();
  setupPending = false;
}

void ResetPageOutput() {
  Pass2.rowsDone = 0;
  groupPhase = 0;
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

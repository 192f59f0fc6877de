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

// Dots are counted in two steps. While the band rows of an output row come
// in, each dot column's count is kept bit-sliced: plane j holds bit j of
// every column's count, laid out like a band row, so adding a row is a few
// word operations (a ripple-carry add of the row into the planes) whatever
// its ink. When the output row is complete, the planes are reduced across:
// xFactor plane bytes hold the dots of exactly 8 output pixels
// (8 x xFactor dots), so one 64-bit word of 8 one-byte lanes carries a
// block's counts, and each plane byte adds into it through a table, shifted
// by the plane's weight. No lane can carry into the next: a pixel's count
// never exceeds xFactor x yFactor, which is at most 255. Scaling by
// greyFactor multiplies the whole word for the same reason (the scaled
// count is at most 255).
static_assert(BandStride % 8 == 0, "band rows are read a word at a time");
constexpr int kRowWords = BandStride / 8;
constexpr int kMaxPlanes = 8;  // counts up to 255
// Plane words, with room for the last block's 8-byte load past the row.
constexpr int kPlaneWords = kRowWords + 2;

uint64_t planes[kMaxPlanes][kPlaneWords];
uint64_t rowMask[kRowWords];  // the dots that belong to an output pixel
int planeCount;               // planes a count of up to yFactor needs

// blockLanes[m][b]: the lanes that byte value b adds when it is byte m of
// its block.
uint64_t blockLanes[8][256];

uint8_t* greyRow;       // outputWidth values, padded to whole blocks
int blockCount;         // blocks that hold the output pixels
int groupPhase;         // band rows already added into the planes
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

// Adds one band row into the planes, for P planes; with Clear, zeroes the
// row on the way (the band is cleared as it is written).
template <int P, bool Clear>
void AddBandRow(uint8_t* row) {
  uint64_t words[kRowWords];
  memcpy(words, row, sizeof words);
  if constexpr (Clear) memset(row, 0, sizeof words);
  uint64_t seen = 0;
  for (int k = 0; k < kRowWords; ++k) {
    uint64_t carry = words[k] & rowMask[k];
    seen |= carry;
    for (int j = 0; j < P; ++j) {
      uint64_t next = planes[j][k] & carry;
      planes[j][k] ^= carry;
      carry = next;
    }
  }
  if (seen != 0) inkSeen = true;
}

using RowAdder = void (*)(uint8_t*);
template <bool Clear>
constexpr RowAdder kAddBandRow[kMaxPlanes + 1] = {
    nullptr,
    AddBandRow<1, Clear>, AddBandRow<2, Clear>, AddBandRow<3, Clear>, AddBandRow<4, Clear>,
    AddBandRow<5, Clear>, AddBandRow<6, Clear>, AddBandRow<7, Clear>, AddBandRow<8, Clear>};
RowAdder addBandRow, addAndClearBandRow;

// The counts that a block's bytes (in the low XF bytes of w) add.
template <int XF>
inline uint64_t BlockLanes(uint64_t w) {
  uint64_t lanes = 0;
  for (int m = 0; m < XF; ++m, w >>= 8) lanes += blockLanes[m][w & 0xFF];
  return lanes;
}

// Reduces the planes across into grey values, for xFactor XF and P planes
// (P = 0: planeCount planes).
template <int XF, int P>
void ReducePlanes() {
  constexpr uint64_t kBlockMask = XF >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * (XF & 7))) - 1;
  const int count = P > 0 ? P : planeCount;
  const auto factor = static_cast<uint64_t>(Pass2.greyFactor);
  for (int blk = 0; blk < blockCount; ++blk) {
    uint64_t words[kMaxPlanes];
    uint64_t any = 0;
    for (int j = 0; j < count; ++j) {
      words[j] = LoadWord(reinterpret_cast<const uint8_t*>(planes[j]) + blk * XF) & kBlockMask;
      any |= words[j];
    }
    uint64_t lanes = 0;
    if (any != 0)
      for (int j = 0; j < count; ++j)
        if (words[j] != 0) lanes += BlockLanes<XF>(words[j]) << j;
    uint64_t grey = lanes * factor;
    if constexpr (std::endian::native == std::endian::big) grey = __builtin_bswap64(grey);
    memcpy(greyRow + 8 * blk, &grey, 8);
  }
}

void (*const kReducePlanes[9])() = {
    nullptr,             ReducePlanes<1, 0>, ReducePlanes<2, 0>, ReducePlanes<3, 0>, ReducePlanes<4, 0>,
    ReducePlanes<5, 0>, ReducePlanes<6, 0>, ReducePlanes<7, 0>, ReducePlanes<8, 0>};
void (*reducePlanes)();

void ClearGreyRow() { memset(planes, 0, static_cast<size_t>(planeCount) * sizeof planes[0]); }

// Scales the counts to grey values and writes the output row.
void PutGreyRow() {
  reducePlanes();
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
  const RowAdder add = clear ? addAndClearBandRow : addBandRow;
  for (int i = first; i <= last; ++i) {
    add(BandRow(i));
    if (++groupPhase == yf) {
      groupPhase = 0;
      if (inkSeen) {
        PutGreyRow();
      } else {
        rle_skiprow(&Pass2.rleHeader, 1);
      }
    }
  }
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
  const int yf = Pass2.settings.yFactor;
  if (xf < 1 || xf > 8 || yf < 1 || xf * yf > 255) Panic("factors %d x %d out of range", xf, yf);
  TheBand.rows = DefaultBandRows;
  TheBand.bits = static_cast<uint8_t*>(calloc(DefaultBandRows, BandStride));
  blockCount = (Pass2.outputWidth + 7) / 8;
  // The last block's load ends inside the planes (outputWidth x xFactor
  // dots fit in a band row).
  if (Pass2.outputWidth < 0 || Pass2.outputWidth * xf > 8 * BandRowBytes)
    Panic("output width %d out of range", Pass2.outputWidth);
  greyRow = static_cast<uint8_t*>(calloc(static_cast<size_t>(blockCount) + 1, 8));
  if (TheBand.bits == nullptr || greyRow == nullptr) ReportFatal(-1, "out of memory");
  TheBand.start = TheBand.current = TheBand.top = 0;
  TheBand.currentPageRow = Pass2.pageRows;
  // Only the dots that make up the output pixels count.
  int dots = Pass2.outputWidth * xf;
  uint8_t maskBytes[BandStride] = {};
  for (int i = 0; i < dots / 8; ++i) maskBytes[i] = 0xFF;
  if ((dots & 7) != 0) maskBytes[dots / 8] = static_cast<uint8_t>(0xFF << (8 - (dots & 7)));
  memcpy(rowMask, maskBytes, sizeof rowMask);
  planeCount = 0;
  while ((1 << planeCount) <= yf) ++planeCount;
  addBandRow = kAddBandRow<false>[planeCount];
  addAndClearBandRow = kAddBandRow<true>[planeCount];
  // The default factors and full resolution get their own reducers.
  reducePlanes = xf == 5 && planeCount == 3 ? ReducePlanes<5, 3>
                 : xf == 1 && planeCount == 1 ? ReducePlanes<1, 1>
                                              : kReducePlanes[xf];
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

void ResetGreyOutput() {
  free(greyRow);
  greyRow = nullptr;
  setupPending = false;
}

void SkipBlankRows(int n) { Writebuf(nullptr, 0, n - 1, false); }

void FinishImage() {
  if (!setupPending) rle_puteof(&Pass2.rleHeader);
  setupPending = true;
}

}  // namespace pass2

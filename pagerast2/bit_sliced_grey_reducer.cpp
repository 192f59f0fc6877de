// The bit-sliced grey reducer: blocks of xFactor x yFactor dots become one
// grey value, counted word-parallel, and finished output rows go to the
// image output.
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/report.h"
#include "pagerast2/grey_reducer.h"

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
static_assert(BandStride % 8 == 0 && MaxBandStride % 8 == 0, "band rows are read a word at a time");
constexpr int kMaxRowWords = MaxBandWords;
constexpr int kMaxPlanes = 8;  // counts up to 255
// Plane words, with room for the last block's 8-byte load past the row.
constexpr int kPlaneWords = kMaxRowWords + 2;

thread_local uint64_t planes[kMaxPlanes][kPlaneWords];
thread_local uint64_t rowMask[kMaxRowWords];  // the dots that belong to an output pixel
thread_local int planeCount;             // planes a count of up to yFactor needs
thread_local int rowWords;               // words of a band row
thread_local int rowStride;              // bytes from a band row to the next
thread_local int inkShift;               // of the band's ink masks

// blockLanes[m][b]: the lanes that byte value b adds when it is byte m of
// its block.
thread_local uint64_t blockLanes[8][256];

thread_local GreyGeometry geometry;
thread_local ImageOutput* image;

// outputWidth values, padded to whole blocks of 8 pixels; a band row's
// dots make at most kMaxBlocks of them.
constexpr int kMaxBlocks = (8 * MaxBandRowBytes + 7) / 8;
thread_local uint8_t greyRow[(kMaxBlocks + 1) * 8];
thread_local int blockCount;         // blocks that hold the output pixels
thread_local int groupPhase;         // band rows already added into the planes
thread_local bool inkSeen;           // the current output row has ink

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

// The planes are zero outside the words [spanFirst, spanEnd) of the output
// row being gathered, and greyRow outside the blocks last reduced.
thread_local int spanFirst, spanEnd;

// A row of zero bits, read in place of a blank band row.
const uint64_t zeroRow[kMaxRowWords] = {};

// The words [*first, *end) from the lowest to the highest of a non-zero
// ink mask.
inline void WordSpan(InkWords ink, int* first, int* end) {
  if (inkShift == 0) {
    *first = std::countr_zero(ink);
    *end = 64 - std::countl_zero(ink);
    return;
  }
  InkSpan(ink, inkShift, rowWords, first, end);
}

inline void WidenSpan(int first, int end) {
  if (first < spanFirst) spanFirst = first;
  if (end > spanEnd) spanEnd = end;
}

// Adds the words [first, end) of one band row into the planes, for P
// planes (a ripple-carry add, plane by plane).
template <int P>
void AddBandRow(const uint8_t* row, int first, int end) {
  uint64_t seen = 0;
  for (int k = first; k < end; ++k) {
    uint64_t carry;
    memcpy(&carry, row + 8 * k, 8);
    carry &= rowMask[k];
    seen |= carry;
    for (int j = 0; j < P; ++j) {
      uint64_t next = planes[j][k] & carry;
      planes[j][k] ^= carry;
      carry = next;
    }
  }
  if (seen != 0) inkSeen = true;
}

using RowAdder = void (*)(const uint8_t*, int, int);
constexpr RowAdder kAddBandRow[kMaxPlanes + 1] = {
    nullptr,       AddBandRow<1>, AddBandRow<2>, AddBandRow<3>, AddBandRow<4>,
    AddBandRow<5>, AddBandRow<6>, AddBandRow<7>, AddBandRow<8>};
thread_local RowAdder addBandRow;

// Counts a whole output row's band rows (n of them, blank ones given as
// zeroRow) over the words [first, end) straight into the planes, which are
// zero there: the counts are summed in registers and each plane word is
// stored once.
template <int P>
void CountGroup(const uint64_t* const* rows, int n, int first, int end) {
  uint64_t seen = 0;
  for (int k = first; k < end; ++k) {
    uint64_t sum[P] = {};
    for (int r = 0; r < n; ++r) {
      uint64_t carry = rows[r][k];
      for (int j = 0; j < P; ++j) {
        uint64_t next = sum[j] & carry;
        sum[j] ^= carry;
        carry = next;
      }
    }
    for (int j = 0; j < P; ++j) {
      uint64_t w = sum[j] & rowMask[k];
      planes[j][k] = w;
      seen |= w;
    }
  }
  if (seen != 0) inkSeen = true;
}

// Five band rows: two full adders and a half adder give the three bits of
// each column's count.
void CountGroupOfFive(const uint64_t* const* rows, int /*n*/, int first, int end) {
  const uint64_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
  uint64_t seen = 0;
  for (int k = first; k < end; ++k) {
    uint64_t a = r0[k], b = r1[k], c = r2[k], d = r3[k], e = r4[k];
    uint64_t t = a ^ b;
    uint64_t s1 = t ^ c;
    uint64_t c1 = (a & b) | (t & c);
    uint64_t u = s1 ^ d;
    uint64_t bit0 = u ^ e;
    uint64_t c2 = (s1 & d) | (u & e);
    uint64_t mask = rowMask[k];
    bit0 &= mask;
    uint64_t bit1 = (c1 ^ c2) & mask;
    uint64_t bit2 = (c1 & c2) & mask;
    planes[0][k] = bit0;
    planes[1][k] = bit1;
    planes[2][k] = bit2;
    seen |= bit0 | bit1 | bit2;
  }
  if (seen != 0) inkSeen = true;
}

using GroupCounter = void (*)(const uint64_t* const*, int, int, int);
constexpr GroupCounter kCountGroup[kMaxPlanes + 1] = {
    nullptr,        CountGroup<1>, CountGroup<2>, CountGroup<3>, CountGroup<4>,
    CountGroup<5>,  CountGroup<6>, CountGroup<7>, CountGroup<8>};
thread_local GroupCounter countGroup;

// The counts that a block's bytes (in the low XF bytes of w) add.
template <int XF>
inline uint64_t BlockLanes(uint64_t w) {
  uint64_t lanes = 0;
  for (int m = 0; m < XF; ++m, w >>= 8) lanes += blockLanes[m][w & 0xFF];
  return lanes;
}

// Reduces the planes across into grey values for the blocks [first, end),
// for xFactor XF and P planes (P = 0: planeCount planes).
template <int XF, int P>
void ReducePlanes(int first, int end) {
  constexpr uint64_t kBlockMask = XF >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * (XF & 7))) - 1;
  const int count = P > 0 ? P : planeCount;
  const auto factor = static_cast<uint64_t>(geometry.greyFactor);
  for (int blk = first; blk < end; ++blk) {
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

// The default factors, 5 x 5: a block's 40 dot columns are four pairs of
// pixels, 10 columns each, and one table of 1024 entries gives both
// pixels' counts of a pair's bits in one plane (the left pixel in the low
// byte).
struct PairCounts {
  uint16_t counts[1024];
};

constexpr PairCounts MakePairCounts() {
  PairCounts t{};
  for (int v = 0; v < 1024; ++v)
    t.counts[v] = static_cast<uint16_t>(std::popcount(static_cast<unsigned>(v >> 5)) |
                                        std::popcount(static_cast<unsigned>(v & 31)) << 8);
  return t;
}

// Made by the compiler, so that painting threads share it without setting it up.
constexpr PairCounts kPairCounts = MakePairCounts();
constexpr const uint16_t* pairCounts = kPairCounts.counts;

void ReducePlanes5x3(int first, int end) {
  const auto factor = static_cast<uint64_t>(geometry.greyFactor);
  const auto* p0 = reinterpret_cast<const uint8_t*>(planes[0]);
  const auto* p1 = reinterpret_cast<const uint8_t*>(planes[1]);
  const auto* p2 = reinterpret_cast<const uint8_t*>(planes[2]);
  for (int blk = first; blk < end; ++blk) {
    // Column c of the block at bit 39 - c.
    const uint64_t v0 = __builtin_bswap64(LoadWord(p0 + 5 * blk)) >> 24;
    const uint64_t v1 = __builtin_bswap64(LoadWord(p1 + 5 * blk)) >> 24;
    const uint64_t v2 = __builtin_bswap64(LoadWord(p2 + 5 * blk)) >> 24;
    uint64_t lanes = 0;
    for (int c = 0; c < 4; ++c) {
      const int at = 30 - 10 * c;
      const uint32_t pair = pairCounts[(v0 >> at) & 1023] + (uint32_t{pairCounts[(v1 >> at) & 1023]} << 1) +
                            (uint32_t{pairCounts[(v2 >> at) & 1023]} << 2);
      lanes |= uint64_t{pair} << (16 * c);
    }
    uint64_t grey = lanes * factor;
    if constexpr (std::endian::native == std::endian::big) grey = __builtin_bswap64(grey);
    memcpy(greyRow + 8 * blk, &grey, 8);
  }
}

void (*const kReducePlanes[9])(int, int) = {
    nullptr,             ReducePlanes<1, 0>, ReducePlanes<2, 0>, ReducePlanes<3, 0>, ReducePlanes<4, 0>,
    ReducePlanes<5, 0>, ReducePlanes<6, 0>, ReducePlanes<7, 0>, ReducePlanes<8, 0>};
thread_local void (*reducePlanes)(int, int);

void ClearGreyRow() {
  for (int j = 0; j < planeCount; ++j) memset(planes[j], 0, static_cast<size_t>(rowWords + 2) * 8);
  memset(greyRow, 0, static_cast<size_t>(blockCount) * 8);
  spanFirst = rowWords;
  spanEnd = 0;
}

// Ends the output row gathered: scales the counts of its span to grey
// values and writes it, or skips it when it has no ink; then zeroes the
// planes and the grey values it used.
void EndOutputRow() {
  if (!inkSeen) {
    image->SkipRows(1);
  } else {
    const int xf = geometry.xFactor;
    // Blocks whose plane bytes meet the span's.
    int first = 8 * spanFirst / xf;
    int end = (8 * spanEnd + xf - 1) / xf;
    if (end > blockCount) end = blockCount;
    reducePlanes(first, end);
    image->WriteRow(greyRow, geometry.outputWidth);
    if (first < end) memset(greyRow + 8 * first, 0, static_cast<size_t>(end - first) * 8);
    inkSeen = false;
  }
  if (spanFirst < spanEnd)
    for (int j = 0; j < planeCount; ++j)
      memset(planes[j] + spanFirst, 0, static_cast<size_t>(spanEnd - spanFirst) * 8);
  spanFirst = rowWords;
  spanEnd = 0;
}

// Adds one band row into the output row being gathered.
void AddOneRow(const uint8_t* row, InkWords ink) {
  if (ink != 0) {
    int first, end;
    WordSpan(ink, &first, &end);
    addBandRow(row, first, end);
    WidenSpan(first, end);
  }
  if (++groupPhase == geometry.yFactor) {
    groupPhase = 0;
    EndOutputRow();
  }
}

class BitSlicedReducer final : public GreyReducer {
 public:
  void AddRows(const DotRows& rows) override;
  void AddBlankRows(int n) override;
  void FinishPage() override;
  void RestartPage() override;
};

void BitSlicedReducer::AddRows(const DotRows& rows) {
  const int yf = geometry.yFactor;
  const uint64_t* group[256];
  const int count = rows.count;
  int done = 0;
  while (done < count) {
    const uint8_t* row = rows.bits + static_cast<intptr_t>(done) * rowStride;
    if (groupPhase != 0 || count - done < yf) {
      AddOneRow(row, rows.ink[done]);
      ++done;
      continue;
    }
    // A whole output row: count its band rows at once.
    InkWords ink = 0;
    for (int r = 0; r < yf; ++r, row += rowStride) {
      const InkWords rowInk = rows.ink[done + r];
      ink |= rowInk;
      group[r] = rowInk != 0 ? reinterpret_cast<const uint64_t*>(row) : zeroRow;
    }
    if (ink != 0) {
      WordSpan(ink, &spanFirst, &spanEnd);
      countGroup(group, yf, spanFirst, spanEnd);
    }
    EndOutputRow();
    done += yf;
  }
}

void BitSlicedReducer::AddBlankRows(int count) {
  const int yf = geometry.yFactor;
  int p = groupPhase;
  int left = count;
  if (p > 0) {
    if (p + count >= yf) {
      // The blank rows complete the pending output row.
      EndOutputRow();
      left = count - (yf - p);
    } else {
      left = 0;
    }
  }
  if (left >= yf) image->SkipRows(left / yf);
  groupPhase = static_cast<int>((int64_t{p} + count) % yf);
}

void BitSlicedReducer::FinishPage() {
  if (groupPhase != 0 && inkSeen) EndOutputRow();
  RestartPage();
}

void BitSlicedReducer::RestartPage() {
  groupPhase = 0;
  ClearGreyRow();
  inkSeen = false;
}

thread_local BitSlicedReducer theReducer;

}  // namespace

GreyReducer* BitSlicedGreyReducer(const GreyGeometry& g, ImageOutput* output) {
  const int xf = g.xFactor;
  const int yf = g.yFactor;
  if (xf < 1 || xf > 8 || yf < 1 || xf * yf > 255) Panic("factors %d x %d out of range", xf, yf);
  // The last block's load ends inside the planes (outputWidth x xFactor
  // dots fit in a band row).
  if (g.band.stride % 8 != 0 || g.band.stride > MaxBandStride || g.band.rowBytes > g.band.stride)
    Panic("band row of %d bytes out of range", g.band.stride);
  if (g.outputWidth < 0 || g.outputWidth * xf > 8 * g.band.rowBytes)
    Panic("output width %d out of range", g.outputWidth);
  // Pages of their own size set the reducer up page after page: the block
  // tables are made again only for other factors, and of the planes only
  // the words the last setup could have used are cleared.
  thread_local int tablesFor = 0;  // the xFactor blockLanes holds, 0: none yet
  if (tablesFor == 0) {
    memset(planes, 0, sizeof planes);
  } else {
    for (int j = 0; j < planeCount; ++j) memset(planes[j], 0, static_cast<size_t>(rowWords + 2) * 8);
  }
  geometry = g;
  image = output;
  rowWords = g.band.stride / 8;
  rowStride = g.band.stride;
  inkShift = g.band.inkShift;
  blockCount = (g.outputWidth + 7) / 8;
  // Only the dots that make up the output pixels count.
  int dots = g.outputWidth * xf;
  static thread_local uint8_t maskBytes[MaxBandStride];
  memset(maskBytes, 0, sizeof maskBytes);
  for (int i = 0; i < dots / 8; ++i) maskBytes[i] = 0xFF;
  if ((dots & 7) != 0) maskBytes[dots / 8] = static_cast<uint8_t>(0xFF << (8 - (dots & 7)));
  memcpy(rowMask, maskBytes, sizeof rowMask);
  planeCount = 0;
  while ((1 << planeCount) <= yf) ++planeCount;
  addBandRow = kAddBandRow[planeCount];
  countGroup = yf == 5 ? CountGroupOfFive : kCountGroup[planeCount];
  // The default factors and full resolution get their own reducers.
  reducePlanes = xf == 5 && planeCount == 3 ? ReducePlanes5x3
                 : xf == 1 && planeCount == 1 ? ReducePlanes<1, 1>
                                              : kReducePlanes[xf];
  if (tablesFor != xf) BuildBlockTables(xf);
  tablesFor = xf;
  theReducer.RestartPage();
  return &theReducer;
}

}  // namespace pass2

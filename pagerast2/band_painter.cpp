// The band painter: reads the page records bottom to top and paints
// characters and rules into the band.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstdarg>
#include <string>
#include <vector>
#include <cstring>

#include "pagerast2/band.h"
#include "pagerast2/figure_compositing.h"
#include "base/budgets.h"
#include "base/report.h"
#include "fonts/font.h"
#include "pagerast2/pass_two.h"
#include "pagerast2/stream_reader.h"

namespace pass2 {

constinit thread_local Band TheBand{};

namespace {

static_assert(pagestream::NarrowPageColumns <= BandRowBytes * 8, "every column of a version 2 stream fits a band row");
static_assert(pagestream::MaxPageColumns <= MaxBandRowBytes * 8, "every column of any stream fits the widest band row");

// The log of the task being painted: traces and the reader's notes.
thread_local std::string* pageLog;

// What rules have left solid in one byte column of the band: page rows
// top to bottom (inclusive) all hold at least the bits of `mask`. Rules
// come bottom to top, so a rule piece can only reach above what its byte
// column already holds; painting just the rows above, or nothing when the
// piece lies inside, keeps rules drawn over each other to the cost of the
// page's area rather than the pieces' total. Paint only adds ink, and the
// band hands on only rows below the current row (or, at a jump, rows
// below the new one), so what is known of the rows from the current row
// up holds until the page ends.
struct SolidRun {
  int32_t top, bottom;
  uint8_t mask;  // 0: nothing known
};
thread_local SolidRun solid[MaxBandRowBytes];

void ForgetSolidRuns() {
  const int bytes = TheBand.width.rowBytes > 0 ? TheBand.width.rowBytes : MaxBandRowBytes;
  memset(solid, 0, static_cast<size_t>(bytes) * sizeof solid[0]);
}

// The ink bit of band byte b.
inline InkWords InkOfByte(int b) { return InkWords{1} << (b >> (3 + TheBand.width.inkShift)); }

// ORs k into byte column b of page rows top to bottom (bottom is the
// current row), leaving out the rows whose solid run holds k already, and
// notes what the column now holds.
// Ordered halftones for the lighter shades: an 8 by 8 Bayer matrix, a dot
// inked where its threshold lies below the shade's density. Row y of the
// page and byte b of a band row (columns 8b to 8b + 7) take the pattern
// byte kHalftone[shade][y & 7]; shade 0 is solid and takes no pattern.
struct Halftones {
  uint8_t rows[pagestream::ShadeLevels][8];
};

constexpr Halftones MakeHalftones() {
  int bayer[8][8] = {{0}};
  for (int size = 1; size < 8; size *= 2)
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const int v = 4 * bayer[y][x];
        bayer[y][x] = v;
        bayer[y][x + size] = v + 2;
        bayer[y + size][x] = v + 3;
        bayer[y + size][x + size] = v + 1;
      }
  Halftones h{};
  for (int shade = 0; shade < pagestream::ShadeLevels; ++shade) {
    // Dots of 64 for the shade: its share of ink, from 64 (solid) down
    // to 0 (white).
    const int density = (64 * (pagestream::WhiteShade - shade) + pagestream::WhiteShade / 2) /
                        pagestream::WhiteShade;
    for (int y = 0; y < 8; ++y) {
      int byte = 0;
      for (int x = 0; x < 8; ++x)
        if (bayer[y][x] < density) byte |= 0x80 >> x;
      h.rows[shade][y] = static_cast<uint8_t>(byte);
    }
  }
  return h;
}

constexpr Halftones kHalftone = MakeHalftones();
static_assert(kHalftone.rows[0][0] == 0xFF && kHalftone.rows[0][7] == 0xFF, "shade 0 is solid");

// A lighter rule piece's byte column: the halftone's dots within mask k.
// Its rows are not solid, so what is known of the column's solid rows is
// left as it is (painting only adds ink).
void PaintShadedRuleColumn(int b, uint8_t k, int32_t top, int32_t bottom, int shade) {
  const InkWords ink = InkOfByte(b);
  int band = TheBand.current;
  for (int32_t p = bottom; p >= top; --p) {
    uint8_t* byte = BandRow(band) + b;
    *byte = static_cast<uint8_t>(*byte | (k & kHalftone.rows[shade][p & 7]));
    MarkInk(band, ink);
    band = Up(band, 1);
  }
}

// The raster of a lighter glyph, masked by its shade's halftone where the
// glyph lies on the page (its lowest row at the current page row, its left
// column at `column`); the copy is reused from glyph to glyph.
const uint8_t* ShadedRaster(const uint8_t* raster, int32_t height, int32_t width, int column, int shade) {
  static thread_local std::vector<uint8_t> shaded;  // given back when the thread ends
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  const size_t size = rowBytes * static_cast<size_t>(height);
  if (size > shaded.size()) shaded.resize(size);
  uint8_t* const copy = shaded.data();
  const int turn = column & 7;
  for (int32_t r = 0; r < height; ++r) {
    const int32_t row = TheBand.currentPageRow - (height - 1 - r);
    const unsigned p = kHalftone.rows[shade][row & 7];
    const auto pattern = static_cast<uint8_t>(((p << turn) | (p >> (8 - turn))) & 0xFF);
    const uint8_t* from = raster + static_cast<size_t>(r) * rowBytes;
    uint8_t* to = copy + static_cast<size_t>(r) * rowBytes;
    for (size_t k = 0; k < rowBytes; ++k) to[k] = from[k] & pattern;
  }
  return copy;
}

inline void PaintRuleColumn(int b, uint8_t k, int32_t top, int32_t bottom) {
  SolidRun& run = solid[b];
  int32_t to = bottom;     // the rows painted: `to` up to `top`
  uint8_t keep = 0;        // bits the run's rows add to the piece's; 0: none
  if (run.mask != 0 && run.bottom >= bottom && (k & ~run.mask) == 0) {
    if (top >= run.top) return;  // inside the run
    if (bottom >= run.top - 1) {
      // Reaching above the run: only the rows above it need paint.
      to = run.top - 1;
      keep = run.mask;
    }
  }
  const InkWords ink = InkOfByte(b);
  int band = Up(TheBand.current, bottom - to);
  uint8_t common = 0xFF;
  for (int32_t p = to; p >= top; --p) {
    uint8_t* byte = BandRow(band) + b;
    *byte = static_cast<uint8_t>(*byte | k);
    common &= *byte;
    MarkInk(band, ink);
    band = Up(band, 1);
  }
  if (keep != 0)
    run = {top, run.bottom, static_cast<uint8_t>(common & keep)};
  else
    run = {top, bottom, common};
}

// Raises `top` to band row e when e lies higher above `start`.
inline void RaiseTop(int e) {
  if (Rel(e) > Rel(TheBand.top)) TheBand.top = e;
}

// Rows of an object standing on the current row that lie on the page: the
// page's row 0 is the highest one an image holds.
inline int32_t RowsOnPage(int32_t height) {
  int32_t room = TheBand.currentPageRow + 1;
  if (room <= 0) return 0;
  return height < room ? height : room;
}

void TracePair(uint32_t yx, uint32_t fcp) {
  if (Pass2.settings.debug >= 3)
    Trace("yx:%lx, fcp:%lx\n", static_cast<unsigned long>(yx), static_cast<unsigned long>(fcp));
}

// The reader's notes of a task, handed to the page's log as painting
// reaches their places.
class NoteCursor {
 public:
  explicit NoteCursor(const PageTask& task) : task_(task) { Look(); }

  // Hands on the notes up to (pair, at); true when painting stops here:
  // the run's fatal message was the last of them.
  bool Reach(uint32_t pair, NoteAt at) {
    if (pair < nextPair_ || (pair == nextPair_ && at < nextAt_)) return false;
    const std::vector<PageNote>& notes = task_.notes;
    while (next_ < notes.size() &&
           (notes[next_].pair < pair || (notes[next_].pair == pair && notes[next_].at <= at))) {
      const PageNote& n = notes[next_++];
      pageLog->append(task_.noteText, n.begin, n.end - n.begin);
    }
    Look();
    return task_.failStatus != 0 && next_ == notes.size();
  }

  // Hands on the notes left (those after the last pair).
  void Rest() { Reach(UINT32_MAX, NoteAt::kPainting); }

 private:
  void Look() {
    if (next_ < task_.notes.size()) {
      nextPair_ = task_.notes[next_].pair;
      nextAt_ = task_.notes[next_].at;
    } else if (task_.failStatus != 0) {
      nextPair_ = 0;  // a fatal end without words of its own: stop at once
      nextAt_ = NoteAt::kRead;
    } else {
      nextPair_ = UINT32_MAX;
      nextAt_ = NoteAt::kPainting;
    }
  }

  const PageTask& task_;
  size_t next_ = 0;
  uint32_t nextPair_ = UINT32_MAX;
  NoteAt nextAt_ = NoteAt::kPainting;
};

// Paints character record `pair`; true when painting stops at a note.
bool PaintCharacter(uint32_t yx, uint32_t fcp, uint32_t pair, const PageGlyph* glyph, NoteCursor& notes) {
  const int32_t advance = pagestream::YxRow(yx);
  if (advance != 0) AdvanceRows(advance);
  const int column = pagestream::YxColumn(yx);
  const auto [fontNumber, code, part, shade] = pagestream::DecodeCharacter(fcp);
  if (Pass2.settings.debug >= 2)
    Trace("Col:%d, Height:%d, fnum:%d, yx:%d, fcp:%d\n", column, advance, fontNumber, code, part);
  if (notes.Reach(pair, NoteAt::kDescribed)) return true;
  if (glyph == nullptr) Panic("character record %u without its glyph", pair);
  const uint8_t* raster = glyph->raster;
  if (raster == nullptr) return false;
  const int32_t height = glyph->height;
  if (height >= FreeRows()) FlushBand();
  // A glyph taller than the band is painted whole through a band that can
  // hold it, never wrapping over rows not yet written.
  if (height >= FreeRows()) GrowBand(height + 1);
  TheBand.column = column;
  if (notes.Reach(pair, NoteAt::kPainting)) return true;
  if (shade != 0) raster = ShadedRaster(raster, height, glyph->width, column, shade);
  PaintGlyph(raster, height, glyph->width);
  return false;
}

// Paints the rule record that is pair `pair`; true when painting stops at
// a note.
bool PaintRuleRecord(const pagestream::Rule& rule, uint32_t pair, NoteCursor& notes) {
  if (notes.Reach(pair, NoteAt::kDescribed)) return true;
  if (rule.height >= FreeRows()) FlushBand();
  if (notes.Reach(pair, NoteAt::kPainting)) return true;
  PaintRule(rule);
  return false;
}

// A version 3 rule record: its advance, then the rule.
bool PaintWideRuleRecord(uint32_t yx, uint32_t word, uint32_t pair, NoteCursor& notes) {
  const int32_t advance = pagestream::YxRow(yx);
  if (advance != 0) AdvanceRows(advance);
  return PaintRuleRecord(pagestream::DecodeWideRule(yx, word), pair, notes);
}

void EndOfPage(int32_t pageRowCount) {
  if (Pass2.settings.debug >= 2) Trace("End of Page\n");
  WriteBandRows(TheBand.start, TheBand.top);
  TheBand.top = TheBand.current = TheBand.start;
  if (!Pass2.landscape) {
    int32_t rest = pageRowCount - TheBand.rowsDone;
    if (rest > 0) SkipBlankRows(rest);
  }
  FinishImage();
  ResetPageOutput();
  TheBand.currentPageRow = Pass2.page.rows;
  ForgetSolidRuns();
}

}  // namespace

void ResetPainter() {
  free(TheBand.bits);
  free(TheBand.ink);
  TheBand = Band{};
  ForgetSolidRuns();
}

void Trace(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n <= 0) return;
  if (pageLog == nullptr) {
    fwrite(line, 1, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1, stderr);
    return;
  }
  pageLog->append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

void GrowBand(int rows) {
  int newRows = TheBand.rows;
  while (newRows < rows) newRows *= 2;
  const int stride = TheBand.width.stride;
  auto* bits = static_cast<uint8_t*>(calloc(static_cast<size_t>(newRows), static_cast<size_t>(stride)));
  auto* ink = static_cast<InkWords*>(calloc(static_cast<size_t>(newRows), sizeof(InkWords)));
  if (bits == nullptr || ink == nullptr) ReportFatal(-1, "out of memory");
  // Copy the rows in use, from `start` upward, to the bottom of the new band;
  // every other row is blank.
  int used = Rel(TheBand.top) + 1;
  for (int i = 0; i < used; ++i) {
    int from = Up(TheBand.start, i);
    memcpy(bits + static_cast<size_t>(i) * stride, BandRow(from), static_cast<size_t>(stride));
    ink[i] = TheBand.ink[from];
  }
  int current = Rel(TheBand.current);
  int top = Rel(TheBand.top);
  free(TheBand.bits);
  free(TheBand.ink);
  TheBand.bits = bits;
  TheBand.ink = ink;
  TheBand.rows = newRows;
  TheBand.start = 0;
  TheBand.current = current;
  TheBand.top = top;
}

void PaintPage(PageTask& task) {
  using pagestream::MaxPageRows;
  pageLog = &task.log;
  PreparePage(task.geometry);
  SetImageBytes(&task.image);
  SetPaintedFigures(&task.figures);
  NoteCursor notes(task);
  const uint32_t* words = task.words.data();
  const auto pairs = static_cast<uint32_t>(task.words.size() / 2);
  const PageGlyph* glyph = task.glyphs.data();
  const PageGlyph* glyphsEnd = glyph + task.glyphs.size();
  const bool wide = Pass2.streamVersion == pagestream::WideVersion;
  for (uint32_t i = 0; i < pairs; ++i) {
    const uint32_t yx = words[2 * i], fcp = words[2 * i + 1];
    TracePair(yx, fcp);
    if (notes.Reach(i, NoteAt::kRead)) break;
    if (yx != pagestream::Escape) {
      if (wide && pagestream::IsWideRuleWord(fcp)) {
        if (PaintWideRuleRecord(yx, fcp, i, notes)) break;
      } else if (PaintCharacter(yx, fcp, i, glyph < glyphsEnd ? glyph++ : nullptr, notes)) {
        break;
      }
    } else if (!pagestream::StartsAdvanceOrEnd(fcp)) {
      if (PaintRuleRecord(pagestream::DecodeRule(fcp), i, notes)) break;
    } else {
      const int64_t n = pagestream::AdvanceRows(fcp);
      if (++i == pairs) break;  // the stream ends inside the record
      const uint32_t word = words[2 * i + 1];
      TracePair(words[2 * i], word);
      if (notes.Reach(i, NoteAt::kRead)) break;
      if (word == pagestream::EndOfPageWord) {
        EndOfPage(static_cast<int32_t>(n > MaxPageRows ? MaxPageRows : n));
        task.imageEnded = true;
      } else {
        AdvanceRows(static_cast<int32_t>(n));
        if (PaintRuleRecord(pagestream::DecodeRule(word), i, notes)) break;
      }
    }
  }
  notes.Rest();
  pageLog = nullptr;
  SetPaintedFigures(nullptr);
  SetImageBytes(nullptr);
}

void AdvanceRows(int32_t n) {
  // Above the page nothing is painted or written: the current row stops a
  // little above it, so that no number of advances overflows a counter.
  if (TheBand.currentPageRow - n < -budget::MaxRowsAbovePage) {
    n = TheBand.currentPageRow + budget::MaxRowsAbovePage;
    if (n <= 0) return;
  }
  TheBand.currentPageRow -= n;
  if (n < FreeRows()) {
    TheBand.current = Up(TheBand.current, n);
    return;
  }
  // The band cannot reach the new row: write what is painted and skip the
  // blank rows up to the new current row, which `start` then stands for.
  int64_t skip = int64_t{Rel(TheBand.current)} + n - Rel(TheBand.top) - 1;
  WriteBandRows(TheBand.start, TheBand.top);
  if (skip > 0) SkipBlankRows(static_cast<int>(skip));
  TheBand.top = TheBand.current = TheBand.start;
}

void FlushBand() {
  if (TheBand.current == TheBand.start) return;
  int last = TheBand.current == 0 ? TheBand.rows - 1 : TheBand.current - 1;
  // Paint that ended below the current row has just been written; the top
  // must not stay behind the new start, or the next write would run round
  // the whole band.
  if (Rel(TheBand.top) < Rel(TheBand.current)) TheBand.top = TheBand.current;
  WriteBandRows(TheBand.start, last);
  TheBand.start = TheBand.current;
}

namespace {

// ORs a glyph row, shifted into place as a big-endian word, into the 8
// band bytes at dst.
inline void OrGlyphRow(uint8_t* dst, uint64_t row) {
  if constexpr (std::endian::native == std::endian::little) row = __builtin_bswap64(row);
  uint64_t word;
  memcpy(&word, dst, 8);
  word |= row;
  memcpy(dst, &word, 8);
}

}  // namespace

namespace {

// Paints a glyph into a band row of the narrow band's size (kNarrow: every
// band of a version 2 stream, whose sizes are then known to the compiler)
// or of the band's own.
template <bool kNarrow>
void PaintGlyphInBand(const uint8_t* raster, int32_t height, int32_t width) {
  int column = TheBand.column;
  int rowBytes = (width + 7) / 8;
  int32_t onPage = RowsOnPage(height);
  if (onPage <= 0) return;
  // Bytes of a raster row that fall inside the band row.
  int firstByte = column >> 3;
  int shift = column & 7;
  const int stride = kNarrow ? BandStride : TheBand.width.stride;
  int fit = (kNarrow ? BandRowBytes : TheBand.width.rowBytes) - firstByte;
  int copyBytes = rowBytes < fit ? rowBytes : fit;
  // Raster row r goes to band row current + height - 1 - r; rows above the
  // page's first row are dropped.
  int firstRow = height - onPage;
  const uint8_t* src = raster + static_cast<intptr_t>(firstRow) * rowBytes;
  int band = Up(TheBand.current, onPage - 1);
  // Bytes that may get ink: a shifted row spills into the byte after it.
  const InkWords ink = WordsOf(firstByte, firstByte + copyBytes + (shift != 0 ? 1 : 0),
                               kNarrow ? 0 : TheBand.width.inkShift);
  if (copyBytes <= 7 && firstByte + 8 <= stride) {
    // Narrow glyphs: a raster row, shifted into place, is one big-endian
    // word ORed into the band row (the bytes past it get zero bits).
    // Raster rows below rWhole have 8 raster bytes from their start and
    // are loaded whole and masked to their own bytes; the last few are
    // gathered bytewise. The rows are painted in runs that do not wrap
    // round the band.
    const int64_t rasterBytes = int64_t{height} * rowBytes;
    const int rWhole = rasterBytes >= 8 ? static_cast<int>((rasterBytes - 8) / rowBytes) + 1 : 0;
    const uint64_t keep = ~uint64_t{0} << (64 - 8 * copyBytes);
    uint8_t* const bits = TheBand.bits;
    InkWords* const inkRows = TheBand.ink;
    int r = firstRow;
    while (r < height) {
      // Band rows band, band - 1, ..., down to band row 0 at most.
      int run = height - r < band + 1 ? height - r : band + 1;
      uint8_t* dst = bits + static_cast<intptr_t>(band) * stride + firstByte;
      InkWords* inkRow = inkRows + band;
      const int end = r + run;
      // The rows loaded whole, then the last few gathered bytewise.
      const int wholeEnd = rWhole < r ? r : rWhole < end ? rWhole : end;
      for (; r < wholeEnd; ++r, src += rowBytes, dst -= stride, --inkRow) {
        uint64_t row;
        memcpy(&row, src, 8);
        if constexpr (std::endian::native == std::endian::little) row = __builtin_bswap64(row);
        OrGlyphRow(dst, (row & keep) >> shift);
        *inkRow |= ink;
      }
      for (; r < end; ++r, src += rowBytes, dst -= stride, --inkRow) {
        uint64_t row = 0;
        for (int k = 0; k < copyBytes; ++k) row |= uint64_t{src[k]} << (56 - 8 * k);
        OrGlyphRow(dst, row >> shift);
        *inkRow |= ink;
      }
      band = TheBand.rows - 1;
    }
    RaiseTop(Up(TheBand.current, onPage - 1));
    return;
  }
  uint8_t* const bits = TheBand.bits;
  for (int r = firstRow; r < height; ++r, src += rowBytes) {
    uint8_t* dst = bits + static_cast<intptr_t>(band) * stride + firstByte;
    if (shift == 0) {
      for (int k = 0; k < copyBytes; ++k) dst[k] |= src[k];
    } else {
      int rshift = 8 - shift;
      for (int k = 0; k < copyBytes; ++k) {
        uint8_t b = src[k];
        dst[k] |= static_cast<uint8_t>(b >> shift);
        dst[k + 1] |= static_cast<uint8_t>(b << rshift);
      }
    }
    MarkInk(band, ink);
    band = band == 0 ? TheBand.rows - 1 : band - 1;
  }
  RaiseTop(Up(TheBand.current, onPage - 1));
}

}  // namespace

void PaintGlyph(const uint8_t* raster, int32_t height, int32_t width) {
  static_assert(BandWidthFor(pagestream::NarrowPageColumns).rowBytes == BandRowBytes);
  if (TheBand.width.rowBytes == BandRowBytes)
    PaintGlyphInBand<true>(raster, height, width);
  else
    PaintGlyphInBand<false>(raster, height, width);
}

void PaintRule(const pagestream::Rule& rule) {
  const auto [column, height, width, shade] = rule;
  if (Pass2.settings.debug >= 2)
    Trace("Rule: Row: %d, Col:%d, height:%d, width:%d\n", TheBand.current, column, height, width);
  if (shade == pagestream::WhiteShade) return;  // ink in white: grey pages leave it out
  int rows = RowsOnPage(height);
  int end = column + width;  // exclusive
  if (end > TheBand.width.rowBytes * 8) end = TheBand.width.rowBytes * 8;
  if (rows <= 0 || end <= column) return;
  int firstByte = column >> 3, lastByte = (end - 1) >> 3;
  uint8_t firstMask = static_cast<uint8_t>(0xFFu >> (column & 7));
  uint8_t lastMask = static_cast<uint8_t>(0xFFu << (7 - ((end - 1) & 7)));
  const int32_t bottom = TheBand.currentPageRow;
  const int32_t top = bottom - rows + 1;
  if (shade != 0) {
    for (int b = firstByte; b <= lastByte; ++b) {
      uint8_t k = 0xFF;
      if (b == firstByte) k &= firstMask;
      if (b == lastByte) k &= lastMask;
      PaintShadedRuleColumn(b, k, top, bottom, shade);
    }
  } else if (firstByte == lastByte) {
    PaintRuleColumn(firstByte, static_cast<uint8_t>(firstMask & lastMask), top, bottom);
  } else {
    PaintRuleColumn(firstByte, firstMask, top, bottom);
    for (int b = firstByte + 1; b < lastByte; ++b) PaintRuleColumn(b, 0xFF, top, bottom);
    PaintRuleColumn(lastByte, lastMask, top, bottom);
  }
  RaiseTop(Up(TheBand.current, rows - 1));
}

}  // namespace pass2

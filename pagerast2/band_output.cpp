// The band's way out: painted rows go to the grey reducer in page order and
// are cleared behind it; every page is one image.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/report.h"
#include "pagerast2/band.h"
#include "pagerast2/figure_compositing.h"
#include "pagerast2/grey_reducer.h"
#include "pagerast2/pass_two.h"

namespace pass2 {

namespace {

// Rows are handed over in runs of at most kRunRows, cut where the page's
// rows handed so far make a multiple of kRunRows: a run is cleared while
// it is still in the cache, and when yFactor divides kRunRows (the default
// 5 does) these cuts fall between output rows, whose band rows the reducer
// counts fastest when they come together.
constexpr int kRunRows = 40;

// The calling thread's reducer and image writer.
thread_local GreyReducer* reducer;
thread_local ImageOutput* image;
thread_local DotImageOutput* dotImage;  // the writer when it takes dots (null otherwise)
thread_local bool setupPending;  // the next image is still to be begun
// The geometry the band, the reducer and the image writer are set up for.
thread_local PageGeometry prepared;

// A page of its own size hands the reducer the dot rows of its image's
// box alone: the rows below it (the first handed, from the row below the
// page's last) and above it are cleared and dropped.
struct RowWindow {
  bool on = false;
  int32_t below = 0;   // rows still to drop before the box's lowest
  int32_t inside = 0;  // rows of the box still to hand on
  int32_t handed = 0;  // rows handed on so far
};
thread_local RowWindow window;

// Cuts each reduced row of a page of its own size to its image's columns:
// those from `left` on, `columns` of them.
class ColumnCut final : public DotImageOutput {
 public:
  void Aim(ImageOutput* out, DotImageOutput* dotsOut, int left, int columns) {
    out_ = out;
    dotsOut_ = dotsOut;
    left_ = left;
    columns_ = columns;
  }
  void SetBytes(std::vector<uint8_t>* bytes) override { out_->SetBytes(bytes); }
  void BeginImage(const ImageShape& shape) override { out_->BeginImage(shape); }
  void WriteRow(const uint8_t* grey, int count) override {
    const int n = count - left_ < columns_ ? count - left_ : columns_;
    if (n <= 0) return out_->SkipRows(1);
    out_->WriteRow(grey + left_, n);
  }
  void SkipRows(int n) override { out_->SkipRows(n); }
  void EndImage() override { out_->EndImage(); }
  // The dots from `left` on, shifted to the row's start.
  void WriteDots(const uint8_t* dots, int firstWord, int endWord, int count) override {
    const int n = count - left_ < columns_ ? count - left_ : columns_;
    const int words = n > 0 ? (n + 63) / 64 : 0;
    // The words [firstWord, endWord) of the row hold its ink: those of the
    // cut row that can hold it.
    int first = (64 * firstWord - left_) / 64, end = (64 * endWord - left_ + 63) / 64;
    if (first < 0) first = 0;
    if (end > words) end = words;
    if (first >= end) return dotsOut_->SkipRows(1);
    shifted_.assign(static_cast<size_t>(words) * 8, 0);
    const int shift = left_ & 7;
    // Bytes of dots up to the cut row's last dot, and the one after when
    // the shift takes bits from it: never past the dots the row has.
    const int byteCount = (left_ + n + 7) / 8;
    const uint8_t* from = dots + left_ / 8;
    const int last = byteCount - left_ / 8;  // bytes of `from` that hold dots
    for (int b = 8 * first; b < 8 * end; ++b) {
      if (b >= last) break;
      unsigned v = static_cast<unsigned>(from[b]) << shift;
      if (shift != 0 && b + 1 < last) v |= from[b + 1] >> (8 - shift);
      shifted_[static_cast<size_t>(b)] = static_cast<uint8_t>(v);
    }
    dotsOut_->WriteDots(shifted_.data(), first, end, n);
  }

 private:
  ImageOutput* out_ = nullptr;
  DotImageOutput* dotsOut_ = nullptr;
  int left_ = 0, columns_ = 0;
  std::vector<uint8_t> shifted_;
};
thread_local ColumnCut columnCut;

// The painting trace names every write, of band rows or of blank rows,
// Writebuf.
void TraceWrite(const void* rows, int first, int last, bool clear) {
  if (Pass2.settings.debug >= 2)
    Trace("Writebuf( %lx, %d, %d, %d )\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(rows)), first,
          last, clear ? 1 : 0);
}

// A new image begins before its first row.
void BeginPendingImage() {
  if (setupPending) {
    image->BeginImage(prepared.imageShape);
    setupPending = false;
  }
}

// Zeroes the words of band rows [first, first + count) that may hold ink
// and marks the rows blank.
void ClearRows(int first, int count) {
  InkWords* const inkRows = TheBand.ink;
  uint8_t* const bits = TheBand.bits;
  const int stride = TheBand.width.stride;
  const int inkShift = TheBand.width.inkShift;
  for (int i = first; i < first + count; ++i) {
    const InkWords ink = inkRows[i];
    if (ink == 0) continue;
    int lo, hi;
    if (inkShift == 0) {
      lo = std::countr_zero(ink);
      hi = 64 - std::countl_zero(ink);
    } else {
      InkSpan(ink, inkShift, stride / 8, &lo, &hi);
    }
    memset(bits + static_cast<intptr_t>(i) * stride + 8 * lo, 0, static_cast<size_t>(hi - lo) * 8);
    inkRows[i] = 0;
  }
}

}  // namespace

namespace {

// The band row of a page: a page of its own size needs no more than its
// columns (so that a small one takes the narrow band's path), any other
// every column of the stream.
BandWidth BandWidthOf(const PageGeometry& g) {
  if (g.windowed) return BandWidthFor(g.columns);
  return BandWidthFor(Pass2.columnLimit > 0 ? Pass2.columnLimit : pagestream::NarrowPageColumns);
}

// Gives the band rows of this width, blank: it is blank between pages.
void MakeBand(const BandWidth& width) {
  free(TheBand.bits);
  free(TheBand.ink);
  TheBand.bits = nullptr;
  TheBand.ink = nullptr;
  TheBand.width = width;
  TheBand.bits = static_cast<uint8_t*>(calloc(static_cast<size_t>(TheBand.rows), static_cast<size_t>(width.stride)));
  TheBand.ink = static_cast<InkWords*>(calloc(static_cast<size_t>(TheBand.rows), sizeof(InkWords)));
  if (TheBand.bits == nullptr || TheBand.ink == nullptr) ReportFatal(-1, "out of memory");
  TheBand.start = TheBand.current = TheBand.top = 0;
}

// The reducer and the image writer's way for a page of this geometry.
void SetUpReduction(const PageGeometry& g) {
  const PassTwoSettings& s = Pass2.settings;
  const GreyGeometry geometry{s.xFactor, s.yFactor, g.outputWidth, Pass2.greyFactor, TheBand.width};
  // A page of its own size whose image does not start at the painted
  // area's left edge goes through the cut of its columns.
  const int left = g.LeftPixels();
  ImageOutput* to = image;
  DotImageOutput* dotsTo = dotImage;
  if (left > 0) {
    columnCut.Aim(image, dotImage, left, g.imageShape.columns);
    to = &columnCut;
    dotsTo = dotImage != nullptr ? &columnCut : nullptr;
  }
  reducer = dotsTo != nullptr ? DotRowPassThrough(geometry, dotsTo) : BitSlicedGreyReducer(geometry, to);
}

}  // namespace

void PrepareBand() {
  const PassTwoSettings& s = Pass2.settings;
  // At one dot a pixel every grey value is 0 or 255: PNG files take the
  // band's dots as they are, with nothing to count.
  dotImage = nullptr;
  if (s.pngPrefix != nullptr && !s.discard)
    image = s.xFactor == 1 && s.yFactor == 1 ? (dotImage = PngDotImageOutput()) : PngImageOutput();
  else
    image = FigureCompositingOutput(RleImageOutput(Pass2.argv));
  prepared = Pass2.page;
  TheBand.rows = DefaultBandRows;
  MakeBand(BandWidthOf(prepared));
  TheBand.currentPageRow = prepared.rows;
  SetUpReduction(prepared);
  window = RowWindow{};
  TheBand.rowsDone = 0;
  setupPending = true;
}

void PreparePage(const PageGeometry& g) {
  if (!(g == prepared)) {
    const BandWidth width = BandWidthOf(g);
    if (width.stride != TheBand.width.stride || width.rowBytes != TheBand.width.rowBytes ||
        width.inkShift != TheBand.width.inkShift)
      MakeBand(width);
    prepared = g;
    SetUpReduction(g);
  }
  TheBand.currentPageRow = g.rows;
  if (g.windowed) {
    window.on = true;
    window.below = g.rows - (g.imageTop + g.imageHeight);
    window.inside = g.imageHeight;
    window.handed = 0;
  } else {
    window.on = false;
  }
}

ImageOutput* ThreadImageOutput() { return image; }

void SetImageBytes(std::vector<uint8_t>* bytes) { image->SetBytes(bytes); }

namespace {

// Hands count band rows from index on to the reducer, clearing them; the
// page's rows handed before them are `before`.
void HandRows(int index, int count, int64_t before) {
  for (int done = 0; done < count;) {
    int run = count - done;
    if (run > TheBand.rows - index) run = TheBand.rows - index;  // up to the band's wrap
    int toEdge = kRunRows - static_cast<int>((before + done) % kRunRows);
    if (run > toEdge) run = toEdge;
    reducer->AddRows(DotRows{BandRow(index), TheBand.ink + index, run});
    ClearRows(index, run);
    done += run;
    index = Up(index, run);
  }
}

// Clears count band rows from index on, handing them nowhere.
void DropRows(int index, int count) {
  while (count > 0) {
    int run = count < TheBand.rows - index ? count : TheBand.rows - index;
    ClearRows(index, run);
    count -= run;
    index = Up(index, run);
  }
}

// A page of its own size: of the count rows from index on, those of its
// image's box go to the reducer.
void WriteWindowRows(int index, int count) {
  const int below = count < window.below ? count : window.below;
  DropRows(index, below);
  window.below -= below;
  index = Up(index, below);
  const int inside = count - below < window.inside ? count - below : window.inside;
  HandRows(index, inside, window.handed);
  window.inside -= inside;
  window.handed += inside;
  DropRows(Up(index, inside), count - below - inside);
}

}  // namespace

void WriteBandRows(int first, int last) {
  TraceWrite(TheBand.bits, first, last, true);
  BeginPendingImage();
  const int count = (last >= first ? last - first : last - first + TheBand.rows) + 1;
  if (window.on)
    WriteWindowRows(first, count);
  else
    HandRows(first, count, TheBand.rowsDone);
  TheBand.rowsDone += count;
}

void SkipBlankRows(int n) {
  TraceWrite(nullptr, 0, n - 1, false);
  BeginPendingImage();
  if (window.on) {
    const int below = n < window.below ? n : window.below;
    window.below -= below;
    const int inside = n - below < window.inside ? n - below : window.inside;
    window.inside -= inside;
    window.handed += inside;
    if (inside > 0) reducer->AddBlankRows(inside);
  } else {
    reducer->AddBlankRows(n);
  }
  TheBand.rowsDone += n;
}

void ResetPageOutput() {
  TheBand.rowsDone = 0;
  reducer->RestartPage();
}

void FinishImage() {
  if (!setupPending) {
    if (reducer != nullptr) reducer->FinishPage();
    image->EndImage();
  }
  setupPending = true;
}

void ResetGreyOutput() {
  reducer = nullptr;
  image = nullptr;
  dotImage = nullptr;
  prepared = PageGeometry{};
  window = RowWindow{};
  setupPending = false;
}

}  // namespace pass2

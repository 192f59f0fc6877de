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
thread_local bool setupPending;  // the next image is still to be begun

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
    image->BeginImage(Pass2.imageShape);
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

void PrepareBand() {
  const PassTwoSettings& s = Pass2.settings;
  // The band holds every column of the stream.
  const BandWidth width = BandWidthFor(Pass2.columnLimit > 0 ? Pass2.columnLimit : pagestream::NarrowPageColumns);
  const GreyGeometry geometry{s.xFactor, s.yFactor, Pass2.outputWidth, Pass2.greyFactor, width};
  // At one dot a pixel every grey value is 0 or 255: PNG files take the
  // band's dots as they are, with nothing to count.
  DotImageOutput* dots = nullptr;
  if (s.pngPrefix != nullptr && !s.discard)
    image = s.xFactor == 1 && s.yFactor == 1 ? (dots = PngDotImageOutput()) : PngImageOutput();
  else
    image = FigureCompositingOutput(RleImageOutput(Pass2.argv));
  TheBand.rows = DefaultBandRows;
  TheBand.width = width;
  TheBand.bits = static_cast<uint8_t*>(calloc(DefaultBandRows, static_cast<size_t>(width.stride)));
  TheBand.ink = static_cast<InkWords*>(calloc(DefaultBandRows, sizeof(InkWords)));
  if (TheBand.bits == nullptr || TheBand.ink == nullptr) ReportFatal(-1, "out of memory");
  TheBand.start = TheBand.current = TheBand.top = 0;
  TheBand.currentPageRow = Pass2.pageRows;
  reducer = dots != nullptr ? DotRowPassThrough(geometry, dots) : BitSlicedGreyReducer(geometry, image);
  TheBand.rowsDone = 0;
  setupPending = true;
}

ImageOutput* ThreadImageOutput() { return image; }

void SetImageBytes(std::vector<uint8_t>* bytes) { image->SetBytes(bytes); }

void WriteBandRows(int first, int last) {
  TraceWrite(TheBand.bits, first, last, true);
  BeginPendingImage();
  const int count = (last >= first ? last - first : last - first + TheBand.rows) + 1;
  int index = first;
  for (int done = 0; done < count;) {
    int run = count - done;
    if (run > TheBand.rows - index) run = TheBand.rows - index;  // up to the band's wrap
    int toEdge = kRunRows - (TheBand.rowsDone + done) % kRunRows;
    if (run > toEdge) run = toEdge;
    reducer->AddRows(DotRows{BandRow(index), TheBand.ink + index, run});
    ClearRows(index, run);
    done += run;
    index = Up(index, run);
  }
  TheBand.rowsDone += count;
}

void SkipBlankRows(int n) {
  TraceWrite(nullptr, 0, n - 1, false);
  BeginPendingImage();
  reducer->AddBlankRows(n);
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
  setupPending = false;
}

}  // namespace pass2

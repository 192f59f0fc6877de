// The band's way out: painted rows go to the grey reducer in page order and
// are cleared behind it; every page is one image.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/report.h"
#include "pagerast2/band.h"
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

GreyReducer* reducer;
bool setupPending;  // the next image's header is still to be written

// The painting trace names every write, of band rows or of blank rows,
// Writebuf.
void TraceWrite(const void* rows, int first, int last, bool clear) {
  if (Pass2.settings.debug >= 2)
    fprintf(stderr, "Writebuf( %lx, %d, %d, %d )\n",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(rows)), first, last, clear ? 1 : 0);
}

// The header of a new image goes out before its first row.
void BeginPendingImage() {
  if (setupPending) {
    Pass2.image->BeginImage(Pass2.imageShape);
    setupPending = false;
  }
}

// Zeroes the words of band rows [first, first + count) that may hold ink
// and marks the rows blank.
void ClearRows(int first, int count) {
  for (int i = first; i < first + count; ++i) {
    InkWords& ink = TheBand.ink[i];
    if (ink == 0) continue;
    int lo = std::countr_zero(ink);
    int hi = 64 - std::countl_zero(ink);
    memset(BandRow(i) + 8 * lo, 0, static_cast<size_t>(hi - lo) * 8);
    ink = 0;
  }
}

}  // namespace

void PrepareBand() {
  TheBand.rows = DefaultBandRows;
  TheBand.bits = static_cast<uint8_t*>(calloc(DefaultBandRows, BandStride));
  TheBand.ink = static_cast<InkWords*>(calloc(DefaultBandRows, sizeof(InkWords)));
  if (TheBand.bits == nullptr || TheBand.ink == nullptr) ReportFatal(-1, "out of memory");
  TheBand.start = TheBand.current = TheBand.top = 0;
  TheBand.currentPageRow = Pass2.pageRows;
  const PassTwoSettings& s = Pass2.settings;
  reducer = BitSlicedGreyReducer(GreyGeometry{s.xFactor, s.yFactor, Pass2.outputWidth, Pass2.greyFactor},
                                 Pass2.image);
  Pass2.rowsDone = 0;
  setupPending = false;
}

void WriteBandRows(int first, int last) {
  TraceWrite(TheBand.bits, first, last, true);
  BeginPendingImage();
  const int count = (last >= first ? last - first : last - first + TheBand.rows) + 1;
  int index = first;
  for (int done = 0; done < count;) {
    int run = count - done;
    if (run > TheBand.rows - index) run = TheBand.rows - index;  // up to the band's wrap
    int toEdge = kRunRows - (Pass2.rowsDone + done) % kRunRows;
    if (run > toEdge) run = toEdge;
    reducer->AddRows(DotRows{BandRow(index), TheBand.ink + index, run});
    ClearRows(index, run);
    done += run;
    index = Up(index, run);
  }
  Pass2.rowsDone += count;
}

void SkipBlankRows(int n) {
  TraceWrite(nullptr, 0, n - 1, false);
  BeginPendingImage();
  reducer->AddBlankRows(n);
  Pass2.rowsDone += n;
}

void ResetPageOutput() {
  Pass2.rowsDone = 0;
  reducer->RestartPage();
}

void FinishImage() {
  if (!setupPending) {
    if (reducer != nullptr) reducer->FinishPage();
    Pass2.image->EndImage();
  }
  setupPending = true;
}

void ResetGreyOutput() {
  reducer = nullptr;
  setupPending = false;
}

}  // namespace pass2

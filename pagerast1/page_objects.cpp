// The page object list: growth, the Shell sort and the page records.
#include "pagerast1/page_objects.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "base/budgets.h"
#include "base/complaints.h"
#include "base/report.h"
#include "pagerast1/colour.h"
#include "pagerast1/figure_special.h"
#include "pagerast1/message_lines.h"
#include "pagerast1/page_crop.h"
#include "pagerast1/pass_one.h"
#include "pagerast1/run_work.h"
#include "pagerast1/stream_writer.h"

namespace pass1 {

PageObjectList Objects = {nullptr, nullptr, 0, 0, 0, 0, nullptr, PageInks{}, {}, {}, {}, 0, {}};

void AllocatePageObjects() {
  constexpr int bytes = InitialObjects * 4;
  Objects.yx = static_cast<int32_t*>(malloc(bytes));
  if (Objects.yx == nullptr) ComplainNoMemory(bytes, "yx array");
  Objects.fcp = static_cast<int32_t*>(malloc(bytes));
  if (Objects.fcp == nullptr) ComplainNoMemory(bytes, "fcp array");
  free(Objects.ink);  // the one array a caller that starts over need not know of
  Objects.ink = static_cast<int32_t*>(malloc(bytes));
  if (Objects.ink == nullptr) ComplainNoMemory(bytes, "ink array");
  Objects.capacity = InitialObjects;
  ResetPageObjects();
}

void ResetPageObjects() {
  Objects.free = Objects.capacity;
  Objects.cursor = 0;
  Objects.inks.colours.clear();
  Objects.inks.current = 0;
  Objects.inks.stale = true;
  Objects.inks.hasBackground = false;
  Objects.inks.full = false;
  Objects.figures.clear();
  Objects.inkBox = InkBox{};
  Objects.tightpage.reset();
  Objects.warningsBefore = WarningsGiven();
}

void GrowObjectArrays() {
  const int32_t old = Objects.capacity;
  // A page of rules drawn over each other can ask for any number of
  // pieces; the arrays stop growing at the page budget.
  if (old >= budget::MaxPageObjects)
    ReportFatal(0, "page %ld has more than %ld objects (characters and rule pieces)",
                static_cast<long>(Objects.page), static_cast<long>(budget::MaxPageObjects));
  const int32_t grown = old < budget::MaxPageObjects / 2 ? old * 2 : budget::MaxPageObjects;
  const int bytes = grown * 4;
  auto* yx = static_cast<int32_t*>(realloc(Objects.yx, static_cast<size_t>(bytes)));
  if (yx == nullptr) ComplainNoMemory(bytes, "yx array");
  Objects.yx = yx;
  auto* fcp = static_cast<int32_t*>(realloc(Objects.fcp, static_cast<size_t>(bytes)));
  if (fcp == nullptr) ComplainNoMemory(bytes, "fcp array");
  Objects.fcp = fcp;
  auto* ink = static_cast<int32_t*>(realloc(Objects.ink, static_cast<size_t>(bytes)));
  if (ink == nullptr) ComplainNoMemory(bytes, "ink array");
  Objects.ink = ink;
  Objects.capacity = grown;
  Objects.cursor = old;
  Objects.free = grown - old - 1;
}

namespace {

// The quick path's objects: yx word (its sign bit turned, so that unsigned
// order is signed order) above its fcp word.
std::vector<uint64_t> sortScratch;

// Sorts as the Shell sort below does, when it can tell that the result is
// the same: when no two yx words are equal, there is one order, whatever
// the sort. Objects come in the DVI file's order, mostly top to bottom and
// left to right, so read backwards they are nearly in order, and insertion
// sort places each in a move or two. False, leaving the arrays untouched,
// when two yx words are equal (the Shell sort's order of those is its
// own) or the page is far from that order.
bool SortDistinctNearlyInOrder(int32_t n) {
  int32_t* yx = Objects.yx;
  int32_t* fcp = Objects.fcp;
  if (n < 2) return true;
  sortScratch.resize(static_cast<size_t>(n));
  uint64_t* a = sortScratch.data();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = n - 1 - i;
    a[i] = uint64_t{static_cast<uint32_t>(yx[k]) ^ 0x80000000u} << 32 | static_cast<uint32_t>(fcp[k]);
  }
  // Largest first. Inserting an object stops at the first one whose key is
  // not below its own; an equal key anywhere before it is that one.
  int64_t moves = 0;
  const int64_t allowed = 16 * int64_t{n};
  for (int32_t i = 1; i < n; ++i) {
    const uint64_t v = a[i];
    const uint64_t key = v >> 32;
    int32_t j = i - 1;
    if ((a[j] >> 32) > key) continue;
    while (j >= 0 && (a[j] >> 32) < key) {
      a[j + 1] = a[j];
      --j;
      if (++moves > allowed) return false;
    }
    if (j >= 0 && (a[j] >> 32) == key) return false;
    a[j + 1] = v;
  }
  for (int32_t i = 0; i < n; ++i) {
    yx[i] = static_cast<int32_t>(static_cast<uint32_t>(a[i] >> 32) ^ 0x80000000u);
    fcp[i] = static_cast<int32_t>(static_cast<uint32_t>(a[i]));
  }
  return true;
}

}  // namespace

// Shell sort with the gaps 1, 4, 13, 40, ... (g = 3g + 1), largest yx
// first; each fcp word travels with its yx word. Objects of equal yx end
// in the order this sort gives them, which the page records keep.
void SortPageObjects(int32_t n) {
  if (SortDistinctNearlyInOrder(n)) return;
  int32_t* yx = Objects.yx;
  int32_t* fcp = Objects.fcp;
  int32_t gap = 1;
  if (n > 13)
    while (9 * int64_t{gap} + 4 < n) gap = 3 * gap + 1;
  for (; gap > 0; gap /= 3) {
    for (int32_t i = gap; i < n; ++i) {
      if (yx[i - gap] >= yx[i]) continue;
      const int32_t key = yx[i];
      const int32_t value = fcp[i];
      int32_t j = i - gap;
      do {
        yx[j + gap] = yx[j];
        fcp[j + gap] = fcp[j];
        j -= gap;
      } while (j >= 0 && yx[j] < key);
      yx[j + gap] = key;
      fcp[j + gap] = value;
    }
  }
}

void ResolveInk() {
  PageInks& inks = Objects.inks;
  inks.stale = false;
  int32_t colour = 0;
  if (CurrentColourGiven()) {
    const uint32_t rgb = CurrentRgb();
    const auto at = std::find(inks.colours.begin(), inks.colours.end(), rgb);
    if (at != inks.colours.end()) {
      colour = static_cast<int32_t>(at - inks.colours.begin()) + 1;
    } else if (inks.colours.size() < static_cast<size_t>(pagestream::MaxPageColours)) {
      inks.colours.push_back(rgb);
      colour = static_cast<int32_t>(inks.colours.size());
    } else {
      static RepeatedWarning tooMany{"page ... has more than ... colours; ..."};
      if (!inks.full && ShowRepeatedWarning(&tooMany))
        ReportWarning("page %ld has more than %ld colours; the rest are painted in the last",
                      static_cast<long>(Objects.page), static_cast<long>(pagestream::MaxPageColours));
      inks.full = true;
      colour = pagestream::MaxPageColours;
    }
  }
  // A change of colour is a new layer: what is drawn later covers it.
  if (colour == inks.current % InkLayerUnit) return;
  int32_t layer = inks.current / InkLayerUnit;
  if (layer < pagestream::MaxLayer) ++layer;
  inks.current = layer * InkLayerUnit + colour;
}

void SetPageBackground(uint32_t rgb) {
  Objects.inks.hasBackground = true;
  Objects.inks.background = rgb & pagestream::RgbMask;
}

namespace {

// Sorts a page in colour: the sort's moves depend on the yx words alone,
// so sorting the objects' places in fcp's stead and then taking each fcp
// and ink word from its place gives the same order as sorting the pairs.
std::vector<int32_t> savedFcp, savedInk;
void SortPageObjectsWithInk(int32_t n) {
  savedFcp.assign(Objects.fcp, Objects.fcp + n);
  savedInk.assign(Objects.ink, Objects.ink + n);
  for (int32_t i = 0; i < n; ++i) Objects.fcp[i] = i;
  SortPageObjects(n);
  for (int32_t i = 0; i < n; ++i) {
    const auto from = static_cast<size_t>(Objects.fcp[i]);
    Objects.fcp[i] = savedFcp[from];
    Objects.ink[i] = savedInk[from];
  }
}

// The page's background and colours, before its records.
void WritePageColours() {
  const PageInks& inks = Objects.inks;
  if (inks.hasBackground) WriteExtensionRecord(pagestream::BackgroundKind, 0, inks.background);
  for (size_t i = 0; i < inks.colours.size(); ++i)
    WriteExtensionRecord(pagestream::ColourDefinitionKind, static_cast<uint32_t>(i + 1), inks.colours[i]);
}

// The records of the page's sorted objects, the ink records among them.
// A cut page's objects move into its window (kMoved), which keeps their
// order: rows and columns move alike. Every object lies in the window but
// the lower parts of a tall glyph, which only mark where its part 0 draws
// it whole; those are left out.
template <bool kMoved>
void WriteObjectRecords(int32_t n, bool coloured, const PageFrame& frame) {
  const int32_t* yx = Objects.yx;
  const int32_t* fcp = Objects.fcp;
  const int32_t* ink = Objects.ink;
  int32_t oldv = frame.rows;
  const int version = WrittenStreamVersion();
  int32_t lastInk = 0;  // the default ink in layer 0 until an ink record
  [[maybe_unused]] const auto dx = static_cast<int32_t>(frame.left), dy = static_cast<int32_t>(frame.top);
  for (int32_t i = 0; i < n; ++i) {
    int32_t row = pagestream::YxRow(yx[i]);
    int32_t column = pagestream::YxColumn(yx[i]);
    if constexpr (kMoved) {
      row -= dy;
      column -= dx;
      if (row < 0 || row > frame.rows || column < 0 || column >= frame.columns) continue;
    }
    if (coloured && ink[i] != lastInk) {
      lastInk = ink[i];
      WriteExtensionRecord(pagestream::InkKind, static_cast<uint32_t>(lastInk % InkLayerUnit),
                           static_cast<uint32_t>(lastInk / InkLayerUnit));
    }
    if (Settings.debug >= 2)
      fprintf(stderr, "oldv: %ld, yx: %lx (%d,%d), fcp: %lx\n", static_cast<long>(oldv),
              static_cast<unsigned long>(static_cast<uint32_t>(yx[i])), row, column,
              static_cast<unsigned long>(static_cast<uint32_t>(fcp[i])));
    if (!pagestream::IsRuleObject(fcp[i])) {
      WriteCharacterRecord(oldv - row, column, fcp[i]);
    } else {
      WriteRuleObject(version, oldv - row, column, fcp[i]);
    }
    oldv = row;
  }
}

}  // namespace

void EndPage() {
  const int32_t n = PageObjectCount();
  ChargeStreamObjects(n, Objects.page);
  // A page where no colour special gave a colour is written as pages were
  // before colour.
  const bool coloured = !Objects.inks.colours.empty() || Objects.inks.hasBackground;
  if (coloured) {
    SortPageObjectsWithInk(n);
  } else {
    SortPageObjects(n);
  }
  if (Settings.silent == 0) {
    fputc(']', stderr);
    fflush(stderr);
    NoteProgressMark();
  }
  // Figures and objects stand in the page's frame: the whole page, or a
  // cut page's window, whose record comes first.
  for (const PlacedFigure& f : Objects.figures)
    Objects.inkBox.Add(f.left, f.top, int64_t{f.left} + f.width, int64_t{f.top} + f.height);
  const PageFrame frame = Settings.cropping ? CroppedPageFrame() : WholePageFrame();
  Objects.image = frame.image;
  if (frame.window) WritePageWindow(frame);
  if (coloured) WritePageColours();
  WritePageFigures(frame.left, frame.top);
  if (frame.window)
    WriteObjectRecords<true>(n, coloured, frame);
  else
    WriteObjectRecords<false>(n, coloured, frame);
  WriteEndOfPage(frame.rows);
}

}  // namespace pass1

// The grey reducers: the plain one on rows worked out by hand, and the
// bit-sliced one, and at one dot a pixel the dot rows handed on uncounted,
// checked against the plain one on random band rows, call for call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pagerast2/grey_reducer.h"
#include "pagestream/format.h"

namespace {

using pass2::BandRowBytes;
using pass2::BandStride;
using pass2::DotRows;
using pass2::GreyGeometry;
using pass2::GreyReducer;
using pass2::InkWords;

// What a reducer handed the image: "row v0 v1 ..." or "skip n".
class Recorder final : public pass2::ImageOutput {
 public:
  void SetBytes(std::vector<uint8_t>*) override {}
  void BeginImage(const pass2::ImageShape&) override { calls.push_back("begin"); }
  void WriteRow(const uint8_t* grey, int count) override {
    std::string s = "row";
    for (int i = 0; i < count; ++i) s += " " + std::to_string(grey[i]);
    calls.push_back(s);
  }
  void SkipRows(int n) override { calls.push_back("skip " + std::to_string(n)); }
  void EndImage() override { calls.push_back("end"); }
  std::vector<std::string> calls;
};

// The same record from an image that takes dot rows: a row's dots read as
// the output reads them, only in the words it is given, each 0 or 255.
class DotRecorder final : public pass2::DotImageOutput {
 public:
  void SetBytes(std::vector<uint8_t>*) override {}
  void BeginImage(const pass2::ImageShape&) override { calls.push_back("begin"); }
  void WriteRow(const uint8_t*, int) override { calls.push_back("grey row"); }
  void WriteDots(const uint8_t* dots, int firstWord, int endWord, int count) override {
    std::string s = "row";
    for (int i = 0; i < count; ++i) {
      const bool read = i / 64 >= firstWord && i / 64 < endWord;
      s += read && (dots[i / 8] & (0x80 >> (i % 8))) != 0 ? " 255" : " 0";
    }
    calls.push_back(s);
  }
  void SkipRows(int n) override { calls.push_back("skip " + std::to_string(n)); }
  void EndImage() override { calls.push_back("end"); }
  std::vector<std::string> calls;
};

GreyGeometry Geometry(int x, int y, int width, const pass2::BandWidth& band = pass2::BandWidth{}) {
  return GreyGeometry{x, y, width, static_cast<int>(255.0 / (x * y)), band};
}

// Band rows laid out as the band holds them, with their ink masks: of the
// narrow band unless a band width is given.
class Rows {
 public:
  explicit Rows(int count, const pass2::BandWidth& band = pass2::BandWidth{})
      : band_(band), bits_(static_cast<size_t>(count) * static_cast<size_t>(band.stride)),
        ink_(static_cast<size_t>(count)) {}
  void Dot(int row, int column) {
    bits_[Offset(row) + column / 8] |= static_cast<uint8_t>(0x80 >> (column % 8));
    ink_[row] |= InkWords{1} << ((column / 64) >> band_.inkShift);
  }
  void Byte(int row, int index, uint8_t value) {
    bits_[Offset(row) + index] |= value;
    if (value != 0) ink_[row] |= InkWords{1} << ((index / 8) >> band_.inkShift);
  }
  // Marks words that hold no ink as possibly inked: the mask may say more.
  void MaybeInk(int row, InkWords words) { ink_[row] |= words; }
  DotRows Run(int first, int count) const {
    return DotRows{bits_.data() + Offset(first), ink_.data() + first, count};
  }
  const pass2::BandWidth& band() const { return band_; }

 private:
  size_t Offset(int row) const { return static_cast<size_t>(row) * static_cast<size_t>(band_.stride); }
  pass2::BandWidth band_;
  std::vector<uint8_t> bits_;
  std::vector<InkWords> ink_;
};

// One step of a hand-worked case: a band row drawn with '#' for ink, a
// number of blank rows, the start of a new page or the end of a page.
constexpr int kNewPage = -1;
constexpr int kEndPage = -2;
struct Step {
  const char* row;  // null: blank rows, a new page or the page's end
  int blanks;       // with no row: blank rows, kNewPage or kEndPage
};

struct HandCase {
  const char* name;
  int x, y, width;
  std::vector<Step> steps;
  std::vector<std::string> calls;
};

// Rows in page order, bottom first, as the band hands them over.
const HandCase kHandCases[] = {
    {"full 5x5 block is 250", 5, 5, 2,
     {{"#####", 0}, {"#####", 0}, {"#####", 0}, {"#####", 0}, {"#####", 0}},
     {"row 250 0"}},
    {"4x6 full block is 240", 4, 6, 1,
     {{"####", 0}, {"####", 0}, {"####", 0}, {"####", 0}, {"####", 0}, {"####", 0}},
     {"row 240"}},
    {"1x1 pixels are 0 or 255", 1, 1, 4, {{"#.#.", 0}, {"", 0}, {"...#", 0}},
     {"row 255 0 255 0", "skip 1", "row 0 0 0 255"}},
    {"a dot at column 7 counts in pixel 1 across the byte edge", 5, 5, 2,
     {{"#......#", 0}, {nullptr, 4}},
     {"row 10 10"}},
    {"8x8 full block is 192", 8, 8, 2,
     {{"########", 0}, {"########", 0}, {"########", 0}, {"########", 0},
      {"########", 0}, {"########", 0}, {"########", 0}, {"########", 0}},
     {"row 192 0"}},
    {"dots past the last pixel do not count", 5, 5, 1,
     {{".....#####", 0}, {".....#####", 0}, {".....#####", 0}, {".....#####", 0},
      {".....#####", 0}},
     {"skip 1"}},
    {"empty page: one band row, then blank rows", 5, 5, 509, {{"", 0}, {nullptr, 3299}},
     {"skip 1", "skip 659"}},
    {"blank rows complete an inked output row, then skip whole ones", 5, 5, 1,
     {{"#", 0}, {"#", 0}, {nullptr, 13}, {"##", 0}},
     {"row 20", "skip 2"}},
    {"blank rows too few to end the output row", 5, 5, 1,
     {{"#", 0}, {nullptr, 2}, {"#", 0}, {"#", 0}},
     {"row 30"}},
    {"blank rows first: the rest begins an output row", 5, 5, 1,
     {{nullptr, 8}, {"#", 0}, {"#", 0}},
     {"skip 1", "row 20"}},
    {"a new page drops the output row begun", 5, 5, 1,
     {{"#", 0}, {"#", 0}, {nullptr, kNewPage}, {"", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0}},
     {"skip 1"}},
    {"the page's end writes the inked output row begun, scaled like any", 5, 5, 2,
     {{"#####", 0}, {"##", 0}, {"#", 0}, {nullptr, kEndPage}, {"#", 0}, {nullptr, kEndPage}},
     {"row 80 0", "row 10 0"}},
    {"the page's end leaves out a blank output row begun", 5, 5, 1,
     {{"#", 0}, {"#", 0}, {"#", 0}, {"#", 0}, {"#", 0}, {"", 0}, {nullptr, 3}, {nullptr, kEndPage}},
     {"row 50"}},
    {"an inked row begun after blank rows is written at the page's end", 3, 7, 3,
     {{nullptr, 9}, {"......#", 0}, {nullptr, 1}, {nullptr, kEndPage}},
     {"skip 1", "row 0 0 12"}},
    {"nothing begun, nothing more at the page's end", 1, 1, 2,
     {{"##", 0}, {nullptr, kEndPage}},
     {"row 255 255"}},
    {"1x1: blank rows skipped as they come, dots past the last pixel left out", 1, 1, 3,
     {{nullptr, 2}, {"...#", 0}, {"#..#", 0}, {nullptr, kNewPage}, {nullptr, 0}, {"..#", 0}, {nullptr, kEndPage}},
     {"skip 2", "skip 1", "row 255 0 0", "row 0 0 255"}},
    {"3x7 partial blocks", 3, 7, 3,
     {{"#.##..###", 0}, {nullptr, 5}, {"..#", 0}},
     {"row 36 12 36"}},
};

// Feeds the steps to the reducer; inked rows go over one at a time.
void Feed(GreyReducer* reducer, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.row == nullptr) {
      if (step.blanks == kNewPage)
        reducer->RestartPage();
      else if (step.blanks == kEndPage)
        reducer->FinishPage();
      else
        reducer->AddBlankRows(step.blanks);
      continue;
    }
    Rows row(1);
    for (int c = 0; step.row[c] != '\0'; ++c)
      if (step.row[c] == '#') row.Dot(0, c);
    reducer->AddRows(row.Run(0, 1));
  }
}

TEST(GreyReducer, HandWorkedRows) {
  for (const HandCase& c : kHandCases) {
    SCOPED_TRACE(c.name);
    Recorder plain, fast;
    Feed(pass2::PlainGreyReducer(Geometry(c.x, c.y, c.width), &plain), c.steps);
    EXPECT_EQ(plain.calls, c.calls) << "plain";
    Feed(pass2::BitSlicedGreyReducer(Geometry(c.x, c.y, c.width), &fast), c.steps);
    EXPECT_EQ(fast.calls, c.calls) << "bit-sliced";
    if (c.x == 1 && c.y == 1) {
      DotRecorder dots;
      Feed(pass2::DotRowPassThrough(Geometry(1, 1, c.width), &dots), c.steps);
      EXPECT_EQ(dots.calls, c.calls) << "dot rows";
    }
  }
}

// A pool of random band rows: blank, sparse, dense, full, and dots at the
// edges of the counted columns and of the row (the padding byte included),
// some with ink masks that say more than the rows hold.
Rows RandomRows(std::mt19937& rng, int count, int countedDots, const pass2::BandWidth& band) {
  const int stride = band.stride, rowBytes = band.rowBytes;
  Rows rows(count, band);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int r = 0; r < count; ++r) {
    switch (pick(8)) {
      case 0:
      case 1: break;  // blank
      case 2:
        for (int k = pick(6); k >= 0; --k) rows.Dot(r, pick(8 * stride));
        break;
      case 3: {
        int first = pick(stride), end = first + pick(stride - first) + 1;
        for (int b = first; b < end; ++b) rows.Byte(r, b, static_cast<uint8_t>(rng()));
        break;
      }
      case 4:
        for (int b = 0; b < rowBytes; ++b) rows.Byte(r, b, 0xFF);
        break;
      case 5:
        rows.Dot(r, 0);
        if (countedDots > 0) rows.Dot(r, countedDots - 1);
        if (countedDots < 8 * stride) rows.Dot(r, countedDots);
        rows.Byte(r, stride - 1, static_cast<uint8_t>(rng() | 1));
        break;
      case 6:
        rows.MaybeInk(r, static_cast<InkWords>(rng()) << 8);
        break;
      default:
        for (int k = pick(40); k >= 0; --k) rows.Dot(r, pick(8 * stride));
        rows.MaybeInk(r, InkWords{1} << pick(std::min(64, stride / 8)));
        break;
    }
  }
  return rows;
}

struct Factors {
  int x, y, width;
  int32_t columnLimit = pagestream::NarrowPageColumns;  // the band's
};

// Default, full resolution, widest blocks, odd factors, many planes; widths
// from one pixel to a whole band row of dots, ending inside a byte or on
// its edge.
const Factors kFactors[] = {
    {5, 5, 509}, {5, 5, 510}, {5, 5, 1},   {1, 1, 2549}, {1, 1, 2552}, {1, 1, 1},
    {8, 8, 319}, {8, 8, 3},   {3, 7, 850}, {3, 7, 11},   {7, 3, 364},  {2, 3, 1276},
    {4, 6, 638}, {6, 2, 425}, {8, 31, 319}, {1, 255, 2552}, {7, 1, 9}, {5, 5, 0},
    {1, 1, 64},  {1, 1, 65},  {1, 1, 1283}, {1, 1, 0},
    // Bands wider than 64 words, whose ink bits stand for several words
    // each: a letter page at 2400 dpi, a 20-inch page at 300, the widest.
    {8, 8, 2549, 20400}, {1, 1, 20400, 20400}, {1, 1, 20399, 20400}, {3, 7, 6799, 20400}, {5, 5, 1, 20400},
    {5, 5, 1199, 6000},  {1, 1, 5000, 6000},   {4, 4, 16383, 65535}, {1, 1, 65535, 65535},
};

TEST(GreyReducer, BitSlicedMatchesPlainOnRandomRows) {
  constexpr int kPool = 600;
  for (const Factors& f : kFactors) {
    SCOPED_TRACE(std::to_string(f.x) + "x" + std::to_string(f.y) + ", width " + std::to_string(f.width));
    std::mt19937 rng(static_cast<unsigned>(f.x * 1000 + f.y * 10 + f.width));
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const pass2::BandWidth band = pass2::BandWidthFor(f.columnLimit);
    const Rows rows = RandomRows(rng, kPool, f.x * f.width, band);
    Recorder plain, fast;
    GreyReducer* p = pass2::PlainGreyReducer(Geometry(f.x, f.y, f.width, band), &plain);
    GreyReducer* b = pass2::BitSlicedGreyReducer(Geometry(f.x, f.y, f.width, band), &fast);
    // At one dot a pixel, the dot rows too.
    DotRecorder dotCalls;
    GreyReducer* d =
        f.x == 1 && f.y == 1 ? pass2::DotRowPassThrough(Geometry(1, 1, f.width, band), &dotCalls) : nullptr;
    auto both = [&](auto call) {
      call(p);
      call(b);
      if (d != nullptr) call(d);
    };
    // Runs of rows of every length, blank stretches short and long, and
    // now and then the end of a page or a new one, the same to both.
    int at = 0;
    size_t calls = 0;
    // Wide rows take the plain reducer long to count: fewer steps.
    const int steps = band.inkShift == 0 ? 400 : 100;
    for (int step = 0; step < steps; ++step) {
      int what = pick(20);
      if (what < 13) {
        int n = what < 4 ? 1 + pick(3) : 1 + pick(what < 10 ? 2 * f.y + 2 : 120);
        if (at + n > kPool) at = 0;
        both([&](GreyReducer* r) { r->AddRows(rows.Run(at, n)); });
        at += n;
      } else if (what < 19) {
        int n = what < 17 ? 1 + pick(2 * f.y + 2) : 1 + pick(3000);
        both([&](GreyReducer* r) { r->AddBlankRows(n); });
      } else if (pick(2) == 0) {
        both([](GreyReducer* r) { r->RestartPage(); });
      } else {
        both([](GreyReducer* r) { r->FinishPage(); });
      }
      ASSERT_EQ(fast.calls, plain.calls) << "step " << step;
      if (d != nullptr) {
        ASSERT_EQ(dotCalls.calls, plain.calls) << "dot rows, step " << step;
      }
      calls += plain.calls.size();
      plain.calls.clear();
      fast.calls.clear();
      dotCalls.calls.clear();
    }
    EXPECT_GT(calls, static_cast<size_t>(steps / 4));
  }
}

}  // namespace

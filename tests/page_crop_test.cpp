// Pages cut to their previews by the first pass (-C, -Q) and the page
// reports it tells (-R): the window record each cut page starts with, its
// records moved into the window, preview.sty's tightpage boxes, and the
// report lines, read back from the real binary's stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "base/int_table.h"
#include "base/report.h"
#include "dvi/dvi_reader.h"
#include "dvi/units.h"
#include "fonts/font.h"
#include "fonts/font_search.h"
#include "pagerast1/page_crop.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/pass_one.h"
#include "pagestream/format.h"
#include "support/build/dvi_builder.h"
#include "support/build/stream_builder.h"
#include "support/pass1capture.h"
#include "support/testutil.h"

using testutil::DviBuilder;
using testutil::RunResult;
using testutil::TempDir;

namespace {

const std::string kBin = PAGERAST1_BIN;

// DVI units just under `dots` dots at 300 dpi: as a move they round to
// exactly that many dots, as a rule's side they round up to it.
int32_t Dots(int32_t dots) { return static_cast<int32_t>(std::floor(dots * 15787.6224)); }

// The window record of a cut page, in its dots.
struct Window {
  int32_t rows = 0, columns = 0, imageLeft = 0, imageTop = 0, imageWidth = 0, imageHeight = 0;
  bool operator==(const Window&) const = default;
};

// A rule piece as a cut page carries it: its lowest row (the row its
// record stands on, counted from the window's top) and its first column.
struct Piece {
  int32_t row, column, height, width, shade;
  bool operator==(const Piece&) const = default;
};

struct Figure {
  int32_t left, top, width, height;
  bool operator==(const Figure&) const = default;
};

struct CutPage {
  bool window = false;       // it has a window record
  bool windowFirst = false;  // and that record comes before every other
  Window w;
  std::vector<Piece> pieces;
  std::vector<Figure> figures;
  int characters = 0;
  int32_t endRows = -1;  // the rows its end-of-page record counts
};

struct CutStream {
  testutil::ReadBack head;
  std::vector<CutPage> pages;
  bool whole = false;  // every byte was read as a record of a page
};

// Reads a version 3 stream's pages by its records, the window record's
// rows starting the count of the page's rows.
CutStream ReadCutPages(const std::string& records, int32_t pageRows) {
  using namespace pagestream;
  CutStream s;
  s.head.pageRows = pageRows;
  const std::vector<uint32_t> words = testutil::Words(records);
  size_t at = 0;
  const auto next = [&]() { return at < words.size() ? words[at++] : 0u; };
  CutPage page;
  int32_t current = s.head.pageRows;
  bool first = true;
  while (at + 2 <= words.size()) {
    const uint32_t yx = next(), fcp = next();
    if (yx != Escape) {
      current -= YxRow(yx);
      if (IsWideRuleWord(fcp)) {
        const Rule r = DecodeWideRule(yx, fcp);
        page.pieces.push_back({current, r.column, r.height, r.width, r.shade});
      } else {
        ++page.characters;
      }
    } else if (fcp == ExtensionWord) {
      const uint32_t head = next(), value = next();
      (void)value;
      if (ExtensionKind(head) == PageWindowKind) {
        page.window = true;
        page.windowFirst = first;
        page.w = {static_cast<int32_t>(next()), static_cast<int32_t>(next()), static_cast<int32_t>(next()),
                  static_cast<int32_t>(next()), static_cast<int32_t>(next()), static_cast<int32_t>(next())};
        current = page.w.rows;
      } else if (ExtensionKind(head) == FigureKind) {
        Figure f{static_cast<int32_t>(next()), static_cast<int32_t>(next()), static_cast<int32_t>(next()),
                 static_cast<int32_t>(next())};
        at += 4 + 2 * static_cast<size_t>(FigurePathPairs(static_cast<int32_t>(ExtensionField(head))));
        page.figures.push_back(f);
      }
    } else if (fcp == EndOfPageWord) {
      page.endRows = 0;
    } else {
      next();
      const uint32_t word = next();
      EXPECT_EQ(word, EndOfPageWord) << "a version 3 page has no advance records";
      page.endRows = static_cast<int32_t>(AdvanceRows(fcp));
    }
    first = false;
    if (page.endRows >= 0) {
      s.pages.push_back(page);
      page = CutPage{};
      current = s.head.pageRows;
      first = true;
    }
  }
  s.whole = at == words.size() && first;
  return s;
}

CutStream ReadCutStream(const std::string& bytes) {
  const testutil::ReadBack head = testutil::ReadStream(bytes);
  CutStream s = ReadCutPages(bytes.substr(head.headSize), head.pageRows);
  s.head = head;
  return s;
}

struct Outcome {
  RunResult r;
  std::string reports;  // what descriptor 3 heard
};

// Runs pass one on the document with the options, descriptor 3 open on a
// file, TEXFONTDESC unset.
Outcome RunOn(const std::string& dvi, const std::vector<std::string>& options) {
  TempDir dir;
  testutil::WriteFile(dir.File("t.dvi"), dvi);
  std::vector<std::string> argv = {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" 3>\"$out\"", "sh",
                                   dir.File("reports"), kBin};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(dir.File("t.dvi"));
  Outcome o;
  o.r = testutil::Run(argv, "", {"TEXFONTDESC"});
  o.reports = testutil::ReadFile(dir.File("reports"));
  return o;
}

// A document whose pages' postamble sizes are those preview.sty writes:
// no height, no width.
DviBuilder SnippetDocument() {
  DviBuilder b;
  b.maxHeight = 0;
  b.maxWidth = 0;
  return b;
}

// Two rules, at dots from the origin: a black one 12 x 9 dots whose
// lowest row is 29 rows below the origin's and whose first column is 60
// columns right of it, and a white one 9 x 6 dots, its lowest row 31 rows
// above the origin's and its first column 9 right of it: both on whole
// pixels of 3 x 3 dots.
std::string TwoRulesPage() {
  DviBuilder b = SnippetDocument();
  b.Bop(4);
  b.Push();
  b.Right(Dots(60));
  b.Down(Dots(30));
  b.PutRule(Dots(12), Dots(9));
  b.Pop();
  b.Special("color push gray 1");
  b.Right(Dots(9));
  b.Down(Dots(-30));
  b.PutRule(Dots(9), Dots(6));
  b.Special("color pop");
  b.Eop();
  return b.Finish();
}

// Each crop of the two rules at 3 dots a pixel (100 pixels per inch from
// 300 dots). In pixels from the origin's: the black rule holds rows 6 to
// 9 and columns 20 to 22, the white one rows -13 to -11 and columns 3 and
// 4, so that the ink is columns 3 to 22 and rows -13 to 9 (counting the
// white rule; without it the tight box would be 4 rows high).
TEST(PageCrop, CropsWindowsAndRecordsMovedIntoThem) {
  struct Box {
    int64_t left, top, right, bottom;  // pixels from the origin's
  };
  struct Case {
    const char* crop;
    Box painted, image;
    std::string report;  // PLACE COUNT0 WIDTH HEIGHT DEPTH WARNED
  } const cases[] = {
      {"tight", {3, -13, 23, 10}, {3, -13, 23, 10}, "1 4 20 14 9 0\n"},
      {"bbox", {0, -13, 23, 10}, {0, -13, 23, 10}, "1 4 23 14 9 0\n"},
      // A window of 5 x 4 whose top-left pixel is 2 left of and 1 above
      // the origin's: everything on the page is painted around it.
      {"5,4,2,1", {-2, -13, 23, 10}, {-2, -1, 3, 3}, "1 4 5 2 2 0\n"},
      // Right of the ink and wholly above the baseline: a negative depth.
      {"4,3,-30,5", {3, -13, 34, 10}, {30, -5, 34, -2}, "1 4 4 6 -3 0\n"},
  };
  constexpr int32_t k = 3;
  const std::string dvi = TwoRulesPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crop);
    const Outcome o = RunOn(dvi, {"-s", "-S", "-r", "300", "-Q", "3", "-C", c.crop, "-R", "3"});
    ASSERT_EQ(o.r.status, 0) << o.r.err;
    EXPECT_EQ(o.r.err, "");
    EXPECT_EQ(o.reports, c.report);
    const CutStream s = ReadCutStream(o.r.out);
    ASSERT_TRUE(s.whole);
    ASSERT_EQ(s.pages.size(), 1u);
    const CutPage& page = s.pages[0];
    ASSERT_TRUE(page.window);
    EXPECT_TRUE(page.windowFirst);
    const Box& p = c.painted;
    const Box& i = c.image;
    const Window expected{static_cast<int32_t>((p.bottom - p.top) * k), static_cast<int32_t>((p.right - p.left) * k),
                          static_cast<int32_t>((i.left - p.left) * k),   static_cast<int32_t>((i.top - p.top) * k),
                          static_cast<int32_t>((i.right - i.left) * k),  static_cast<int32_t>((i.bottom - i.top) * k)};
    EXPECT_EQ(page.w, expected);
    EXPECT_EQ(page.endRows, expected.rows);
    // The rules, moved with the window: rows and columns from its top-left
    // dot, the white one still white.
    const auto top = static_cast<int32_t>(p.top * k), left = static_cast<int32_t>(p.left * k);
    const std::vector<Piece> pieces = {{30 - top, 60 - left, 12, 9, 0},
                                       {-30 - top, 9 - left, 9, 6, pagestream::WhiteShade}};
    EXPECT_EQ(page.pieces, pieces);
  }
}

// A cut page's rules cover whole pixels, as preview tools draw them: each
// side its size in pixels rounded up, from the pixel corner nearest its
// own. At 4 dots a pixel, a rule 5 x 3 dots whose lowest row is 2 below
// the origin's and whose first column is 6 right of it becomes 8 x 4
// dots: rows -4 to 3 (pixels -1 and 0), columns 8 to 11 (pixel 2).
TEST(PageCrop, RulesCoverWholePixels) {
  DviBuilder b = SnippetDocument();
  b.Bop(1);
  b.Right(Dots(6));
  b.Down(Dots(3));
  b.PutRule(Dots(5), Dots(3));
  b.Eop();
  const std::string dvi = b.Finish();
  const Outcome cut = RunOn(dvi, {"-s", "-S", "-r", "300", "-Q", "4", "-C", "tight", "-R", "3"});
  ASSERT_EQ(cut.r.status, 0) << cut.r.err;
  EXPECT_EQ(cut.reports, "1 1 1 2 0 0\n");
  const CutStream s = ReadCutStream(cut.r.out);
  ASSERT_EQ(s.pages.size(), 1u);
  const Window w{8, 4, 0, 0, 4, 8};
  EXPECT_EQ(s.pages[0].w, w);
  EXPECT_EQ(s.pages[0].pieces, (std::vector<Piece>{{8, 0, 8, 4, 0}}));
  // At a dot a pixel the rule keeps its dots: rows -2 to 2, columns 6 to 8.
  const Outcome dots = RunOn(dvi, {"-s", "-S", "-r", "300", "-Q", "1", "-C", "tight"});
  ASSERT_EQ(dots.r.status, 0) << dots.r.err;
  const CutStream d = ReadCutStream(dots.r.out);
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_EQ(d.pages[0].pieces, (std::vector<Piece>{{5, 0, 5, 3, 0}}));
}

// The head of a cut stream: version 3, its column limit and page size the
// largest window a page may have, whole pixels of the -Q given.
TEST(PageCrop, HeadHoldsTheLargestWindow) {
  DviBuilder b = SnippetDocument();
  b.Bop(1);
  b.Eop();
  const std::string dvi = b.Finish();
  for (const int32_t k : {1, 3, 4, 8}) {
    SCOPED_TRACE(k);
    const Outcome o = RunOn(dvi, {"-s", "-C", "bbox", "-Q", std::to_string(k)});
    ASSERT_EQ(o.r.status, 0) << o.r.err;
    const CutStream s = ReadCutStream(o.r.out);
    EXPECT_EQ(s.head.header, pagestream::HeaderByte(pagestream::WideVersion, false));
    const int32_t columns = budget::MaxCroppedPageColumns / k * k;
    const int32_t rows = budget::MaxCroppedPageRows / k * k;
    EXPECT_EQ(s.head.columnLimit, columns);
    EXPECT_EQ(s.head.pageColumns, columns);
    EXPECT_EQ(s.head.pageRows, rows);
    ASSERT_EQ(s.pages.size(), 1u);
    // A page with nothing on it is the origin's pixel.
    EXPECT_EQ(s.pages[0].w, (Window{k, k, 0, 0, k, k}));
  }
}

// preview.sty sets the page's height to 0, so that a snippet stands above
// its baseline: a rule 5 inches tall at the origin is painted whole when
// the page is cut, and clipped at the paper's top when it is not.
TEST(PageCrop, SnippetFarAboveItsBaselineIsNotCut) {
  DviBuilder b = SnippetDocument();
  b.Bop(1);
  b.PutRule(Dots(1500), Dots(20));
  b.Eop();
  const std::string dvi = b.Finish();

  const Outcome cut = RunOn(dvi, {"-s", "-C", "tight", "-R", "3"});
  ASSERT_EQ(cut.r.status, 0) << cut.r.err;
  EXPECT_EQ(cut.r.err, "");
  // Rows -1500 to -1 from the origin's: 1501 rows above the baseline (the
  // origin's own row is one) and one fewer below it.
  EXPECT_EQ(cut.reports, "1 1 20 1501 -1 0\n");
  const CutStream s = ReadCutStream(cut.r.out);
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_EQ(s.pages[0].w, (Window{1500, 20, 0, 0, 20, 1500}));
  // Its pieces, from the bottom up, reach the window's top row.
  int32_t below = 1500;
  for (const Piece& piece : s.pages[0].pieces) {
    EXPECT_EQ(piece.column, 0);
    EXPECT_EQ(piece.width, 20);
    EXPECT_EQ(piece.row, below);
    below -= piece.height;
  }
  EXPECT_EQ(below, 0);

  // The whole page: its image is 2 inches tall (the margins), the rule is
  // cut at the top, and the report says a warning came.
  const Outcome whole = RunOn(dvi, {"-s", "-R", "3"});
  ASSERT_EQ(whole.r.status, 0) << whole.r.err;
  EXPECT_EQ(whole.r.err, kBin + ": WARNING: rule(s) off page edge; clipped to fit\n");
  EXPECT_EQ(whole.reports, "1 1 600 301 299 1\n");
}

// One line per written page: its place, \count0, its image's width,
// height and depth in output pixels, and whether the page warned. Without
// -C the image is the whole page, the origin's pixel where the margins
// put it.
TEST(PageCrop, ReportLinesWithAndWithoutCuts) {
  DviBuilder b;
  b.maxHeight = Dots(2700);
  b.maxWidth = Dots(1950);
  b.Bop(10);
  b.PutRule(Dots(3), Dots(4));
  b.Eop();
  b.Bop(-2);
  b.Special("ps: gsave");  // not understood: a warning, named under -S
  b.Eop();
  b.Bop(30);
  b.Right(Dots(5));
  b.Down(Dots(7));
  b.PutRule(Dots(3), Dots(4));
  b.Eop();
  const std::string dvi = b.Finish();
  struct Case {
    std::vector<std::string> options;
    std::string reports;
  } const cases[] = {
      // A letter page at 300 dpi: 2550 x 3300, the origin's row 300.
      {{"-S"}, "1 10 2550 301 2999 0\n2 -2 2550 301 2999 1\n3 30 2550 301 2999 0\n"},
      {{}, "1 10 2550 301 2999 0\n2 -2 2550 301 2999 1\n3 30 2550 301 2999 0\n"},
      // Pixels of 5 x 5 dots: 510 x 660, the origin's row 60.
      {{"-Q", "5"}, "1 10 510 61 599 0\n2 -2 510 61 599 1\n3 30 510 61 599 0\n"},
      {{"-P", "-2,30"}, "2 -2 2550 301 2999 1\n3 30 2550 301 2999 0\n"},
      // Cut tight: the rule of page 1 is rows -3 to -1, columns 0 to 3;
      // page 2 has nothing on it; page 3's rule is rows 4 to 6.
      {{"-S", "-C", "tight"}, "1 10 4 4 -1 0\n2 -2 1 1 0 1\n3 30 4 -3 6 0\n"},
      // In pixels of 2 x 2 dots, the rules cover whole pixels from the
      // nearest pixel corner: page 3's columns 5 to 8 become pixels 3 and 4.
      {{"-S", "-C", "bbox", "-Q", "2"}, "1 10 2 3 0 0\n2 -2 1 1 0 1\n3 30 5 1 3 0\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = {"-s", "-R", "3"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.reports);
    const Outcome o = RunOn(dvi, options);
    ASSERT_EQ(o.r.status, 0) << o.r.err;
    EXPECT_EQ(o.reports, c.reports);
    if (c.options.empty() || c.options[0] != "-S") continue;
    // -R leaves a whole page's stream as it is.
    options.erase(options.begin() + 1, options.begin() + 3);
    EXPECT_EQ(RunOn(dvi, options).r.out, o.r.out);
  }
}

// A cut page with no objects is the origin's pixel alone, tight or not;
// a window is painted at its own size.
TEST(PageCrop, PageWithoutObjects) {
  DviBuilder b = SnippetDocument();
  b.Bop(5);
  b.Eop();
  const std::string dvi = b.Finish();
  struct Case {
    const char* crop;
    Window w;
    std::string report;
  } const cases[] = {
      {"tight", {2, 2, 0, 0, 2, 2}, "1 5 1 1 0 0\n"},
      {"bbox", {2, 2, 0, 0, 2, 2}, "1 5 1 1 0 0\n"},
      {"3,2,1,1", {4, 6, 0, 0, 6, 4}, "1 5 3 2 0 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crop);
    const Outcome o = RunOn(dvi, {"-s", "-Q", "2", "-C", c.crop, "-R", "3"});
    ASSERT_EQ(o.r.status, 0) << o.r.err;
    EXPECT_EQ(o.reports, c.report);
    const CutStream s = ReadCutStream(o.r.out);
    ASSERT_TRUE(s.whole);
    ASSERT_EQ(s.pages.size(), 1u);
    EXPECT_EQ(s.pages[0].w, c.w);
    EXPECT_EQ(s.pages[0].endRows, c.w.rows);
    EXPECT_TRUE(s.pages[0].pieces.empty());
  }
}

// A window larger than a page may be is cut to the sheet, with one line
// naming the page; the page's report says it warned.
TEST(PageCrop, WindowLargerThanAPageMayBeIsCut) {
  DviBuilder b = SnippetDocument();
  b.Bop(7);
  b.PutRule(Dots(3), Dots(4));
  b.Eop();
  const Outcome o = RunOn(b.Finish(), {"-s", "-C", "100000,2,50000,1", "-R", "3"});
  ASSERT_EQ(o.r.status, 0) << o.r.err;
  const int32_t columns = budget::MaxCroppedPageColumns;
  const int32_t originColumn = columns / 2;
  EXPECT_EQ(o.r.err, kBin + ": page 7: its window of 100000 x 4 pixels reaches past the 65535 x 32767 a page "
                            "may have; cut to 65535 x 4\n");
  const CutStream s = ReadCutStream(o.r.out);
  ASSERT_EQ(s.pages.size(), 1u);
  // The window is the sheet's width, the image too; down, the rule's 3
  // rows above the origin's and the window's 2 rows from 1 above it.
  EXPECT_EQ(s.pages[0].w, (Window{4, columns, 0, 2, columns, 2}));
  ASSERT_EQ(s.pages[0].pieces.size(), 1u);
  EXPECT_EQ(s.pages[0].pieces[0].column, originColumn);
  EXPECT_EQ(o.reports, "1 7 65535 2 0 1\n");
}

// Figures are ink as well: their boxes join the window and move with it.
TEST(PageCrop, FiguresMoveWithTheWindow) {
  TempDir dir;
  testutil::WriteFile(dir.File("box.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 100 200 172 236\n");
  DviBuilder b = SnippetDocument();
  b.Bop(1);
  b.Right(Dots(-40));
  b.Special("PSfile=\"box.eps\" llx=100 lly=200 urx=172 ury=236 rwi=720");
  b.Eop();
  testutil::WriteFile(dir.File("t.dvi"), b.Finish());
  const RunResult cut = testutil::Run({kBin, "-s", "-C", "bbox", dir.File("t.dvi")}, "", {"TEXFONTDESC"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  const CutStream s = ReadCutStream(cut.out);
  ASSERT_TRUE(s.whole);
  ASSERT_EQ(s.pages.size(), 1u);
  ASSERT_EQ(s.pages[0].figures.size(), 1u);
  // The figure, an inch by half an inch, stands with its lower left corner
  // 40 dots left of the origin: the window is its box and the origin's
  // pixel below it, and the figure's box is moved to its top-left corner.
  EXPECT_EQ(s.pages[0].figures[0], (Figure{0, 0, 300, 150}));
  EXPECT_EQ(s.pages[0].w, (Window{151, 300, 0, 0, 300, 151}));
}

// preview.sty's tightpage boxes, from tests/fixtures/preview/tightpage.txt:
// each page's seven numbers, and at 96, 120, 150 and 300 pixels per inch
// the depth, height and width dvipng reported and the size of its image.
struct TightpageRow {
  int page;
  std::string special;
  int dpi, depth, height, width, imageWidth, imageHeight;
};

std::vector<TightpageRow> TightpageTable() {
  std::istringstream table(testutil::ReadFile(testutil::Fixture("preview/tightpage.txt")));
  std::vector<TightpageRow> rows;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    TightpageRow row;
    int32_t n[7];
    std::string bar;
    in >> row.page;
    for (int32_t& v : n) in >> v;
    in >> bar >> row.dpi >> row.depth >> row.height >> row.width >> row.imageWidth >> row.imageHeight;
    row.special = "ps::";
    for (int i = 0; i < 7; ++i) row.special += (i == 0 ? "" : " ") + std::to_string(n[i]);
    rows.push_back(row);
  }
  return rows;
}

// The fixture's snippets as pages of their specials alone, the header
// special on the first page when asked.
std::string TightpageDocument(const std::vector<TightpageRow>& rows, int dpi, bool header) {
  DviBuilder b = SnippetDocument();
  bool first = true;
  for (const TightpageRow& row : rows) {
    if (row.dpi != dpi) continue;
    b.Bop(row.page);
    if (first && header) b.Special("!/preview@tightpage true def (compatibility PostScript comment for dvipng<=1.5 )");
    first = false;
    b.Special(row.special);
    b.Eop();
  }
  return b.Finish();
}

// After the header special, a page's box is its image whatever -C says,
// of dvipng's sizes at every resolution, each drawn at k dots a pixel;
// both specials pass silently under -S.
TEST(PageCrop, TightpageBoxesAreTheImagesOfDvipngsSizes) {
  const std::vector<TightpageRow> rows = TightpageTable();
  ASSERT_EQ(rows.size(), 36u);
  const struct {
    int dpi, k;
  } runs[] = {{96, 4}, {120, 3}, {150, 2}, {300, 1}};
  for (const auto& run : runs) {
    for (const char* crop : {"tight", "2,2,0,0"}) {
      SCOPED_TRACE(std::to_string(run.dpi) + " " + crop);
      const Outcome o = RunOn(TightpageDocument(rows, run.dpi, true),
                              {"-s", "-S", "-r", std::to_string(run.dpi * run.k), "-Q", std::to_string(run.k),
                               "-C", crop, "-R", "3"});
      ASSERT_EQ(o.r.status, 0) << o.r.err;
      EXPECT_EQ(o.r.err, "");
      const CutStream s = ReadCutStream(o.r.out);
      ASSERT_TRUE(s.whole);
      std::string expected;
      std::vector<Window> windows;
      for (const TightpageRow& row : rows) {
        if (row.dpi != run.dpi) continue;
        expected += std::to_string(row.page) + " " + std::to_string(row.page) + " " + std::to_string(row.width) +
                    " " + std::to_string(row.height) + " " + std::to_string(row.depth) + " 0\n";
        const int32_t w = row.imageWidth * run.k, h = row.imageHeight * run.k;
        windows.push_back({h, w, 0, 0, w, h});
      }
      EXPECT_EQ(o.reports, expected);
      ASSERT_EQ(s.pages.size(), windows.size());
      for (size_t i = 0; i < windows.size(); ++i) EXPECT_EQ(s.pages[i].w, windows[i]) << "page " << i + 1;
    }
  }

  // Without the header the page's special is no box: a page without ink
  // is the origin's pixel. Not under -S, each special warns.
  const Outcome plain = RunOn(TightpageDocument(rows, 96, false), {"-s", "-C", "tight", "-R", "3"});
  ASSERT_EQ(plain.r.status, 0) << plain.r.err;
  EXPECT_EQ(plain.reports.substr(0, plain.reports.find('\n') + 1), "1 1 1 1 0 1\n");
  EXPECT_NE(plain.r.err.find("warning: ignoring \\special"), std::string::npos);
}

// The box holds the image; ink beyond it is painted around it, and the
// header still counts from a page left out.
TEST(PageCrop, TightpageBoxWithInkBeyondIt) {
  DviBuilder b = SnippetDocument();
  b.Bop(1);
  b.Special("!/preview@tightpage true def");
  b.Eop();
  b.Bop(2);
  // An empty box with preview's border of 32891 sp a side: at 300 dpi
  // columns -3 to 2 and the three rows either side of the baseline (rows
  // -2 to 3, the origin's row 0).
  b.Special("ps::-32891 -32891 32891 32891 0 0 0");
  b.Right(Dots(10));
  b.PutRule(Dots(2), Dots(2));
  b.Eop();
  const Outcome o = RunOn(b.Finish(), {"-s", "-S", "-P", "2", "-C", "bbox", "-R", "3"});
  ASSERT_EQ(o.r.status, 0) << o.r.err;
  EXPECT_EQ(o.r.err, "");
  EXPECT_EQ(o.reports, "2 2 6 3 3 0\n");
  const CutStream s = ReadCutStream(o.r.out);
  ASSERT_EQ(s.pages.size(), 1u);
  // Columns -3 to 11 (the rule's 10 and 11, its rows -2 and -1): the
  // image's 6 x 6 at the window's top-left.
  EXPECT_EQ(s.pages[0].w, (Window{6, 15, 0, 0, 6, 6}));
  EXPECT_EQ(s.pages[0].pieces, (std::vector<Piece>{{2, 13, 2, 2, 0}}));
}

// Bad values of -C, -Q and -R, and -C with a turned page, are one line each
// and nothing reaches the stream.
TEST(PageCrop, BadValuesAreOneLine) {
  TempDir dir;
  DviBuilder b = SnippetDocument();
  b.Bop(1);
  b.Eop();
  testutil::WriteFile(dir.File("t.dvi"), b.Finish());
  const std::string window = "not tight, bbox or W,H,X,Y (a window W x H pixels, its origin X right of and Y below "
                             "its top-left pixel)";
  const std::string pixel = "-Q wants the dots of an output pixel, 1 to 8, not ";
  const struct {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"-C", "loose"}, "-C loose: " + window},
      {{"-C", "Tight"}, "-C Tight: " + window},
      {{"-C", "3,4,5"}, "-C 3,4,5: " + window},
      {{"-C", "3,4,5,6,7"}, "-C 3,4,5,6,7: " + window},
      {{"-C", "3,,5,6"}, "-C 3,,5,6: " + window},
      {{"-C", "3,4,5,6x"}, "-C 3,4,5,6x: " + window},
      {{"-C", "3,4,99999999999,0"}, "-C 3,4,99999999999,0: " + window},
      {{"-C", "0,4,0,0"}, "-C 0,4,0,0: a window is at least 1 x 1 pixels"},
      {{"-C", "4,-1,0,0"}, "-C 4,-1,0,0: a window is at least 1 x 1 pixels"},
      {{"-Q", "0"}, pixel + "\"0\""},
      {{"-Q", "9"}, pixel + "\"9\""},
      {{"-Q", "2x"}, pixel + "\"2x\""},
      {{"-Q", ""}, pixel + "\"\""},
      {{"-R", "1"}, "-R 1: standard output carries the page stream"},
      {{"-R", "x"}, "-R x: not a file descriptor number"},
      {{"-C", "tight", "-h"}, "-C cuts upright pages only; -h turns them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> argv = {kBin};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(dir.File("t.dvi"));
    const RunResult r = testutil::Run(argv, "", {"TEXFONTDESC"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kBin + ": " + c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
}

// --help names the options.
TEST(PageCrop, HelpNamesTheOptions) {
  const RunResult r = testutil::Run({kBin, "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"\n  -C crop ", "\n  -Q k ", "\n  -R fd "})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// A glyph's whole raster is ink, however many parts it comes in: the
// interpreter on a cut page, with a font of two glyphs in memory.
class CutGlyphs : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramName = "prog";
    ConversionSetup(&TheConversion, 300, 1000, 25400000, 473628672, 1000);
    Dvi.maxDrift = 2;
    Dvi.fonts = IntTableCreate(static_cast<int>(sizeof(Font*)));
    tables_.push_back(Dvi.fonts);  // tables cannot be released; keep them reachable
    Dvi.stackSize = 4;
    Dvi.stack = stack_;
    pass1::Settings = pass1::PassOneSettings{};
    pass1::Settings.silent = 1;
    pass1::Settings.cropping = true;
    pass1::Settings.crop.kind = preview::CropKind::Tight;
    pass1::ComputeCropGeometry();
    pass1::SetStartPosition();
    if (pass1::Objects.yx == nullptr) pass1::AllocatePageObjects();
    pass1::ResetInterpreter();
    font_ = NewFont(nullptr, "testfont", "testfont", 655360, 655360, 0);
    ASSERT_EQ(SetGlyphRange(font_, 0, 256), 0);
    for (int32_t c = 0; c < 256; ++c) GlyphSlot(font_, c) = NewGlyph(c);
    // Code 70: 1300 rows, 1200 of them above its reference point, and 5
    // columns from 2 left of it; code 65: 20 x 10, 15 rows above it.
    Glyph(70, 1300, 5, 2, 1200);
    Glyph(65, 20, 10, 0, 15);
    int flags = SearchCreate;
    void* slot = IntTableSearch(Dvi.fonts, 0, &flags);
    memcpy(slot, &font_, sizeof font_);
  }
  void TearDown() override {
    FreeFont(font_);
    pass1::Settings = pass1::PassOneSettings{};
    pass1::Geometry = pass1::PageGeometry{};
  }
  void Glyph(int32_t code, int32_t height, int32_t width, int32_t xOrigin, int32_t yOrigin) {
    ::Glyph* g = GlyphSlot(font_, code);
    g->flags = GLYPH_VALID;
    g->height = height;
    g->width = width;
    g->xOrigin = xOrigin;
    g->yOrigin = yOrigin;
  }

  Font* font_ = nullptr;
  DviPosition stack_[4];
  static inline std::vector<IntTable*> tables_;
};

TEST_F(CutGlyphs, EveryPartOfATallGlyphIsInk) {
  DviBuilder b;
  b.Bytes().clear();
  b.Bop(1);
  b.Font(0);
  b.Put1(70);
  b.Right(Dots(40));
  b.Put1(65);
  b.Eop();
  std::string bytes = b.Bytes() + static_cast<char>(248);
  FILE* f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  Dvi.input = f;
  testutil::StreamCapture out;
  ASSERT_EQ(pass1::InterpretPage(), 1);
  const std::string records = out.Bytes();
  fclose(f);
  // Rows -1200 to 99 from the origin's, columns -2 to 49: the tall glyph
  // whole, and the small one beside it.
  const pass1::PageImage image = pass1::Objects.image;
  const int64_t originRow = image.originRow;
  EXPECT_EQ(image.box.Height(), 1300);
  EXPECT_EQ(image.box.Width(), 52);
  EXPECT_EQ(preview::MeasureImage(image.box, originRow), (preview::ImageMeasure{99, 1201, 52}));
  const CutStream s = ReadCutPages(records, pass1::Geometry.pageRows);
  ASSERT_TRUE(s.whole);
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_EQ(s.pages[0].w, (Window{1300, 52, 0, 0, 52, 1300}));
  // The tall glyph's part 0 at the window's last row draws it whole; the
  // parts keyed below it mark nothing the window holds and are left out.
  EXPECT_EQ(s.pages[0].characters, 2);
}

}  // namespace

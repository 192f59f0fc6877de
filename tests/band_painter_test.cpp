// Painting page streams through the band and reducing them to grey images,
// checked with the strict decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/build/stream_builder.h"
#include "support/rledecode.h"
#include "support/testutil.h"

namespace {

const std::string kProgram = PAGERAST2_BIN;

// A page stream without fonts, for rules and advances only.
testutil::StreamBuilder Stream(int32_t rows = 3300, int32_t columns = 2550, bool landscape = false) {
  return testutil::StreamBuilder({.landscape = landscape, .pageRows = rows, .pageColumns = columns});
}

rledecode::Result Render(const std::string& stream, std::vector<std::string> options = {}) {
  std::vector<std::string> argv = {kProgram, "-s"};
  argv.insert(argv.end(), options.begin(), options.end());
  auto r = testutil::Run(argv, stream, {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto decoded = rledecode::DecodeAll(r.out);
  EXPECT_TRUE(decoded.ok) << decoded.error;
  return decoded;
}

// Sum of grey values over the whole image, and the count of inked pixels.
void Totals(const rledecode::Image& img, long* sum, long* inked) {
  *sum = 0;
  *inked = 0;
  for (int y = 0; y < img.ylen; ++y)
    for (int x = 0; x < img.xlen; ++x) {
      *sum += img.Grey(x, y);
      if (img.Grey(x, y) != 0) ++*inked;
      EXPECT_EQ(img.Grey(x, y), img.Alpha(x, y)) << x << "," << y;
    }
}

TEST(Pass2Paint, EmptyPageDeclaresThePageAndHasNoInk) {
  auto d = Render(Stream().EndPage().bytes());
  ASSERT_EQ(d.images.size(), 1u);
  const auto& img = d.images[0];
  EXPECT_EQ(img.xpos, 0);
  EXPECT_EQ(img.ypos, 0);
  EXPECT_EQ(img.xlen, 510);  // columns 0..509
  EXPECT_EQ(img.ylen, 660);  // rows 0..659
  EXPECT_EQ(img.ncolors, 1);
  EXPECT_EQ(img.flags & 4, 4);
  EXPECT_EQ(img.comments,
            (std::vector<std::string>{"Creator=PAGERAST", "Note=Created from DVI file at 300 dots/inch"}));
  long sum, inked;
  Totals(img, &sum, &inked);
  EXPECT_EQ(sum, 0);
}

// The images name the resolution the stream's pages were drawn at, in the
// RLE header and in the PNG files' text, and are sized from its page.
TEST(Pass2Paint, ImagesNameTheResolutionOfTheStream) {
  pagestream::ConversionBlock at200 = testutil::kStandardConversion;
  at200.dpi = 200;
  const std::string stream =
      testutil::StreamBuilder({.conversion = at200, .pageRows = 2200, .pageColumns = 1700}).Rule(2000, 200, 10, 10)
          .EndPage()
          .bytes();
  auto d = Render(stream);
  ASSERT_EQ(d.images.size(), 1u);
  EXPECT_EQ(d.images[0].xlen, 340);
  EXPECT_EQ(d.images[0].ylen, 440);
  EXPECT_EQ(d.images[0].comments,
            (std::vector<std::string>{"Creator=PAGERAST", "Note=Created from DVI file at 200 dots/inch"}));

  testutil::TempDir dir;
  auto r = testutil::Run({kProgram, "-s", "-o", dir.File("page")}, stream, {"TEXFONTDESC=/dev/null"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string png = testutil::ReadFile(dir.File("page-1.png"));
  EXPECT_NE(png.find(std::string("tEXtNote\0Created from DVI file at 200 dots/inch", 47)), std::string::npos);
}

// Page row r lands in output row (pageRows - r) / yFactor: the first band
// row written is the row just below the page.
struct BlockCase {
  const char* name;
  std::vector<std::string> options;
  int factorX, factorY;
  int fullGrey;
};

TEST(Pass2Paint, RuleBecomesExactGreyBlocks) {
  for (const auto& c : std::vector<BlockCase>{{"default", {}, 5, 5, 250},
                                              {"4x6", {"-x", "4", "-y", "6"}, 4, 6, 240},
                                              {"1x1", {"-x", "1", "-y", "1"}, 1, 1, 255},
                                              {"8x3", {"-x", "8", "-y", "3"}, 8, 3, 240}}) {
    SCOPED_TRACE(c.name);
    // A rule covering exactly 2 x 2 output pixels, aligned to the blocks.
    int bottom = 3300 - 10 * c.factorY;  // band rows 10*fy .. 12*fy-1
    int column = 40 * c.factorX;
    auto d = Render(Stream().Rule(bottom, column, 2 * c.factorY, 2 * c.factorX).EndPage().bytes(), c.options);
    ASSERT_EQ(d.images.size(), 1u);
    const auto& img = d.images[0];
    EXPECT_EQ(img.xlen, 2549 / c.factorX + 1);
    EXPECT_EQ(img.ylen, 3299 / c.factorY + 1);
    for (int y : {10, 11})
      for (int x : {40, 41}) EXPECT_EQ(img.Grey(x, y), c.fullGrey) << x << "," << y;
    long sum, inked;
    Totals(img, &sum, &inked);
    EXPECT_EQ(inked, 4);
    EXPECT_EQ(sum, 4L * c.fullGrey);
  }
}

TEST(Pass2Paint, PartialBlocksCountTheirDots) {
  // 3 columns at 2..4 and one row: pixel 0 gets 3 dots with the defaults.
  auto d = Render(Stream().Rule(3300 - 1, 2, 1, 3).EndPage().bytes());
  ASSERT_EQ(d.images.size(), 1u);
  EXPECT_EQ(d.images[0].Grey(0, 0), 30);
  // A dot at column 7 counts in pixel 1, straddling the first two bytes.
  d = Render(Stream().Rule(3300 - 1, 7, 1, 1).EndPage().bytes());
  EXPECT_EQ(d.images[0].Grey(1, 0), 10);
  EXPECT_EQ(d.images[0].Grey(0, 0), 0);
}

TEST(Pass2Paint, RulesAcrossTheBandEdgeAndLargeAdvances) {
  // Rules 255 rows high, far apart, so the band wraps and large advances skip.
  auto s = Stream();
  s.Rule(3000, 100, 255, 200).Rule(2000, 100, 255, 200).Rule(400, 0, 5, 255).EndPage();
  auto d = Render(s.bytes());
  ASSERT_EQ(d.images.size(), 1u);
  const auto& img = d.images[0];
  // Page rows 3000..2746 -> band rows 300..554 -> output rows 60..110.
  for (int y = 60; y <= 110; ++y) EXPECT_EQ(img.Grey(25, y), 250) << y;
  EXPECT_EQ(img.Grey(25, 59), 0);
  EXPECT_EQ(img.Grey(25, 111), 0);
  // Page rows 2000..1746 -> band rows 1300..1554 -> output rows 260..310.
  for (int y = 260; y <= 310; ++y) EXPECT_EQ(img.Grey(25, y), 250) << y;
  EXPECT_EQ(img.Grey(25, 259), 0);
  EXPECT_EQ(img.Grey(25, 311), 0);
  // Page rows 400..396 -> band rows 2900..2904 -> output row 580.
  EXPECT_EQ(img.Grey(0, 580), 250);
  EXPECT_EQ(img.Grey(0, 579), 0);
  EXPECT_EQ(img.Grey(0, 581), 0);
}

// Rules drawn over each other are painted only where they add ink; the
// dots must be exactly those of every rule. Random pieces in bands of rows
// (so that many share a bottom row, lie inside each other, reach above
// each other or leave gaps), with ragged and whole bytes, across the
// band's edge and cut at the page's top, against a dot-by-dot reference.
TEST(Pass2Paint, RulesOverEachOtherPaintEveryDot) {
  struct Piece {
    int bottom, column, height, width;
  };
  const int rows = 1400, columns = 800;
  std::mt19937 random(99);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::vector<Piece> pieces;
    for (int bottom = rows - 1; bottom >= 0; bottom -= static_cast<int>(random() % 90)) {
      const int count = 1 + static_cast<int>(random() % 6);
      for (int k = 0; k < count; ++k) {
        const int column = static_cast<int>(random() % 600) & (round == 0 ? ~7 : ~0);
        const int width = std::min(1 + static_cast<int>(random() % (round < 2 ? 255 : 20)), columns - column);
        const int height = 1 + static_cast<int>(random() % 255);
        pieces.push_back({bottom, column, height, width});
        if (random() % 3 == 0) pieces.push_back(pieces.back());  // the same piece again
      }
      if (bottom == 0) break;
    }
    auto s = Stream(rows, columns);
    std::vector<std::string> dots(rows, std::string(columns, '.'));
    for (const Piece& p : pieces) {
      s.Rule(p.bottom, p.column, p.height, p.width);
      for (int r = p.bottom; r > p.bottom - p.height && r >= 0; --r)
        for (int c = p.column; c < p.column + p.width; ++c) dots[static_cast<size_t>(r)][static_cast<size_t>(c)] = '#';
    }
    auto d = Render(s.EndPage().bytes(), {"-x", "1", "-y", "1"});
    ASSERT_EQ(d.images.size(), 1u);
    const auto& img = d.images[0];
    int wrong = 0;
    for (int r = 1; r < rows && wrong < 5; ++r)
      for (int c = 0; c < columns - 1 && wrong < 5; ++c) {
        const bool ink = img.Grey(c, rows - r) != 0;
        if (ink != (dots[static_cast<size_t>(r)][static_cast<size_t>(c)] == '#')) {
          ADD_FAILURE() << "page row " << r << ", column " << c << (ink ? ": ink" : ": no ink");
          ++wrong;
        }
      }
  }
}

// Band rows are reused page after page and painted only in parts; dots
// past the last whole output pixel never count.
TEST(Pass2Paint, ReusedBandRowsAndEdgeDotsLeaveNoInk) {
  for (const auto& c : std::vector<BlockCase>{{"default", {}, 5, 5, 250},
                                              {"1x1", {"-x", "1", "-y", "1"}, 1, 1, 255},
                                              {"3x7", {"-x", "3", "-y", "7"}, 3, 7, 12 * 21}}) {
    SCOPED_TRACE(c.name);
    const int countedDots = 2549 / c.factorX * c.factorX;
    const int bottom = 3300 - 10 * c.factorY;
    auto s = Stream();
    // Page 1: ink only in the columns no output pixel takes.
    s.Rule(bottom, countedDots, 9, 2550 - countedDots).EndPage();
    // Page 2: wide rules across the rows page 3 reuses.
    s.Rule(bottom + 20, 0, 60, 255).Rule(bottom + 20, 1800, 60, 255).EndPage();
    // Page 3: one output pixel's worth of dots, inside the second rule's columns.
    const int x = 2040 / c.factorX;
    s.Rule(bottom, x * c.factorX, c.factorY, c.factorX).EndPage();
    auto d = Render(s.bytes(), c.options);
    ASSERT_EQ(d.images.size(), 3u);
    long sum, inked;
    Totals(d.images[0], &sum, &inked);
    EXPECT_EQ(sum, 0);
    Totals(d.images[1], &sum, &inked);
    EXPECT_GT(inked, 0);
    Totals(d.images[2], &sum, &inked);
    EXPECT_EQ(inked, 1);
    EXPECT_EQ(sum, c.fullGrey);
    EXPECT_EQ(d.images[2].Grey(x, 10), c.fullGrey);
  }
}

TEST(Pass2Paint, EachPageIsAnImage) {
  auto s = Stream();
  s.Rule(3000, 100, 5, 5).EndPage();
  s.EndPage();
  s.Rule(1000, 500, 5, 5).EndPage();
  auto d = Render(s.bytes());
  ASSERT_EQ(d.images.size(), 3u);
  EXPECT_EQ(d.images[0].Grey(20, 60), 250);
  long sum, inked;
  Totals(d.images[1], &sum, &inked);
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(d.images[2].Grey(100, 460), 250);
  Totals(d.images[2], &sum, &inked);
  EXPECT_EQ(inked, 1);
}

TEST(Pass2Paint, StreamWithoutPagesGivesOneEmptyImage) {
  auto d = Render(Stream().bytes());
  ASSERT_EQ(d.images.size(), 1u);
  long sum, inked;
  Totals(d.images[0], &sum, &inked);
  EXPECT_EQ(sum, 0);
}

TEST(Pass2Paint, StreamCutBetweenRecordsKeepsTheWholePagesAndFails) {
  // The second page never reaches its end-of-page records: nothing of it
  // was written, so no image is begun for it, and the first stays whole;
  // the run fails so that the missing page is not taken for the end.
  auto s = Stream();
  s.Rule(3000, 100, 5, 5).EndPage();
  s.Rule(3000, 100, 5, 5);
  std::string cut = s.bytes() + std::string("\xFF\xFF", 2);
  auto r = testutil::Run({kProgram, "-s"}, cut, {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kProgram + ": page stream cut short: it ends inside a page (did the first pass stop early?)\n");
  auto d = rledecode::DecodeAll(r.out);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.images.size(), 1u);
  EXPECT_EQ(d.images[0].Grey(20, 60), 250);
}

TEST(Pass2Paint, LandscapePagesStartClean) {
  auto s = Stream(3300, 2550, true);
  s.Rule(3295, 0, 5, 5).EndPage();
  s.Rule(1000, 50, 5, 5).EndPage();
  auto d = Render(s.bytes());
  ASSERT_EQ(d.images.size(), 2u);
  EXPECT_EQ(d.images[0].Grey(0, 1), 250);
  long sum, inked;
  Totals(d.images[1], &sum, &inked);
  EXPECT_EQ(inked, 1);
  EXPECT_EQ(d.images[1].Grey(10, 460), 250);
}

TEST(Pass2Paint, TheLastIncompleteOutputRowKeepsItsInk) {
  // A landscape image ends with its highest painted row, which leaves the
  // last output row incomplete unless it falls on a block's edge; that row
  // holds the page's leftmost ink. An upright page whose rows the factor
  // does not divide ends the same way at its top.
  struct Case {
    const char* name;
    bool landscape;
    std::vector<std::string> options;
    int32_t bottom, height;  // the rule's rows: bottom up to bottom - height + 1
    int x, y, grey;          // the pixel that holds it
  };
  const Case cases[] = {
      {"landscape, 3 rows of 5", true, {}, 5, 3, 0, 659, 150},
      {"landscape, 1 row of 5", true, {}, 3, 1, 0, 659, 50},
      {"upright at 5 x 7, the top 3 rows", false, {"-y", "7"}, 3, 3, 0, 471, 105},
      {"landscape, a whole row stays as it was", true, {}, 10, 5, 0, 658, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Stream(3300, 2550, c.landscape);
    s.Rule(c.bottom, 0, c.height, 5).EndPage();
    auto d = Render(s.bytes(), c.options);
    ASSERT_EQ(d.images.size(), 1u);
    EXPECT_EQ(d.images[0].Grey(c.x, c.y), c.grey);
    long sum, inked;
    Totals(d.images[0], &sum, &inked);
    EXPECT_EQ(inked, 1);
  }
}

}  // namespace

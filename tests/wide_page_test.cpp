// Pages wider than a letter page at 300 dots per inch, through both passes:
// a letter page at 2400 dpi and a 20-inch page at 300 paint what the same
// objects paint on today's page, where they lie on the wider one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pagestream/format.h"
#include "support/build/dvi_builder.h"
#include "support/build/stream_builder.h"
#include "support/front_end_tree.h"
#include "support/rledecode.h"
#include "support/testutil.h"

namespace {

int32_t Inches(double in) { return static_cast<int32_t>(std::llround(in * 4736286.72)); }

rledecode::Image OneImage(const std::string& rle) {
  const rledecode::Result decoded = rledecode::DecodeAll(rle);
  EXPECT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.images.size(), 1u);
  return decoded.images.empty() ? rledecode::Image{} : decoded.images[0];
}

// The inked pixels' box: left, right, and rows from the image's top.
struct InkBox {
  int left, right, top, bottom;
  bool operator==(const InkBox&) const = default;
};
InkBox InkOf(const rledecode::Image& image, int fromColumn = 0, int toColumn = -1) {
  if (toColumn < 0) toColumn = image.xlen;
  InkBox box{image.xlen, -1, image.ylen, -1};
  for (int y = 0; y < image.ylen; ++y)
    for (int x = fromColumn; x < toColumn; ++x)
      if (image.Grey(x, y) != 0) {
        box.left = std::min(box.left, x), box.right = std::max(box.right, x);
        box.top = std::min(box.top, image.ylen - 1 - y), box.bottom = std::max(box.bottom, image.ylen - 1 - y);
      }
  return box;
}

// Rules only, so that no font is made at 2400 dpi: a rule across the text
// (6.5 inches), one in the right margin's last inch and a hair, an inch
// below the top.
class LetterAt2400 : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::DviBuilder b;
    b.maxHeight = Inches(9);
    b.maxWidth = Inches(6.5);
    b.Bop(1);
    b.Push();
    b.Down(Inches(0.5));
    b.PutRule(Inches(0.25) - 2, Inches(6.5) - 2);
    b.Pop();
    b.Push();
    b.Right(Inches(6.75));
    b.Down(Inches(8));
    b.PutRule(Inches(1) - 2, Inches(0.5) - 2);
    b.Pop();
    b.Eop();
    dvi_ = dir_.File("rules.dvi");
    testutil::WriteFile(dvi_, b.Finish());
  }

  testutil::RunResult Passes(const std::string& passOne, const std::string& passTwo) {
    return testutil::Run({"/bin/sh", "-c",
                          std::string(PAGERAST1_BIN) + " -s " + passOne + " '" + dvi_ + "' | " + PAGERAST2_BIN +
                              " -s " + passTwo},
                         "", {"TEXFONTDESC=/dev/null"});
  }

  testutil::TempDir dir_;
  std::string dvi_;
};

TEST_F(LetterAt2400, IsAVersionThreeStreamOfTheWholePage) {
  const testutil::RunResult r =
      testutil::Run({PAGERAST1_BIN, "-s", "-r", "2400", dvi_}, "", {"TEXFONTDESC=/dev/null"});
  ASSERT_EQ(r.status, 0) << r.err;
  const testutil::ReadBack stream = testutil::ReadStream(r.out);
  EXPECT_EQ(stream.header, pagestream::HeaderByte(pagestream::WideVersion, false));
  EXPECT_EQ(stream.mode, "cx");
  EXPECT_EQ(stream.modeDpi, 300);
  EXPECT_EQ(stream.columnLimit, 20400);
  EXPECT_EQ(stream.pageRows, 26400);
  EXPECT_EQ(stream.pageColumns, 20400);
  // Every rule piece lies inside the page, the margin's beyond the 4096
  // columns version 2's rule field holds.
  int32_t rightmost = 0;
  for (const testutil::StreamRecord& record : stream.records) {
    if (record.kind != testutil::StreamRecord::Rule) continue;
    EXPECT_LE(record.rule.column + record.rule.width, 20400);
    rightmost = std::max(rightmost, record.rule.column + record.rule.width);
  }
  EXPECT_EQ(rightmost, 2400 + 6.75 * 2400 + 0.5 * 2400);
  EXPECT_EQ(stream.end, r.out.size());
}

// Reduced 8 x 8, the page is a letter page of 300 pixels an inch; the
// rules lie where the inches put them, the front end's -D 300 -Q 8 making
// the same image.
TEST_F(LetterAt2400, PaintsTheRulesWhereTheInchesPutThem) {
  const testutil::RunResult r = Passes("-r 2400", "-x 8 -y 8");
  ASSERT_EQ(r.status, 0) << r.err;
  const rledecode::Image image = OneImage(r.out);
  EXPECT_EQ(image.xlen, 2550);
  EXPECT_EQ(image.ylen, 3300);
  EXPECT_EQ(InkOf(image, 0, 2300), (InkBox{300, 2249, 375, 449}));
  EXPECT_EQ(InkOf(image, 2300), (InkBox{2325, 2474, 2400, 2699}));

  const std::string command = testutil::MakeFrontEndTree(dir_.File("bin"));
  const testutil::RunResult front = testutil::Run(
      {"/bin/sh", "-c", "cd '" + dir_.path() + "' && " + command + " -q --rle -D 300 -Q 8 rules.dvi"}, "",
      {"TEXFONTDESC=/dev/null"});
  ASSERT_EQ(front.status, 0) << front.err;
  EXPECT_EQ(front.err, "");
  EXPECT_TRUE(testutil::ReadFile(dir_.File("rules.rle")) == r.out);
}

// The same characters and rules on a letter page at 300 and, 3400 columns
// further right, on a 20-inch page: the wide image holds the narrow one
// at that place and nothing else, dot for dot and reduced.
TEST(TwentyInchPage, HoldsTheLetterPagesImageWhereItsObjectsLie) {
  testutil::TempDir dir;
  const std::string config = dir.File("fontdesc");
  testutil::WriteFile(config, testutil::FixtureFontDesc());
  constexpr int32_t kShift = 3400;  // whole pixels at 1, 5 and 8 dots a pixel
  testutil::StreamHead narrowHead{.fonts = {{"cmr10"}, {"cmbx10"}}};
  testutil::StreamHead wideHead = narrowHead;
  wideHead.version = pagestream::WideVersion;
  wideHead.columnLimit = wideHead.pageColumns = 6000;
  testutil::StreamBuilder narrow(narrowHead), wide(wideHead);
  const struct {
    bool rule;
    int32_t row, column, a, b;  // a character's font and code, a rule's height and width
  } objects[] = {{false, 3000, 2400, 0, 'g'}, {true, 3000, 700, 40, 255}, {true, 2990, 0, 1, 2},
                 {false, 2000, 5, 1, 'W'},    {true, 1500, 1000, 255, 3}, {false, 1500, 2530, 1, 'x'},
                 {true, 10, 2549, 5, 1},      {false, 10, 1234, 0, 'q'}};
  for (const auto& o : objects) {
    if (o.rule) {
      narrow.Rule(o.row, o.column, o.a, o.b);
      wide.Rule(o.row, o.column + kShift, o.a, o.b);
    } else {
      narrow.Character(o.row, o.column, o.a, o.b);
      wide.Character(o.row, o.column + kShift, o.a, o.b);
    }
  }
  const std::string narrowStream = narrow.EndPage().bytes(), wideStream = wide.EndPage().bytes();
  for (int factor : {1, 5, 8}) {
    SCOPED_TRACE(factor);
    const std::vector<std::string> argv = {PAGERAST2_BIN, "-s", "-x", std::to_string(factor), "-y",
                                           std::to_string(factor)};
    const testutil::RunResult n = testutil::Run(argv, narrowStream, {"TEXFONTDESC=" + config});
    const testutil::RunResult w = testutil::Run(argv, wideStream, {"TEXFONTDESC=" + config});
    ASSERT_EQ(n.status, 0) << n.err;
    ASSERT_EQ(w.status, 0) << w.err;
    const rledecode::Image narrowImage = OneImage(n.out), wideImage = OneImage(w.out);
    ASSERT_EQ(wideImage.xlen, (6000 - 1) / factor + 1);
    ASSERT_EQ(wideImage.ylen, narrowImage.ylen);
    const int shift = kShift / factor;
    // An image's last declared column is never written.
    const int narrowWritten = (2550 - 1) / factor;
    EXPECT_EQ(InkOf(wideImage, 0, shift).right, -1) << "ink left of the shifted objects";
    int differing = 0;
    for (int y = 0; y < narrowImage.ylen; ++y)
      for (int x = 0; x < narrowWritten; ++x) differing += narrowImage.Grey(x, y) != wideImage.Grey(x + shift, y);
    EXPECT_EQ(differing, 0);
    EXPECT_NE(InkOf(narrowImage).right, -1);
  }
}

}  // namespace

// The second pass's painting budget against real documents: pages of
// rules and grey panels, as many as long documents have, are all painted.
// (What the budget stops is in hostile_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/build/dvi_builder.h"
#include "support/build/stream_builder.h"
#include "support/testutil.h"

namespace {

using testutil::DviBuilder;

int32_t Inches(double in) { return static_cast<int32_t>(std::llround(in * 4736286.72)); }

// A grey panel: a rule of the given size in the given grey, its bottom
// left corner at the current place.
void Panel(DviBuilder& b, const char* grey, double height, double width) {
  b.Special(std::string("color push gray ") + grey);
  b.PutRule(Inches(height), Inches(width));
  b.Special("color pop");
}

struct Document {
  const char* name;
  int pages;
  void (*page)(DviBuilder& b);  // draws one page, from the top left of the text block
  bool grey;                    // its rules are halftoned
};

const Document kDocuments[] = {
    // One panel of the text block's size on every page.
    {"a grey panel on every page", 300,
     [](DviBuilder& b) {
       b.Down(Inches(8.9));
       Panel(b, "0.9", 8.9, 6.5);
     },
     true},
    // Panels in panels with a solid frame around them, like boxed
    // examples or coloured slides.
    {"grey panels in grey panels, framed", 300,
     [](DviBuilder& b) {
       b.Down(Inches(8.9));
       Panel(b, "0.9", 8.9, 6.5);
       b.Push();
       b.Right(Inches(0.25));
       b.Down(Inches(-0.25));
       Panel(b, "0.7", 8.4, 6.0);
       b.Right(Inches(0.25));
       b.Down(Inches(-0.25));
       Panel(b, "0.5", 7.9, 5.5);
       b.Pop();
       b.PutRule(Inches(8.9), Inches(0.05));
       b.PutRule(Inches(0.05), Inches(6.5));
       b.Push();
       b.Right(Inches(6.45));
       b.PutRule(Inches(8.9), Inches(0.05));
       b.Pop();
       b.Down(Inches(-8.85));
       b.PutRule(Inches(0.05), Inches(6.5));
     },
     true},
    // Two large black rules on each of thousands of pages.
    {"two rules on every page", 2000,
     [](DviBuilder& b) {
       b.Down(Inches(3));
       b.PutRule(Inches(3), Inches(3));
       b.Down(Inches(3.5));
       b.PutRule(Inches(3), Inches(6.5));
     },
     false},
};

TEST(PaintingBudget, RealDocumentsArePaintedWhole) {
  for (const Document& d : kDocuments) {
    SCOPED_TRACE(d.name);
    DviBuilder b;
    b.maxHeight = Inches(8.9);
    b.maxWidth = Inches(6.5);
    for (int p = 1; p <= d.pages; ++p) {
      b.Bop(p);
      d.page(b);
      b.Eop();
    }
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("doc.dvi"), b.Finish());
    auto one = testutil::Run({PAGERAST1_BIN, "-s", dir.File("doc.dvi")}, "", {"TEXFONTDESC"});
    ASSERT_EQ(one.status, 0) << one.err;
    // The colour specials made halftoned rules, and only those.
    bool halftoned = false, solid = false;
    for (const testutil::StreamRecord& r : testutil::ReadStream(one.out).records)
      if (r.kind == testutil::StreamRecord::Rule) (r.rule.shade != 0 ? halftoned : solid) = true;
    EXPECT_EQ(halftoned, d.grey);
    testutil::WriteFile(dir.File("doc.stream"), one.out);
    auto two = testutil::Run({PAGERAST2_BIN, "-F", dir.File("doc.stream")}, "", {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(two.err, std::string(static_cast<size_t>(d.pages), '.') + "\n");
    EXPECT_FALSE(two.out.empty());
  }
}

}  // namespace

// The PSfile special reader and a figure's box in dots.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "figures/figure_box.h"
#include "figures/psfile_special.h"
#include "support/testutil.h"

namespace {

using figures::DotBox;
using figures::PsFileSpecial;

struct ReadCase {
  const char* text;
  const char* file;
  double llx, lly, urx, ury, rwi, rhi;
  bool clip;
};

void ExpectRead(const ReadCase& c) {
  PsFileSpecial s;
  std::string reason;
  ASSERT_TRUE(figures::ReadPsFileSpecial(c.text, s, reason)) << c.text << ": " << reason;
  EXPECT_EQ(s.file, c.file) << c.text;
  EXPECT_DOUBLE_EQ(s.llx, c.llx) << c.text;
  EXPECT_DOUBLE_EQ(s.lly, c.lly) << c.text;
  EXPECT_DOUBLE_EQ(s.urx, c.urx) << c.text;
  EXPECT_DOUBLE_EQ(s.ury, c.ury) << c.text;
  EXPECT_DOUBLE_EQ(s.rwi, c.rwi) << c.text;
  EXPECT_DOUBLE_EQ(s.rhi, c.rhi) << c.text;
  EXPECT_EQ(s.clip, c.clip) << c.text;
}

// Every figure special latex and graphicx wrote for src/figures.tex, in
// order (the other specials are not figures).
TEST(PsFileSpecial, ReadsWhatGraphicxWrites) {
  const std::vector<ReadCase> expected = {
      {"", "box.eps", 100, 200, 172, 236, 720, 0, false},    // natural size
      {"", "box.eps", 100, 200, 172, 236, 1440, 0, false},   // width=2in
      {"", "box.eps", 100, 200, 172, 236, 0, 283, false},    // height=1cm
      {"", "box.eps", 100, 200, 172, 236, 720, 1440, false}, // both
      {"", "rgba.png", 0, 0, 300, 200, 1080, 0, false},      // a bitmap with bb=
      {"", "box.eps", 118, 209, 154, 227, 360, 0, true},     // viewport, clip
      {"", "box.eps", 100, 200, 172, 236, 720, 0, false},    // inside the rotation
  };
  std::ifstream in(testutil::Fixture("figures/graphicx-specials.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(figures::IsPsFileSpecial(line), line.rfind("PSfile=", 0) == 0) << line;
    if (figures::IsPsFileSpecial(line)) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    ReadCase c = expected[i];
    c.text = lines[i].c_str();
    ExpectRead(c);
  }
}

TEST(PsFileSpecial, ReadsTheOtherForms) {
  const ReadCase cases[] = {
      // epsf.tex's: no quotes, the name up to the first blank.
      {"PSfile=fig.eps llx=0 lly=0 urx=100 ury=50 rwi=500", "fig.eps", 0, 0, 100, 50, 500, 0, false},
      // dvips's own spelling, any case, blanks around, decimals and signs.
      {"  psfile=\"a b.eps\"  llx=-10.5 lly=+2.25 urx=.5 ury=3.  clip ", "a b.eps", -10.5, 2.25, 0.5, 3, 0, 0, true},
      {"PSFILE=\"x.ps\" LLX=1 lly=2 urx=3 ury=4 RHI=7 CLIP", "x.ps", 1, 2, 3, 4, 0, 7, true},
      // A key given twice: the last one counts, as in dvips.
      {"PSfile=f llx=0 lly=0 urx=1 ury=1 rwi=5 rwi=9", "f", 0, 0, 1, 1, 9, 0, false},
      // A name of characters a shell would act on is only a name here.
      {"PSfile=\"$(touch y).eps\" llx=0 lly=0 urx=1 ury=1", "$(touch y).eps", 0, 0, 1, 1, 0, 0, false},
  };
  for (const ReadCase& c : cases) ExpectRead(c);

  PsFileSpecial s;
  std::string reason;
  ASSERT_TRUE(figures::ReadPsFileSpecial(
      "PSfile=f llx=0 lly=0 urx=1 ury=1 hoffset=72 voffset=-36 hscale=50 vscale=200 angle=30 hsize=10 vsize=20", s,
      reason));
  EXPECT_DOUBLE_EQ(s.hoffset, 72);
  EXPECT_DOUBLE_EQ(s.voffset, -36);
  EXPECT_DOUBLE_EQ(s.hscale, 50);
  EXPECT_DOUBLE_EQ(s.vscale, 200);
  EXPECT_DOUBLE_EQ(s.angle, 30);
  EXPECT_DOUBLE_EQ(s.hsize, 10);
  EXPECT_DOUBLE_EQ(s.vsize, 20);
}

TEST(PsFileSpecial, RefusesWithAReason) {
  struct Case {
    std::string text;
    const char* reason;  // a part of it
  };
  const Case cases[] = {
      {"PSfile=", "no file name"},
      {"PSfile=\"\" llx=0 lly=0 urx=1 ury=1", "no file name"},
      {"PSfile=\"a.eps llx=0 lly=0 urx=1 ury=1", "no closing quote"},
      {"PSfile=\"a.eps\"llx=0 lly=0 urx=1 ury=1", "no blank after"},
      {"PSfile=\"`zcat a.eps.gz\" llx=0 lly=0 urx=1 ury=1", "is a command"},
      {"PSfile=`gunzip llx=0 lly=0 urx=1 ury=1", "is a command"},
      {std::string("PSfile=\"a\tb\x01.eps\" llx=0 lly=0 urx=1 ury=1"), "control character"},
      {"PSfile=a.eps llx=0 lly=0 urx=1 ury=1 width=3", "unknown key 'width=3'"},
      {"PSfile=a.eps llx=1e3 lly=0 urx=1 ury=1", "cannot read the number in 'llx=1e3'"},
      {"PSfile=a.eps llx= lly=0 urx=1 ury=1", "cannot read the number"},
      {"PSfile=a.eps llx lly=0 urx=1 ury=1", "cannot read the number in 'llx'"},
      {"PSfile=a.eps llx=. lly=0 urx=1 ury=1", "cannot read the number"},
      {"PSfile=a.eps llx=1.2.3 lly=0 urx=1 ury=1", "cannot read the number"},
      {"PSfile=a.eps llx=99999999 lly=0 urx=1 ury=1", "cannot read the number"},
      {"PSfile=a.eps llx=0 lly=0 urx=1", "no box"},
      {"PSfile=a.eps rwi=100", "no box"},
      {"PSfile=a.eps llx=5 lly=0 urx=5 ury=1", "the box is empty"},
      {"PSfile=a.eps llx=0 lly=2 urx=5 ury=1", "the box is empty"},
      {"PSfile=a.eps llx=0 lly=0 urx=1 ury=1 rwi=0", "must be more than 0"},
      {"PSfile=a.eps llx=0 lly=0 urx=1 ury=1 rhi=-3", "must be more than 0"},
      {"PSfile=a.eps llx=0 lly=0 urx=1 ury=1 hscale=0", "scales"},
      {"ps: gsave", "not a PSfile= special"},
      {"PSfil", "not a PSfile= special"},
  };
  for (const Case& c : cases) {
    PsFileSpecial s;
    std::string reason;
    EXPECT_FALSE(figures::ReadPsFileSpecial(c.text, s, reason)) << c.text;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << " gave: " << reason;
  }
  // A word shown in a reason is cut short, and shown in plain characters.
  PsFileSpecial s;
  std::string reason;
  EXPECT_FALSE(figures::ReadPsFileSpecial("PSfile=a llx=0 lly=0 urx=1 ury=1 " + std::string(500, 'z') + "\xff", s,
                                          reason));
  EXPECT_LT(reason.size(), 80u) << reason;
}

// The box at a resolution, from the special's column h and row v.
TEST(FigureDots, PlacesTheLowerLeftCornerAtTheSpecial) {
  struct Case {
    const char* text;
    int32_t h, v, dpi;
    DotBox box;  // left, top, width, height
  };
  const Case cases[] = {
      // 72 by 36 bp at its natural size: 1 by 0.5 inches.
      {"PSfile=b llx=100 lly=200 urx=172 ury=236 rwi=720", 1000, 2000, 300, {1000, 1850, 300, 150}},
      {"PSfile=b llx=100 lly=200 urx=172 ury=236 rwi=720", 10, 100, 72, {10, 64, 72, 36}},
      // The width alone keeps the proportions; so does the height alone.
      {"PSfile=b llx=100 lly=200 urx=172 ury=236 rwi=1440", 0, 1000, 300, {0, 700, 600, 300}},
      {"PSfile=b llx=100 lly=200 urx=172 ury=236 rhi=720", 0, 1000, 300, {0, 700, 600, 300}},
      // Both: the figure is stretched.
      {"PSfile=b llx=100 lly=200 urx=172 ury=236 rwi=720 rhi=1440", 0, 1000, 300, {0, 400, 300, 600}},
      // Neither: the figure's own coordinates from the place (100 bp right,
      // 200 bp up at 72 dpi).
      {"PSfile=b llx=100 lly=200 urx=172 ury=236", 0, 1000, 72, {100, 764, 72, 36}},
      // Scales and offsets, as dvips applies them.
      {"PSfile=b llx=0 lly=0 urx=72 ury=72 rwi=720 hscale=50 vscale=200", 0, 1000, 100, {0, 800, 50, 200}},
      {"PSfile=b llx=0 lly=0 urx=72 ury=72 rwi=720 hoffset=72 voffset=-36", 0, 1000, 100, {100, 950, 100, 100}},
      // Edges round to the nearest dot: 0.5 in at 61 dpi is 30.5 dots.
      {"PSfile=b llx=0 lly=0 urx=36 ury=36 rwi=360", 7, 100, 61, {7, 69, 31, 31}},
      // Less than a dot is a dot.
      {"PSfile=b llx=0 lly=0 urx=1 ury=1 rwi=1", 5, 5, 60, {5, 4, 1, 1}},
  };
  for (const Case& c : cases) {
    PsFileSpecial s;
    std::string reason;
    ASSERT_TRUE(figures::ReadPsFileSpecial(c.text, s, reason)) << c.text << ": " << reason;
    DotBox box;
    ASSERT_TRUE(figures::FigureDots(s, c.h, c.v, c.dpi, box, reason)) << c.text << ": " << reason;
    EXPECT_EQ(box.left, c.box.left) << c.text << " at " << c.dpi;
    EXPECT_EQ(box.top, c.box.top) << c.text << " at " << c.dpi;
    EXPECT_EQ(box.width, c.box.width) << c.text << " at " << c.dpi;
    EXPECT_EQ(box.height, c.box.height) << c.text << " at " << c.dpi;
  }
}

TEST(FigureDots, RefusesBoxesNoFigureMayHave) {
  struct Case {
    const char* text;
    int32_t h, dpi;
  };
  const Case cases[] = {
      // 10^6 bp wide: beyond a figure's side at any resolution here.
      {"PSfile=b llx=0 lly=0 urx=1 ury=1 rwi=9999999", 0, 300},
      // Each side allowed, the whole too many pixels.
      {"PSfile=b llx=0 lly=0 urx=1 ury=1 rwi=100000 rhi=100000", 0, 300},
      // Near the end of the page's coordinates.
      {"PSfile=b llx=0 lly=0 urx=1 ury=1 rwi=72000", 2147483000, 300},
      // The figure's own coordinates, far away.
      {"PSfile=b llx=9000000 lly=0 urx=9000001 ury=1", 0, 100000},
      {"PSfile=b llx=0 lly=0 urx=1 ury=1", 0, 0},
  };
  for (const Case& c : cases) {
    PsFileSpecial s;
    std::string reason;
    ASSERT_TRUE(figures::ReadPsFileSpecial(c.text, s, reason)) << c.text;
    DotBox box;
    EXPECT_FALSE(figures::FigureDots(s, c.h, 1000, c.dpi, box, reason)) << c.text;
    EXPECT_FALSE(reason.empty()) << c.text;
  }
}

}  // namespace

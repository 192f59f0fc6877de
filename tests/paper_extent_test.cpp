// Pages wider than the paper: pass one's -e widens the paper to the page
// and its margins (never below the paper, so a page that fits is drawn as
// before), while pass one alone keeps cutting at the paper's right edge.
// The command always asks for -e, and --upright draws a landscape page as
// it reads instead of turned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/device.h"
#include "base/report.h"
#include "dvi/dvi_reader.h"
#include "dvi/units.h"
#include "pagerast1/pass_one.h"
#include "pagerast1/stream_writer.h"
#include "pagestream/format.h"
#include "support/build/dvi_builder.h"
#include "support/front_end_tree.h"
#include "support/pass1capture.h"
#include "support/rledecode.h"
#include "support/testutil.h"

using namespace pass1;

namespace {

// DVI units of a length in inches, and of a number of dots at 300 per inch.
int32_t Inches(double in) { return static_cast<int32_t>(std::llround(in * 4736286.72)); }
int32_t DotsAt300(int32_t dots) { return static_cast<int32_t>(std::llround(dots * 4736286.72 / 300)); }

Device At(int32_t dpi) {
  Device d = DefaultDevice;
  d.dpi = dpi;
  return d;
}

class PaperExtent : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramName = "pagerast1";
    Settings = PassOneSettings{};
    Geometry = PageGeometry{};
    Dvi.numerator = 25400000;
    Dvi.denominator = 473628672;
    Dvi.dviMag = 1000;
    Dvi.userMag = 1000;
  }
  void TearDown() override {
    ConversionSetup(&TheConversion, DefaultDevice.dpi, 1000, 25400000, 473628672, 1000);
    Settings = PassOneSettings{};
    Geometry = PageGeometry{};
  }
};

TEST_F(PaperExtent, PaperGrowsToThePageAndNeverShrinks) {
  const std::string flushLeft = "pagerast1: cannot center (page too wide); placing flush left instead\n";
  const int32_t streamColumns = pagestream::MaxPageColumns;
  struct Case {
    const char* what;
    Device device;
    int32_t height, width;  // the postamble's largest page, DVI units
    bool centre, landscape;
    int32_t rows, columns, paperColumns, left, top;
    std::string err;
  };
  const Case cases[] = {
      // Pages that fit: exactly what pass one draws without -e.
      {"letter at 300", DefaultDevice, Inches(9), Inches(6.5), false, false, 3300, 2550, 2550, 300, 300, ""},
      {"narrower than the paper", DefaultDevice, Inches(9), Inches(4), false, false, 3300, 1800, 2550, 300, 300, ""},
      {"landscape document", At(200), Inches(6.5), Inches(9), false, true, 2200, 1700, 1700, 200, 200, ""},
      // Pages wider than the paper: nothing cut, the margins kept.
      {"too wide at 200", At(200), Inches(9), Inches(8), false, false, 2200, 2000, 2000, 200, 200, ""},
      {"centred across the widened paper", At(200), Inches(9), Inches(8.45), true, false, 2200, 2090, 2090, 200,
       200, ""},
      {"centred on the paper, not widened", At(200), Inches(9), Inches(8.4), true, false, 2200, 2080, 2080, 200,
       200, ""},
      {"a portrait page turned: as high as it is", At(150), Inches(9), Inches(6.5), false, true, 1650, 2025, 2025,
       150, 337, ""},
      // As far as the stream's columns go, then cut there as before.
      {"wider than the stream's columns", DefaultDevice, Inches(9), DotsAt300(streamColumns + 100 - 600), false,
       false, 3300, streamColumns, streamColumns, 300, 300,
       "Page too wide (" + std::to_string(streamColumns + 100) + " bits), truncated to " +
           std::to_string(streamColumns) + " bits\n"},
      {"centred, wider than the stream's columns", DefaultDevice, Inches(9), DotsAt300(streamColumns - 20), true,
       false, 3300, streamColumns, streamColumns, 15, 300,
       flushLeft + "Page too wide (" + std::to_string(streamColumns + 580) + " bits), truncated to " +
           std::to_string(streamColumns) + " bits\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings.extendPaper = 1;
    Settings.centre = c.centre ? 1 : 0;
    Settings.landscape = c.landscape ? 1 : 0;
    Dvi.maxHeight = c.height;
    Dvi.maxWidth = c.width;
    ConversionSetup(&TheConversion, c.device.dpi, 1000, Dvi.numerator, Dvi.denominator, 1000);
    // As a run does: the paper widened from the postamble, the head written
    // for it (its version and column limit), then the geometry.
    const Device paper = PaperForPage(c.device);
    EXPECT_EQ(paper.paperHeight, c.device.paperHeight);
    EXPECT_EQ(PaperColumns(paper), c.paperColumns);
    testutil::StreamCapture head;
    WriteStreamHeader(paper, c.landscape, "", 0);
    testing::internal::CaptureStderr();
    ComputeGeometry(paper);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(Geometry.pageRows, c.rows);
    EXPECT_EQ(Geometry.pageColumns, c.columns);
    // Characters and rules are placed against the widened paper's edge.
    EXPECT_EQ(Geometry.paperColumns, c.paperColumns);
    EXPECT_EQ(Geometry.paperRows, PaperRows(c.device));
    // Only a paper wider than a letter page at 300 dots per inch needs the
    // wide stream.
    EXPECT_EQ(WrittenStreamVersion(), c.paperColumns > pagestream::NarrowPageColumns ? pagestream::WideVersion
                                                                                     : pagestream::Version);
    EXPECT_EQ(Geometry.leftMargin, c.left);
    EXPECT_EQ(Geometry.topMargin, c.top);
  }
}

// The ink box of an RLE image, in pixels from the top-left corner.
struct InkBox {
  int left, right, top, bottom;
  bool operator==(const InkBox&) const = default;
};

InkBox InkOf(const rledecode::Image& image) {
  InkBox box{image.xlen, -1, image.ylen, -1};
  for (int y = 0; y < image.ylen; ++y)
    for (int x = 0; x < image.xlen; ++x)
      if (image.Grey(x, y) != 0) {
        const int row = image.ylen - 1 - y;
        box = {std::min(box.left, x), std::max(box.right, x), std::min(box.top, row), std::max(box.bottom, row)};
      }
  return box;
}

std::ostream& operator<<(std::ostream& out, const InkBox& b) {
  return out << "[" << b.left << ".." << b.right << "] x [" << b.top << ".." << b.bottom << "]";
}

class WidePage : public ::testing::Test {
 protected:
  void SetUp() override { command_ = testutil::MakeFrontEndTree(dir_.File("bin")); }

  // The command's RLE images of a fixture document with these options.
  testutil::RunResult Command(const std::string& document, const std::string& options, std::string& images) {
    const std::string rle = dir_.File("out.rle");
    std::remove(rle.c_str());
    const std::string path = document.find('/') == std::string::npos ? testutil::Fixture("dvi/" + document) : document;
    testutil::RunResult r =
        testutil::Run({"/bin/sh", "-c",
                       "cd '" + dir_.path() + "' && " + command_ + " -q --rle -o out.rle " + options + " '" + path + "'"},
                      "", {"TEXFONTDESC=" + FontDesc()});
    images = testutil::ReadFile(rle);
    return r;
  }

  // The passes by hand.
  testutil::RunResult ByHand(const std::string& document, const std::string& pass1, const std::string& pass2) {
    const std::string path = document.find('/') == std::string::npos ? testutil::Fixture("dvi/" + document) : document;
    return testutil::Run({"/bin/sh", "-c",
                          std::string(PAGERAST1_BIN) + " -s " + pass1 + " '" + path + "' | " + PAGERAST2_BIN + " -s " + pass2},
                         "", {"TEXFONTDESC=" + FontDesc()});
  }

  std::string FontDesc() {
    const std::string path = dir_.File("fontdesc");
    testutil::WriteFile(path, testutil::FixtureFontDesc());
    return path;
  }

  testutil::TempDir dir_;
  std::string command_;
};

// magstep2.dvi: a 5.5 inch measure at \magstep2 is 7.92 inches, 9.92 with
// the margins, wider than the 8.5 inch paper. Rules run along the measure
// at its top and foot, and a square ends at its right edge.
TEST_F(WidePage, PassOneAloneCutsThePageAtThePaper) {
  const testutil::RunResult r = ByHand("magstep2.dvi", "", "-x 5 -y 5");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "Page too wide (2976 bits), truncated to 2550 bits\n" + std::string(PAGERAST1_BIN) +
                ": WARNING: rule(s) off page edge; clipped to fit\n");
  const rledecode::Result decoded = rledecode::DecodeAll(r.out);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  ASSERT_EQ(decoded.images.size(), 1u);
  EXPECT_EQ(decoded.images[0].xlen, 510);
  // The rules run into the cut.
  EXPECT_GE(InkOf(decoded.images[0]).right, 505);
}

TEST_F(WidePage, TheCommandKeepsItsRightEdge) {
  struct Case {
    std::string options;
    int32_t dpi;     // W, the dots per inch the page is drawn at
    int xlen, ylen;  // the image
    InkBox ink;      // from the left margin to the measure's right edge
  };
  const Case cases[] = {
      {"-D 50", 200, 496, 340, {50, 445, 58, 265}},
      {"-D 40 -Q 5", 200, 397, 272, {40, 356, 46, 212}},
      {"-D 120 -Q 1", 120, 1190, 816, {120, 1070, 139, 637}},
      // The page stream's columns of old hold no such page at 300 dots per inch.
      {"", 300, 596, 408, {60, 535, 69, 319}},
      {"-r 150", 300, 1488, 1020, {150, 1337, 174, 798}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // 9.92 inches across, in the resolution's dots.
    const int32_t columns = static_cast<int32_t>(std::lround(2976.0 * c.dpi / 300));
    if (columns > pagestream::MaxPageColumns) {
      GTEST_SKIP() << "a page " << columns << " dots wide is more than the page stream's "
                   << pagestream::MaxPageColumns << " columns";
    }
    std::string images;
    const testutil::RunResult r = Command("magstep2.dvi", c.options, images);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const rledecode::Result decoded = rledecode::DecodeAll(images);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.images.size(), 1u);
    const rledecode::Image& image = decoded.images[0];
    EXPECT_EQ(image.xlen, c.xlen);
    EXPECT_EQ(image.ylen, c.ylen);
    EXPECT_EQ(InkOf(image), c.ink);
  }
}

// -h turns a landscape page a quarter into the upright frame, as pass one
// does; --upright draws it as it reads, as wide as it is, which is what
// the command draws without -h. A 9 by 6.5 inch page of rules at 40
// pixels per inch: an inch-wide rule at the origin and a thin one along
// the foot of the page.
TEST_F(WidePage, UprightLandscapeIsThePageAsItReads) {
  testutil::DviBuilder b;
  b.maxHeight = Inches(6.5);
  b.maxWidth = Inches(9);
  b.Bop(1);
  b.PutRule(Inches(0.5) - 2, Inches(1) - 2);
  b.Down(Inches(6.5));
  b.PutRule(Inches(0.02), Inches(9) - 2);
  b.Eop();
  testutil::WriteFile(dir_.File("wide.dvi"), b.Finish());
  auto run = [&](const std::string& options) {
    std::string images;
    const testutil::RunResult r = Command(dir_.File("wide.dvi"), "-D 40 " + options, images);
    EXPECT_EQ(r.status, 0) << r.err;
    return images;
  };
  const std::string turned = run("-h"), upright = run("-h --upright"), plain = run("");
  const testutil::RunResult byHand = ByHand(dir_.File("wide.dvi"), "-r 160 -e -h", "-x 4 -y 4");
  ASSERT_EQ(byHand.status, 0) << byHand.err;
  EXPECT_TRUE(turned == byHand.out);
  EXPECT_TRUE(upright == plain);
  const rledecode::Result t = rledecode::DecodeAll(turned);
  const rledecode::Result u = rledecode::DecodeAll(upright);
  ASSERT_TRUE(t.ok && u.ok);
  ASSERT_EQ(t.images.size(), 1u);
  ASSERT_EQ(u.images.size(), 1u);
  // 11 inches across and 8.5 down upright; the turned page the other way,
  // its ink where the upright page's lands turned a quarter clockwise.
  const rledecode::Image& up = u.images[0];
  EXPECT_EQ(up.xlen, 440);
  EXPECT_EQ(up.ylen, 340);
  EXPECT_EQ(t.images[0].xlen, 340);
  EXPECT_EQ(t.images[0].ylen, 440);
  const InkBox a = InkOf(up), turn = InkOf(t.images[0]);
  EXPECT_EQ(a, (InkBox{40, 399, 20, 299}));
  EXPECT_NEAR(turn.left, up.ylen - 1 - a.bottom, 1);
  EXPECT_NEAR(turn.right, up.ylen - 1 - a.top, 1);
  EXPECT_NEAR(turn.top, a.left, 1);
  EXPECT_NEAR(turn.bottom, a.right, 1);
}

}  // namespace

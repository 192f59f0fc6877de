// Figures through both passes: the records the first pass writes for the
// figure pages (tests/fixtures/src/figure-page.tex: an EPS drawing, a PNG
// and a JPEG picture, the drawing scaled), the pages the second pass
// paints of them beside dvipng's, the grey images beside the PNG files,
// and what a document's figure names can and cannot reach.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pagestream/format.h"
#include "support/build/dvi_builder.h"
#include "support/build/stream_builder.h"
#include "support/png_rgba.h"
#include "support/rledecode.h"
#include "support/testutil.h"

namespace {

const std::string kPass1 = PAGERAST1_BIN;
const std::string kPass2 = PAGERAST2_BIN;

bool Installed(const char* program) {
  return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A page as grey values, 0 black to 255 white, top row first.
struct GreyPage {
  int width = 0, height = 0;
  std::vector<int> grey;
  int At(int x, int y) const { return grey[static_cast<size_t>(y) * width + x]; }
};

GreyPage FromPng(const std::string& path) {
  const std::string bytes = testutil::ReadFile(path);
  const testutil::RgbaPng png = testutil::DecodeRgbaPng(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(png.ok) << path << ": " << png.error;
  GreyPage page;
  page.width = static_cast<int>(png.width);
  page.height = static_cast<int>(png.height);
  for (size_t i = 0; i + 3 < png.rgba.size(); i += 4) {
    const double lum = 0.299 * png.rgba[i] + 0.587 * png.rgba[i + 1] + 0.114 * png.rgba[i + 2];
    // Over white, as the page is seen.
    const double a = png.rgba[i + 3] / 255.0;
    page.grey.push_back(static_cast<int>(lum * a + 255 * (1 - a) + 0.5));
  }
  return page;
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom inclusive
  bool Empty() const { return right < left; }
};

// The box of the pixels darker than mid-grey in rows from `fromRow` down.
Box InkBox(const GreyPage& page, int fromRow) {
  Box b;
  for (int y = std::max(0, fromRow); y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.At(x, y) < 128) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// The mean grey of the box moved by (dx, dy).
double MeanGrey(const GreyPage& page, const Box& b, int dx, int dy) {
  double sum = 0;
  int n = 0;
  for (int y = b.top; y <= b.bottom; ++y)
    for (int x = b.left; x <= b.right; ++x) {
      const int px = x + dx, py = y + dy;
      sum += px >= 0 && py >= 0 && px < page.width && py < page.height ? page.At(px, py) : 255;
      ++n;
    }
  return n == 0 ? 255 : sum / n;
}

class FigurePages : public ::testing::Test {
 protected:
  void SetUp() override {
    fontDesc_ = dir_.File("fontdesc");
    testutil::WriteFile(fontDesc_, testutil::FixtureFontDesc());
    env_ = {"TEXFONTDESC=" + fontDesc_, "TMPDIR=" + dir_.path()};
  }
  testutil::RunResult PassOne(const std::string& dvi, const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {kPass1, "-s"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dvi);
    return testutil::Run(argv, "", env_);
  }
  std::string Stream() {
    const auto one = PassOne(testutil::Fixture("figures/figure-page.dvi"));
    EXPECT_EQ(one.status, 0) << one.err;
    return one.out;
  }
  // Pass two's PNG pages of the stream, prefix "page".
  testutil::RunResult PaintPng(const std::string& stream, std::vector<std::string> options,
                               const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {kPass2, "-s", "-o", dir_.File("page")};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<std::string> environment = env_;
    environment.insert(environment.end(), env.begin(), env.end());
    return testutil::Run(argv, stream, environment);
  }

  testutil::TempDir dir_;
  std::string fontDesc_;
  std::vector<std::string> env_;
};

// One record a page, first on the page: the box at 300 dots per inch as
// graphicx sized it, the kind, the file beside the DVI file, and the
// EPS's bounding box.
TEST_F(FigurePages, FirstPassWritesAFigureRecordAPage) {
  const testutil::ReadBack stream = testutil::ReadStream(Stream());
  using pagestream::FigureKindCode;
  const struct {
    FigureKindCode kind;
    const char* file;
    int32_t width, height;
    bool postScript;
  } kPages[] = {
      {FigureKindCode::kPostScript, "box.eps", 300, 150, true},
      {FigureKindCode::kPng, "photo.png", 600, 450, false},
      {FigureKindCode::kJpeg, "photo.jpg", 450, 338, false},
      {FigureKindCode::kPostScript, "box.eps", 900, 450, true},
  };
  size_t page = 0;
  bool first = true;
  std::vector<int32_t> figureLeft, squareLeft;
  for (const testutil::StreamRecord& r : stream.records) {
    if (r.kind == testutil::StreamRecord::EndOfPage) {
      ++page;
      first = true;
      continue;
    }
    if (r.kind != testutil::StreamRecord::Extension) {
      if (r.kind == testutil::StreamRecord::Rule) squareLeft.push_back(r.rule.column);
      first = false;
      continue;
    }
    ASSERT_EQ(pagestream::ExtensionKind(r.head), pagestream::FigureKind);
    ASSERT_LT(page, std::size(kPages));
    SCOPED_TRACE(page + 1);
    const auto& want = kPages[page];
    EXPECT_TRUE(first) << "the figure stands before the page's objects";
    EXPECT_EQ(r.value, static_cast<uint32_t>(want.kind));
    EXPECT_EQ(r.path, testutil::Fixture(std::string("figures/") + want.file));
    ASSERT_EQ(r.figure.size(), 8u);
    EXPECT_NEAR(r.figure[2], want.width, 1);
    EXPECT_NEAR(r.figure[3], want.height, 1);
    figureLeft.push_back(r.figure[0]);
    if (want.postScript) {
      EXPECT_EQ(std::vector<int32_t>(r.figure.begin() + 4, r.figure.end()),
                (std::vector<int32_t>{100 << 16, 200 << 16, 172 << 16, 236 << 16}));
    }
  }
  EXPECT_EQ(page, std::size(kPages));
  // Each figure's left edge is 36 bp (150 dots) right of the square's.
  ASSERT_EQ(squareLeft.size(), figureLeft.size());
  for (size_t i = 0; i < figureLeft.size(); ++i) EXPECT_NEAR(figureLeft[i], squareLeft[i] + 150, 1) << i + 1;
}

// dvipng, when it and Ghostscript are installed, draws the same pages:
// each figure's ink box lies within 2 pixels of the reference's (the pages
// lined up by the square above the figure) and its mean grey within 10,
// at 60, 150 and 300 pixels per inch. The pictures' reference is dvipng;
// the EPS figures' is dvips's PostScript drawn by Ghostscript, as dvipng
// draws them some 0.7 bp of the figure's own coordinates left of and
// above where dvips puts them (3 pixels at 300 per inch, 7 when scaled
// three times) while it places pictures where dvips would.
TEST_F(FigurePages, AsDvipngAndDvipsDrawThem) {
  if (!Installed("dvipng") || !Installed("gs") || !Installed("dvips")) GTEST_SKIP() << "dvipng, dvips or gs is not installed";
  const std::string stream = Stream();
  // Both look for the figures in their working folder.
  const std::string folder = testutil::Fixture("figures");
  const struct {
    int dpi;
    const char* factor;
  } kCases[] = {{60, "5"}, {150, "2"}, {300, "1"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dpi);
    const std::string dpi = std::to_string(c.dpi);
    const std::string theirs = dir_.File("dvipng" + dpi + "-%d.png");
    const auto run = testutil::Run({"/bin/sh", "-c",
                                    "cd \"$1\" && exec dvipng -q -D \"$2\" -T 8.5in,11in -o \"$3\" figure-page.dvi",
                                    "sh", folder, dpi, theirs},
                                   "", {"TMPDIR=" + dir_.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto two = PaintPng(stream, {"-x", c.factor, "-y", c.factor});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.err, "");
    for (int page = 1; page <= 4; ++page) {
      SCOPED_TRACE(page);
      const bool postScript = page == 1 || page == 4;
      std::string reference = dir_.File("dvipng" + dpi + "-" + std::to_string(page) + ".png");
      if (postScript) {
        reference = dir_.File("dvips" + dpi + "-" + std::to_string(page) + ".png");
        const auto ps = testutil::Run(
            {"/bin/sh", "-c",
             "cd \"$1\" && dvips -q -D \"$2\" -pp \"$3\" -o - figure-page.dvi | gs -q -dSAFER -dBATCH -dNOPAUSE "
             "-sDEVICE=pnggray -r\"$2\" -dGraphicsAlphaBits=4 -sOutputFile=\"$4\" -",
             "sh", folder, dpi, std::to_string(page), reference},
            "", {"TMPDIR=" + dir_.path()});
        ASSERT_EQ(ps.status, 0) << ps.err;
      }
      const GreyPage them = FromPng(reference);
      const GreyPage ours = FromPng(dir_.File("page-" + std::to_string(page) + ".png"));
      // The square is the page's first ink; the figure starts 24 bp below
      // its top.
      const Box theirSquare = InkBox(them, 0), ourSquare = InkBox(ours, 0);
      ASSERT_FALSE(theirSquare.Empty());
      ASSERT_FALSE(ourSquare.Empty());
      const int below = c.dpi * 15 / 72;
      const int dx = ourSquare.left - theirSquare.left, dy = ourSquare.top - theirSquare.top;
      const Box theirFigure = InkBox(them, theirSquare.top + below);
      const Box ourFigure = InkBox(ours, ourSquare.top + below);
      ASSERT_FALSE(theirFigure.Empty());
      ASSERT_FALSE(ourFigure.Empty()) << "the figure is drawn";
      EXPECT_NEAR(ourFigure.left - dx, theirFigure.left, 2);
      EXPECT_NEAR(ourFigure.right - dx, theirFigure.right, 2);
      EXPECT_NEAR(ourFigure.top - dy, theirFigure.top, 2);
      EXPECT_NEAR(ourFigure.bottom - dy, theirFigure.bottom, 2);
      // Each over its own ink box: at 60 per inch a pixel's shift is a
      // tenth of a small figure's area.
      EXPECT_NEAR(MeanGrey(ours, ourFigure, 0, 0), MeanGrey(them, theirFigure, 0, 0), 10);
    }
  }
}

// The grey images (RLE) carry the figures as the PNG files do: the grey
// figures' pages have the same values either way.
TEST_F(FigurePages, GreyImagesCarryTheFiguresAsThePngFilesDo) {
  if (!Installed("gs")) GTEST_SKIP() << "gs is not installed";
  const std::string stream = Stream();
  const auto rle = testutil::Run({kPass2, "-s"}, stream, env_);
  ASSERT_EQ(rle.status, 0) << rle.err;
  const rledecode::Result images = rledecode::DecodeAll(rle.out);
  ASSERT_TRUE(images.ok) << images.error;
  ASSERT_EQ(images.images.size(), 4u);
  ASSERT_EQ(PaintPng(stream, {}).status, 0);
  for (int page : {1, 2, 4}) {
    SCOPED_TRACE(page);
    const rledecode::Image& image = images.images[static_cast<size_t>(page - 1)];
    const GreyPage png = FromPng(dir_.File("page-" + std::to_string(page) + ".png"));
    ASSERT_EQ(png.width, image.xlen);
    ASSERT_EQ(png.height, image.ylen);
    int differing = 0, inked = 0;
    for (int y = 0; y < png.height; ++y)
      for (int x = 0; x < png.width; ++x) {
        const int grey = 255 - image.Grey(x, png.height - 1 - y);
        differing += std::abs(grey - png.At(x, y)) > 1;
        inked += grey < 128;
      }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 100) << "the figure is on the grey page";
  }
}

// On a page without a background (-b Transparent) a figure's pixels are
// its own, opaque where it is; on white they are the same colours.
TEST_F(FigurePages, ATransparentPageTakesTheFiguresPixels) {
  const std::string stream = Stream();
  const auto pixelsOf = [&](const std::vector<std::string>& options) {
    EXPECT_EQ(PaintPng(stream, options).status, 0);
    const std::string bytes = testutil::ReadFile(dir_.File("page-3.png"));
    return testutil::DecodeRgbaPng(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  };
  const testutil::RgbaPng clear = pixelsOf({"-b", "Transparent"});
  const testutil::RgbaPng white = pixelsOf({});
  ASSERT_TRUE(clear.ok && white.ok);
  ASSERT_EQ(clear.rgba.size(), white.rgba.size());
  int red = 0, opaque = 0;
  for (size_t i = 0; i < clear.rgba.size(); i += 4) {
    if (white.rgba[i] > 200 && white.rgba[i + 1] < 60 && white.rgba[i + 2] < 60) {
      ++red;
      opaque += clear.rgba[i + 3] == 255 && std::abs(clear.rgba[i] - white.rgba[i]) <= 1 &&
                std::abs(clear.rgba[i + 1] - white.rgba[i + 1]) <= 1;
    }
  }
  EXPECT_GT(red, 1000) << "the JPEG's red block";
  EXPECT_EQ(opaque, red);
}

// Figures that are not drawn: one warning each, naming the file, and the
// page written without it. Names that could be taken for an option or a
// command never reach a program as one: "-x.eps" is refused before any
// program runs, "$(touch y).eps" reaches Ghostscript only as its file
// argument, after "--". --noghostscript (pass two's -G) draws no EPS and
// warns; the pictures still draw.
class FigureNames : public FigurePages {
 protected:
  // A one-page DVI file in the scratch folder whose figure is `name`.
  std::string Document(const std::string& name, const std::string& size = "rwi=720") {
    testutil::DviBuilder b;
    b.maxHeight = 9 * 72 * 65536;
    b.maxWidth = 6 * 72 * 65536;
    b.Bop(1);
    b.Down(2 * 72 * 65536);
    b.Special("PSfile=\"" + name + "\" llx=100 lly=200 urx=172 ury=236 " + size);
    b.Eop();
    const std::string dvi = dir_.File("doc.dvi");
    testutil::WriteFile(dvi, b.Finish());
    return dvi;
  }
  // A fake Ghostscript that writes its arguments, one a line, and fails.
  std::string FakeGhostscript() {
    const std::string bin = dir_.File("bin");
    mkdir(bin.c_str(), 0755);
    testutil::WriteFile(bin + "/gs", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >>\"" +
                                         dir_.File("gs-arguments") + "\"\nexit 1\n");
    chmod((bin + "/gs").c_str(), 0755);
    return "PATH=" + bin + ":/usr/bin:/bin";
  }
};

TEST_F(FigureNames, EachFigureNotDrawnIsOneLineNamingIt) {
  const std::string box = testutil::ReadFile(testutil::Fixture("figures/box.eps"));
  testutil::WriteFile(dir_.File("-x.eps"), box);
  testutil::WriteFile(dir_.File("notapicture.eps"), "hello\n");
  testutil::WriteFile(dir_.File("box.eps"), box);
  const struct {
    const char* name;
    const char* size;
    const char* reason;
  } kCases[] = {
      {"missing.eps", "rwi=720", "cannot find the figure file missing.eps"},
      {"-x.eps", "rwi=720", "refusing a figure name that starts with '-'"},
      {"notapicture.eps", "rwi=720", "not a PNG, JPEG, GIF or PostScript file"},
      {"box.eps", "rwi=100000",
       "the figure's box of 41667 by 20833 dots is larger than a figure may be"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto one = PassOne(Document(c.name, c.size));
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, kPass1 + ": warning: figure \"" + c.name + "\" on page 1 not drawn: " + c.reason + "\n");
    for (const testutil::StreamRecord& r : testutil::ReadStream(one.out).records)
      EXPECT_NE(r.kind, testutil::StreamRecord::Extension);
  }
}

// A figure turned by its angle, or by graphicx's raw PostScript around it,
// is drawn unrotated, with a warning saying so.
TEST_F(FigureNames, TurnedFiguresAreDrawnUnrotatedWithAWarning) {
  testutil::WriteFile(dir_.File("box.eps"), testutil::ReadFile(testutil::Fixture("figures/box.eps")));
  const struct {
    const char* special;
    std::string warning;
  } kCases[] = {
      {"PSfile=\"box.eps\" llx=100 lly=200 urx=172 ury=236 rwi=720 angle=30",
       "warning: figure \"box.eps\" on page 1 is drawn unrotated (its angle is 30)"},
      {"ps: gsave currentpoint currentpoint translate -30 neg rotate neg exch neg exch translate",
       "warning: PostScript rotation on page 1 not done; what it turns is drawn unrotated"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.special);
    testutil::DviBuilder b;
    b.maxHeight = 9 * 72 * 65536;
    b.maxWidth = 6 * 72 * 65536;
    b.Bop(1);
    b.Down(2 * 72 * 65536);
    b.Special(c.special);
    b.Eop();
    const std::string dvi = dir_.File("turned.dvi");
    testutil::WriteFile(dvi, b.Finish());
    const auto one = PassOne(dvi, {"-S"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, kPass1 + ": " + c.warning + "\n");
  }
}

// A figure is made once a run for each size: the same EPS on three pages
// runs Ghostscript once, and each page has it.
TEST_F(FigureNames, EachFigureIsMadeOnceARunForEachSize) {
  const std::string gs = testutil::Run({"/bin/sh", "-c", "command -v gs"}).out;
  if (gs.empty()) GTEST_SKIP() << "gs is not installed";
  testutil::WriteFile(dir_.File("box.eps"), testutil::ReadFile(testutil::Fixture("figures/box.eps")));
  testutil::DviBuilder b;
  b.maxHeight = 9 * 72 * 65536;
  b.maxWidth = 6 * 72 * 65536;
  for (int page = 1; page <= 3; ++page) {
    b.Bop(page);
    b.Down(2 * 72 * 65536);
    b.Special("PSfile=\"box.eps\" llx=100 lly=200 urx=172 ury=236 rwi=720");
    b.Eop();
  }
  const std::string dvi = dir_.File("three.dvi");
  testutil::WriteFile(dvi, b.Finish());
  const auto one = PassOne(dvi);
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string bin = dir_.File("bin");
  mkdir(bin.c_str(), 0755);
  testutil::WriteFile(bin + "/gs", "#!/bin/sh\necho run >>\"" + dir_.File("gs-runs") + "\"\nexec " +
                                       gs.substr(0, gs.find('\n')) + " \"$@\"\n");
  chmod((bin + "/gs").c_str(), 0755);
  const auto two = PaintPng(one.out, {"-j", "3"}, {"PATH=" + bin + ":/usr/bin:/bin"});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(testutil::ReadFile(dir_.File("gs-runs")), "run\n");
  for (int page = 1; page <= 3; ++page)
    EXPECT_FALSE(InkBox(FromPng(dir_.File("page-" + std::to_string(page) + ".png")), 0).Empty()) << page;
}

TEST_F(FigureNames, ANameReachesGhostscriptOnlyAsItsFile) {
  const std::string name = "$(touch y).eps";
  testutil::WriteFile(dir_.File(name), testutil::ReadFile(testutil::Fixture("figures/box.eps")));
  const auto one = PassOne(Document(name));
  ASSERT_EQ(one.status, 0) << one.err;
  const auto two = testutil::Run({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" -s > out.rle", "sh", dir_.path(), kPass2},
                                 one.out, [&] {
                                   std::vector<std::string> e = env_;
                                   e.push_back(FakeGhostscript());
                                   return e;
                                 }());
  EXPECT_EQ(two.status, 0) << two.err;
  struct stat st {};
  ASSERT_EQ(stat(dir_.File("gs-arguments").c_str(), &st), 0) << one.err << two.err;
  const std::string arguments = testutil::ReadFile(dir_.File("gs-arguments"));
  const std::string tail = "--\n" + dir_.File(name) + "\n";
  ASSERT_GE(arguments.size(), tail.size());
  EXPECT_EQ(arguments.substr(arguments.size() - tail.size()), tail) << arguments;
  EXPECT_EQ(std::count(arguments.begin(), arguments.end(), '$'), 1) << "the name appears once, as the file";
  EXPECT_NE(arguments.find("-dSAFER\n"), std::string::npos);
  EXPECT_NE(two.err.find("warning: figure \"" + dir_.File(name) + "\" not drawn: Ghostscript failed"),
            std::string::npos)
      << two.err;
  EXPECT_NE(stat(dir_.File("y").c_str(), &st), 0) << "nothing ran the name";
}

TEST_F(FigureNames, NoGhostscriptDrawsNoPostScriptAndWarns) {
  const std::string stream = Stream();
  const auto two = PaintPng(stream, {"-G"}, {FakeGhostscript()});
  ASSERT_EQ(two.status, 0) << two.err;
  struct stat st {};
  EXPECT_NE(stat(dir_.File("gs-arguments").c_str(), &st), 0) << "Ghostscript was run";
  const std::string box = testutil::Fixture("figures/box.eps");
  const std::string line = "warning: figure \"" + box + "\" not drawn: PostScript figures are not drawn without Ghostscript\n";
  size_t lines = 0;
  for (size_t at = two.err.find(line); at != std::string::npos; at = two.err.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << two.err;  // pages 1 and 4
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    const GreyPage png = FromPng(dir_.File("page-" + std::to_string(page) + ".png"));
    const Box square = InkBox(png, 0);
    const Box figure = InkBox(png, square.top + 60 * 15 / 72);
    EXPECT_EQ(figure.Empty(), page == 1 || page == 4);
  }
}

// A figure pass two cannot make is one warning naming its file, and the
// page is written without it: one larger than a figure may be, a file gone
// since the first pass, a file that is no picture.
TEST_F(FigurePages, FiguresPassTwoCannotMakeAreOneWarningEach) {
  testutil::WriteFile(dir_.File("text.png"), "not a picture\n");
  testutil::StreamHead head;
  head.pageRows = 100;
  head.pageColumns = 100;
  using pagestream::FigureKindCode;
  const struct {
    int32_t width, height;
    std::string path;
    std::string warning;
  } kCases[] = {
      {40000, 40000, dir_.File("text.png"), "it is larger than a figure may be (40000 by 40000 pixels)"},
      {20, 20, dir_.File("gone.png"), "cannot"},
      {20, 20, dir_.File("text.png"), "not a PNG, JPEG or GIF file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.warning);
    const std::string stream =
        testutil::StreamBuilder(head).Figure(10, 10, c.width, c.height, FigureKindCode::kPng, c.path).EndPage().bytes();
    const auto two = testutil::Run({kPass2, "-s", "-x", "1", "-y", "1"}, stream, env_);
    EXPECT_EQ(two.status, 0) << two.err;
    const std::string line = kPass2 + ": warning: figure \"" + c.path + "\" not drawn: " + c.warning;
    EXPECT_EQ(two.err.substr(0, line.size()), line) << two.err;
    EXPECT_EQ(std::count(two.err.begin(), two.err.end(), '\n'), 1) << two.err;
    const rledecode::Result images = rledecode::DecodeAll(two.out);
    ASSERT_TRUE(images.ok) << images.error;
    EXPECT_EQ(images.images.size(), 1u);
  }
}

// Figure records the first pass never writes are refused with a line
// saying what is wrong: a path that is too long or holds a NUL, a kind
// or a size out of range.
TEST_F(FigurePages, BadFigureRecordsAreRefused) {
  testutil::StreamHead head;
  head.pageRows = 100;
  head.pageColumns = 100;
  using pagestream::FigureKindCode;
  const struct {
    const char* what;
    std::string stream;
  } kCases[] = {
      {"figure kind", testutil::StreamBuilder(head)
                          .Extension(pagestream::FigureKind, 3, 9)
                          .Word(0).Word(0).Word(5).Word(5).Word(0).Word(0).Word(0).Word(0).Word(0).Word(0)
                          .EndPage()
                          .bytes()},
      {"figure path length", testutil::StreamBuilder(head)
                                 .Extension(pagestream::FigureKind, pagestream::MaxFigurePathLength + 1, 1)
                                 .EndPage()
                                 .bytes()},
      {"figure size", testutil::StreamBuilder(head).Figure(0, 0, 0, 5, FigureKindCode::kPng, "a.png").EndPage().bytes()},
      {"figure path", testutil::StreamBuilder(head)
                          .Figure(0, 0, 5, 5, FigureKindCode::kPng, std::string("a\0b", 3))
                          .EndPage()
                          .bytes()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto two = testutil::Run({kPass2, "-s"}, c.stream, env_);
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.err.find(std::string("bad page stream: ") + c.what + " ("), std::string::npos) << two.err;
  }
}

}  // namespace

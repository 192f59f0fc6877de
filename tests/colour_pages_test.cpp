// Colour through both passes: what the first pass writes of a coloured
// LaTeX document (tests/fixtures/src/colour.tex), the PNG pages the second
// pass paints of it, its colour options, and the pages beside dvipng's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "colour/colour_reader.h"
#include "pagestream/format.h"
#include "support/build/stream_builder.h"
#include "support/png_rgba.h"
#include "support/testutil.h"

namespace {

const std::string kPass1 = PAGERAST1_BIN;
const std::string kPass2 = PAGERAST2_BIN;

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

struct Image {
  testutil::RgbaPng png;
  Rgba At(uint32_t x, uint32_t y) const {
    const size_t i = (static_cast<size_t>(y) * png.width + x) * 4;
    return {png.rgba[i], png.rgba[i + 1], png.rgba[i + 2], png.rgba[i + 3]};
  }
  bool Has(const Rgba& p) const {
    for (uint32_t y = 0; y < png.height; ++y)
      for (uint32_t x = 0; x < png.width; ++x)
        if (At(x, y) == p) return true;
    return false;
  }
};

class ColourPages : public ::testing::Test {
 protected:
  void SetUp() override {
    fontDesc_ = dir_.File("fontdesc");
    testutil::WriteFile(fontDesc_, testutil::FixtureFontDesc());
    env_ = {"TEXFONTDESC=" + fontDesc_, "TMPDIR=" + dir_.path()};
  }
  std::string Stream(const std::string& dvi) {
    const auto one = testutil::Run({kPass1, "-s", testutil::Fixture("dvi/" + dvi)}, "", env_);
    EXPECT_EQ(one.status, 0) << one.err;
    return one.out;
  }
  // Pass two's first PNG page of the stream.
  Image Paint(const std::string& stream, std::vector<std::string> options) {
    std::vector<std::string> argv = {kPass2, "-s", "-o", dir_.File("page")};
    argv.insert(argv.end(), options.begin(), options.end());
    const auto two = testutil::Run(argv, stream, env_);
    EXPECT_EQ(two.status, 0) << two.err;
    Image image;
    const std::string bytes = testutil::ReadFile(dir_.File("page-1.png"));
    image.png = testutil::DecodeRgbaPng(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(image.png.ok) << image.png.error;
    return image;
  }

  testutil::TempDir dir_;
  std::string fontDesc_;
  std::vector<std::string> env_;
};

// The first pass keeps every colour the document gave: the page's
// background, a table of the colours used (dvips names among them), white
// objects, and inks whose layers follow the drawing order. A black
// document's stream has no extension record.
TEST_F(ColourPages, FirstPassWritesThePagesColours) {
  const testutil::ReadBack stream = testutil::ReadStream(Stream("colour.dvi"));
  std::vector<uint32_t> table;
  std::set<uint32_t> layers;
  bool background = false, whiteDrawn = false;
  uint32_t colour = 0;
  for (const testutil::StreamRecord& r : stream.records) {
    if (r.kind == testutil::StreamRecord::Extension) {
      const uint32_t kind = pagestream::ExtensionKind(r.head), field = pagestream::ExtensionField(r.head);
      if (kind == pagestream::BackgroundKind) {
        EXPECT_EQ(r.value, 0xFFFFB2u) << "yellow!30 is cmyk 0 0 0.3 0";
        EXPECT_TRUE(table.empty()) << "the background comes first";
        background = true;
      } else if (kind == pagestream::ColourDefinitionKind) {
        EXPECT_EQ(field, table.size() + 1);
        table.push_back(r.value);
      } else {
        ASSERT_EQ(kind, pagestream::InkKind);
        ASSERT_LE(field, table.size());
        colour = field;
        layers.insert(r.value);
      }
    } else if (r.kind == testutil::StreamRecord::Character && colour != 0 && table[colour - 1] == 0xFFFFFF) {
      EXPECT_EQ(r.character.shade, pagestream::WhiteShade);
      whiteDrawn = true;
    }
  }
  EXPECT_TRUE(background);
  EXPECT_TRUE(whiteDrawn) << "white text on the colour boxes is written";
  const std::set<uint32_t> colours(table.begin(), table.end());
  for (const char* name : {"rgb 1 0 0", "rgb 0 0 1", "ForestGreen", "Yellow", "SkyBlue", "BrickRed", "Plum", "White",
                           "gray 0.5", "rgb 0.2 0.4 0.6", "cmyk 0 0.61 0.87 0"})
    EXPECT_EQ(colours.count(colour::PackedRgb(*colour::ReadColour(name))), 1u) << name;
  EXPECT_GT(layers.size(), 10u) << "every colour change is a layer of its own";

  for (const char* black : {"fonts.dvi", "t1letter.dvi"})
    for (const testutil::StreamRecord& r : testutil::ReadStream(Stream(black)).records)
      ASSERT_NE(r.kind, testutil::StreamRecord::Extension) << black;
}

// Each solid colour of the page is there at the coverage of a whole pixel
// (250 of 255 at 5 by 5 dots) over the page's own colour, whatever -b
// says; white text shows on the blue and plum boxes.
TEST_F(ColourPages, SecondPassPaintsTheColours) {
  const std::string stream = Stream("colour.dvi");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"-b", "Transparent"}}) {
    const Image page = Paint(stream, options);
    const Rgba background{255, 255, 178, 255};
    EXPECT_EQ(page.At(0, 0), background);
    const auto solid = [&](const char* spec) {
      const colour::Rgb ink = *colour::ReadColour(spec);
      const auto channel = [](double value, int bg) {
        return static_cast<int>(std::lround(bg + (colour::ChannelByte(value) - bg) * 250.0 / 255));
      };
      return Rgba{channel(ink.red, 255), channel(ink.green, 255), channel(ink.blue, 178), 255};
    };
    for (const char* spec : {"BrickRed", "cmyk 0 0.61 0.87 0", "rgb 0.2 0.4 0.6", "gray 0.5", "rgb 0 0 1", "Plum",
                             "Yellow", "SkyBlue"})
      EXPECT_TRUE(page.Has(solid(spec))) << spec;
    // White text on blue: a row through the blue box holds light pixels
    // between blue ones.
    bool whiteOnBlue = false;
    for (uint32_t y = 0; y < page.png.height && !whiteOnBlue; ++y) {
      bool blue = false;
      for (uint32_t x = 0; x < page.png.width; ++x) {
        const Rgba p = page.At(x, y);
        if (p == solid("rgb 0 0 1")) blue = true;
        if (blue && p.r > 200 && p.g > 200 && p.b > 240) whiteOnBlue = true;
      }
    }
    EXPECT_TRUE(whiteOnBlue);
  }
}

// A stream of version 3 (here for another METAFONT mode: the fixture's
// fonts are found by name, so the pages are the same) writes rules as
// pairs of their own; the colour pages painted from it are the same files.
TEST_F(ColourPages, WideStreamsPaintTheSamePages) {
  const auto three = testutil::Run({kPass1, "-s", "-M", "ljfour", "-B", "600", testutil::Fixture("dvi/colour.dvi")}, "",
                                   env_);
  ASSERT_EQ(three.status, 0) << three.err;
  ASSERT_EQ(static_cast<uint8_t>(three.out[0]) >> 1, pagestream::WideVersion);
  const std::string two = Stream("colour.dvi");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"-b", "Transparent"}}) {
    std::string bytes[2];
    for (int k = 0; k < 2; ++k) {
      std::vector<std::string> argv = {kPass2, "-s", "-o", dir_.File("wide")};
      argv.insert(argv.end(), options.begin(), options.end());
      const auto run = testutil::Run(argv, k == 0 ? two : three.out, env_);
      ASSERT_EQ(run.status, 0) << run.err;
      bytes[k] = testutil::ReadFile(dir_.File("wide-1.png"));
    }
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_TRUE(bytes[0] == bytes[1]) << options.size();
  }
}

// Without a background of its own a page takes -b: Transparent keeps
// alpha in the file, the coverage as alpha and the ink's colour in every
// pixel; transparent has no pixel half transparent.
TEST_F(ColourPages, TransparentBackgrounds) {
  testutil::StreamHead head;
  head.pageRows = 100;
  head.pageColumns = 101;
  testutil::StreamBuilder b(head);
  b.DefineColour(1, 0xFF0000).Ink(1, 1).Rule(50, 0, 5, 5).Rule(50, 20, 2, 3).EndPage();
  const struct {
    const char* background;
    Rgba blank, solid, partial;
  } kCases[] = {
      {"Transparent", {0, 0, 255, 0}, {255, 0, 0, 250}, {255, 0, 0, 60}},
      {"transparent", {255, 255, 255, 0}, {255, 5, 5, 255}, {255, 195, 195, 255}},
      {"HTML 00FF00", {0, 255, 0, 255}, {250, 5, 0, 255}, {60, 195, 0, 255}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.background);
    const Image page = Paint(b.bytes(), {"-b", c.background, "-f", "Blue"});
    // The rules' rows 46 to 50 are pixel row 10 from the bottom of 20.
    EXPECT_EQ(page.At(10, 2), c.blank);
    EXPECT_EQ(page.At(0, 9), c.solid);
    EXPECT_EQ(page.At(4, 9), c.partial);
  }
}

// The colour options: what they take, and the one line for what they do
// not.
TEST_F(ColourPages, OptionsRefuseWhatTheyCannotRead) {
  const std::string forms =
      " (forms: rgb R G B, RGB R G B, gray G, cmyk C M Y K, hsb H S B, HTML RRGGBB, #RRGGBB, a dvips colour name)\n";
  const struct {
    std::vector<std::string> options;
    std::string err;
  } kCases[] = {
      {{"-f", "Mauve"}, kPass2 + ": cannot read colour \"Mauve\"" + forms},
      {{"-b", "rgb 1 0"}, kPass2 + ": cannot read colour \"rgb 1 0\"" + forms},
      {{"-b", "TRANSPARENT"}, kPass2 + ": cannot read colour \"TRANSPARENT\"" + forms},
      {{"-g", "0"}, kPass2 + ": -g wants a positive number, not \"0\"\n"},
      {{"-g", "-1"}, kPass2 + ": -g wants a positive number, not \"-1\"\n"},
      {{"-g", "1e3"}, kPass2 + ": -g wants a positive number, not \"1e3\"\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> argv = {kPass2, "-o", dir_.File("page")};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const auto run = testutil::Run(argv, "", env_);
    EXPECT_EQ(run.status, 1) << c.options[1];
    EXPECT_EQ(run.err, c.err);
  }
}

// dvipng, when it is installed, paints the same document: every block of
// the page that is one colour in dvipng's image (the background, the
// boxes, the rules) has that colour in ours, within 10 a channel, at 60
// and at 300 dots per inch.
TEST_F(ColourPages, AsDvipngPaintsThem) {
  if (system("command -v dvipng >/dev/null 2>&1") != 0) GTEST_SKIP() << "dvipng is not installed";
  const std::string stream = Stream("colour.dvi");
  const std::string dvi = dir_.File("colour.dvi");
  testutil::WriteFile(dvi, testutil::ReadFile(testutil::Fixture("dvi/colour.dvi")));
  const struct {
    int dpi;
    std::vector<std::string> options;
    uint32_t block;
  } kCases[] = {{60, {}, 6}, {300, {"-x", "1", "-y", "1"}, 30}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dpi);
    const std::string theirs = dir_.File("dvipng" + std::to_string(c.dpi) + "-%d.png");
    const auto run = testutil::Run({"/usr/bin/env", "dvipng", "-q", "-D", std::to_string(c.dpi), "-T", "8.5in,11in", "-o", theirs, dvi},
                                   "", {"TMPDIR=" + dir_.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string file = dir_.File("dvipng" + std::to_string(c.dpi) + "-1.png");
    const std::string bytes = testutil::ReadFile(file);
    Image dvipng;
    dvipng.png = testutil::DecodeRgbaPng(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(dvipng.png.ok) << dvipng.png.error;
    const Image ours = Paint(stream, c.options);
    // The two put the page's origin apart: line up the first inked pixel.
    const auto corner = [](const Image& im) {
      const Rgba bg = im.At(im.png.width - 1, im.png.height - 1);
      uint32_t top = im.png.height, left = im.png.width;
      for (uint32_t y = 0; y < im.png.height; ++y)
        for (uint32_t x = 0; x < im.png.width; ++x)
          if (!(im.At(x, y) == bg)) top = std::min(top, y), left = std::min(left, x);
      return std::pair<int64_t, int64_t>{left, top};
    };
    const auto [theirX, theirY] = corner(dvipng);
    const auto [ourX, ourY] = corner(ours);
    const int64_t dx = ourX - theirX, dy = ourY - theirY;
    int blocks = 0;
    std::set<uint32_t> coloursSeen;
    for (uint32_t y0 = 0; y0 + c.block <= dvipng.png.height; y0 += c.block) {
      for (uint32_t x0 = 0; x0 + c.block <= dvipng.png.width; x0 += c.block) {
        if (x0 + dx < 0 || y0 + dy < 0 || x0 + dx + c.block > ours.png.width || y0 + dy + c.block > ours.png.height)
          continue;
        const Rgba first = dvipng.At(x0, y0);
        bool uniform = true;
        for (uint32_t y = y0; y < y0 + c.block && uniform; ++y)
          for (uint32_t x = x0; x < x0 + c.block && uniform; ++x) uniform = dvipng.At(x, y) == first;
        if (!uniform) continue;
        double sum[3] = {0, 0, 0};
        for (uint32_t y = y0; y < y0 + c.block; ++y)
          for (uint32_t x = x0; x < x0 + c.block; ++x) {
            const Rgba p = ours.At(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy));
            sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
          }
        const double n = static_cast<double>(c.block) * c.block;
        EXPECT_NEAR(sum[0] / n, first.r, 10) << "block at " << x0 << "," << y0;
        EXPECT_NEAR(sum[1] / n, first.g, 10) << "block at " << x0 << "," << y0;
        EXPECT_NEAR(sum[2] / n, first.b, 10) << "block at " << x0 << "," << y0;
        ++blocks;
        coloursSeen.insert(static_cast<uint32_t>(first.r << 16 | first.g << 8 | first.b));
      }
    }
    // The background, the four rules and the filled boxes at the least.
    EXPECT_GE(coloursSeen.size(), 6u);
    EXPECT_GT(blocks, 1000);
  }
}

}  // namespace

namespace {

// A page whose colours are black on white is painted in colour yet makes
// the very file of the same page without colour: its ink given as black,
// and a page of a white background alone beside a blank page.
TEST_F(ColourPages, BlackOnWhiteInColourIsTheGreyFile) {
  testutil::StreamHead head;
  head.pageRows = 200;
  head.pageColumns = 161;
  testutil::StreamBuilder grey(head), coloured(head);
  grey.Rule(150, 3, 40, 77).Rule(120, 50, 3, 100).EndPage().EndPage();
  coloured.DefineColour(1, 0x000000).Ink(1, 1).Rule(150, 3, 40, 77).Rule(120, 50, 3, 100).EndPage();
  coloured.Background(0xFFFFFF).EndPage();
  for (const std::vector<std::string>& factors :
       {std::vector<std::string>{}, std::vector<std::string>{"-x", "1", "-y", "1"},
        std::vector<std::string>{"-x", "3", "-y", "7"}}) {
    std::vector<std::string> pages[2];
    for (int k = 0; k < 2; ++k) {
      std::vector<std::string> argv = {kPass2, "-s", "-o", dir_.File(k == 0 ? "grey" : "colour")};
      argv.insert(argv.end(), factors.begin(), factors.end());
      const auto run = testutil::Run(argv, (k == 0 ? grey : coloured).bytes(), env_);
      ASSERT_EQ(run.status, 0) << run.err;
      for (int page = 1; page <= 2; ++page)
        pages[k].push_back(testutil::ReadFile(dir_.File((k == 0 ? "grey-" : "colour-") + std::to_string(page) + ".png")));
    }
    EXPECT_TRUE(pages[0][0] == pages[1][0]) << "the page of black rules";
    EXPECT_TRUE(pages[0][1] == pages[1][1]) << "the blank page";
  }
}

}  // namespace

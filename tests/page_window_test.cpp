// Pages of their own size (the page window record): the second pass paints
// each at its rows and columns and its image is the window's box, exactly
// what the same objects paint on a whole page, cut; in RLE images and PNG
// files, grey and colour; checked where it is read; and -R, the line told
// of each page once its image is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pagestream/format.h"
#include "support/build/stream_builder.h"
#include "support/png_rgba.h"
#include "support/rledecode.h"
#include "support/testutil.h"

namespace {

const std::string kPass2 = PAGERAST2_BIN;

// An object of a page: a character of cmr10 (font 0), or a rule.
struct Object {
  bool rule;
  int32_t row, column;  // its lowest row, its left column
  int32_t code = 0;     // a character's
  int32_t height = 0, width = 0;  // a rule's
};

// Pixels top row first, as RGBA words (an RLE image's grey and alpha in
// the low two bytes).
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> at;
  bool operator==(const Pixels&) const = default;
  uint32_t At(int x, int y) const { return at[static_cast<size_t>(y) * width + x]; }
  Pixels Cut(int left, int top, int w, int h) const {
    Pixels p{w, h, {}};
    for (int y = top; y < top + h; ++y)
      for (int x = left; x < left + w; ++x) p.at.push_back(At(x, y));
    return p;
  }
  bool Blank() const {
    return std::all_of(at.begin(), at.end(), [&](uint32_t v) { return v == at.front(); });
  }
};

Pixels FromPng(const std::string& bytes) {
  const testutil::RgbaPng png = testutil::DecodeRgbaPng(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(png.ok) << png.error;
  Pixels p{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  for (size_t i = 0; i + 3 < png.rgba.size(); i += 4)
    p.at.push_back(uint32_t{png.rgba[i]} << 24 | uint32_t{png.rgba[i + 1]} << 16 | uint32_t{png.rgba[i + 2]} << 8 |
                   png.rgba[i + 3]);
  return p;
}

std::vector<Pixels> FromRle(const std::string& bytes) {
  const rledecode::Result decoded = rledecode::DecodeAll(bytes);
  EXPECT_TRUE(decoded.ok) << decoded.error;
  std::vector<Pixels> pages;
  for (const rledecode::Image& image : decoded.images) {
    Pixels p{image.xlen, image.ylen, {}};
    for (int y = image.ylen - 1; y >= 0; --y)
      for (int x = 0; x < image.xlen; ++x) p.at.push_back(uint32_t{image.Grey(x, y)} << 8 | image.Alpha(x, y));
    pages.push_back(p);
  }
  return pages;
}

// A version 3 stream head of cmr10 whose page is rows by columns (the
// largest window), with a column limit wider than the narrow band.
testutil::StreamHead Head(int32_t rows, int32_t columns, bool landscape = false) {
  testutil::StreamHead head;
  head.landscape = landscape;
  head.version = pagestream::WideVersion;
  head.columnLimit = 3000;
  head.fonts = {{"cmr10"}};
  head.pageRows = rows;
  head.pageColumns = columns;
  return head;
}

// Places the objects, lowest first, `down` rows lower than they stand.
void Place(testutil::StreamBuilder& b, std::vector<Object> objects, int32_t down) {
  std::stable_sort(objects.begin(), objects.end(), [](const Object& a, const Object& c) { return a.row > c.row; });
  for (const Object& o : objects) {
    if (o.rule)
      b.Rule(o.row + down, o.column, o.height, o.width);
    else
      b.Character(o.row + down, o.column, 0, o.code);
  }
}

// A window: what is painted, and the image's box in it (dots).
struct Window {
  int32_t rows, columns, left, top, width, height;
};

// A PNG picture placed on the page: its box in dots.
struct Picture {
  int32_t left, top, width, height;
  std::string file;  // in the fixtures' figures
};

class PageWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    fontDesc_ = dir_.File("fontdesc");
    testutil::WriteFile(fontDesc_, testutil::FixtureFontDesc());
  }

  testutil::RunResult Run(const std::vector<std::string>& options, const std::string& stream) {
    std::vector<std::string> argv = {kPass2, "-s"};
    argv.insert(argv.end(), options.begin(), options.end());
    return testutil::Run(argv, stream, {"TEXFONTDESC=" + fontDesc_});
  }

  // Every page's image: PNG files (png) or RLE images.
  std::vector<Pixels> Paint(const std::string& stream, std::vector<std::string> options, bool png, int pages) {
    const std::string prefix = dir_.File("p" + std::to_string(++runs_));
    if (png) options.insert(options.end(), {"-o", prefix});
    const testutil::RunResult r = Run(options, stream);
    EXPECT_EQ(r.status, 0) << r.err;
    if (!png) return FromRle(r.out);
    std::vector<Pixels> images;
    for (int n = 1; n <= pages; ++n) images.push_back(FromPng(testutil::ReadFile(prefix + "-" + std::to_string(n) + ".png")));
    return images;
  }

  // The objects on a whole page of w.rows by w.columns dots, painted and
  // cut to the window's box; and on a page of that window, at the same
  // rows: a record's rows count from the page's rows in both.
  void ExpectCut(const Window& w, const std::vector<Object>& objects, const std::vector<std::string>& options,
                 bool png, int xf, int yf, const std::vector<Picture>& pictures = {}, bool landscape = false) {
    const auto placePictures = [&](testutil::StreamBuilder& b, int32_t down) {
      for (const Picture& p : pictures)
        b.Figure(p.left, p.top + down, p.width, p.height, pagestream::FigureKindCode::kPng,
                 testutil::Fixture("figures/" + p.file));
    };
    testutil::StreamBuilder whole(Head(w.rows, w.columns, landscape));
    placePictures(whole, 0);
    Place(whole, objects, 0);
    whole.EndPage();
    testutil::StreamBuilder windowed(Head(w.rows, w.columns, landscape));
    windowed.Window(w.rows, w.columns, w.left, w.top, w.width, w.height);
    placePictures(windowed, 0);
    Place(windowed, objects, 0);
    windowed.EndPage();
    const std::vector<Pixels> full = Paint(whole.bytes(), options, png, 1);
    const std::vector<Pixels> cut = Paint(windowed.bytes(), options, png, 1);
    ASSERT_EQ(full.size(), 1u);
    ASSERT_EQ(cut.size(), 1u);
    ASSERT_EQ(full[0].width, w.columns / xf);
    ASSERT_EQ(full[0].height, w.rows / yf);
    EXPECT_EQ(cut[0].width, w.width / xf);
    EXPECT_EQ(cut[0].height, w.height / yf);
    const Pixels expected = full[0].Cut(w.left / xf, w.top / yf, w.width / xf, w.height / yf);
    EXPECT_FALSE(expected.Blank()) << "the box holds ink";
    EXPECT_TRUE(cut[0] == expected);
  }

  testutil::TempDir dir_;
  std::string fontDesc_;
  int runs_ = 0;
};

// Glyphs and rules inside the box and reaching out of it on every side:
// what lies outside is cut off the image.
const std::vector<Object> kObjects = {
    {false, 150, 60, 'A'},      {false, 150, 95, 'g'},        {false, 60, 20, 'W'},
    {false, 240, 200, 'M'},     {true, 120, 0, 0, 7, 250},   {true, 120, 250, 0, 7, 150},    {true, 200, 130, 0, 190, 3},
    {true, 239, 36, 0, 40, 40}, {true, 32, 150, 0, 20, 255},  {false, 299, 310, 'Q'},
};

// One case a row: factors, output, window (rows, columns, then the box).
TEST_F(PageWindows, ImageIsTheBoxOfTheWholePageCut) {
  struct Case {
    const char* name;
    int xf, yf;
    bool png;
    std::vector<std::string> colour;
    Window window;
  };
  const Case kCases[] = {
      {"grey 5x5, box inside", 5, 5, true, {}, {300, 400, 40, 50, 200, 150}},
      {"grey 5x5, box at the top left", 5, 5, true, {}, {300, 400, 0, 0, 250, 200}},
      {"grey 5x5, box at the bottom", 5, 5, true, {}, {300, 400, 35, 100, 300, 200}},
      {"RLE 5x5, box inside", 5, 5, false, {}, {300, 400, 40, 50, 200, 150}},
      {"RLE 3x2, box inside", 3, 2, false, {}, {300, 402, 30, 38, 249, 200}},
      {"grey 3x2", 3, 2, true, {}, {300, 402, 27, 40, 300, 190}},
      {"1x1 dots, box off every byte edge", 1, 1, true, {}, {300, 400, 37, 41, 203, 157}},
      {"1x1 dots, box at the left", 1, 1, true, {}, {300, 400, 0, 3, 350, 290}},
      {"RLE 1x1", 1, 1, false, {}, {300, 400, 37, 41, 203, 157}},
      {"colour 4x4", 4, 4, true, {"-f", "Red"}, {300, 400, 40, 52, 200, 148}},
      {"transparent ink 5x5", 5, 5, true, {"-b", "Transparent", "-f", "Blue"}, {300, 400, 40, 50, 200, 150}},
      {"transparent white 2x3", 2, 3, true, {"-b", "transparent"}, {300, 400, 40, 51, 200, 150}},
      {"colour 1x1", 1, 1, true, {"-g", "1.5"}, {300, 400, 37, 41, 203, 157}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = {"-x", std::to_string(c.xf), "-y", std::to_string(c.yf)};
    options.insert(options.end(), c.colour.begin(), c.colour.end());
    ExpectCut(c.window, kObjects, options, c.png, c.xf, c.yf);
  }
}

// Figures lie where they lie on the whole page, cut with it: in colour
// (PNG files) and laid on the grey rows of RLE images.
TEST_F(PageWindows, FiguresAreCutWithThePage) {
  const std::vector<Picture> pictures = {{20, 60, 100, 80, "palette.png"}, {150, 170, 120, 100, "grey16.png"}};
  const struct {
    const char* name;
    int xf, yf;
    bool png;
    std::vector<std::string> colour;
  } kCases[] = {
      {"PNG 5x5", 5, 5, true, {}},
      {"PNG Transparent 4x4", 4, 4, true, {"-b", "Transparent"}},
      {"PNG 1x1", 1, 1, true, {}},
      {"RLE 5x5", 5, 5, false, {}},
      {"RLE 2x3", 2, 3, false, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = {"-x", std::to_string(c.xf), "-y", std::to_string(c.yf)};
    options.insert(options.end(), c.colour.begin(), c.colour.end());
    ExpectCut({300, 400, 40, 60, 200, 180}, kObjects, options, c.png, c.xf, c.yf, pictures);
  }
}

// Landscape pages (glyphs turned, no blank rows after the last painted)
// are cut alike.
TEST_F(PageWindows, LandscapePagesAreCutAlike) {
  for (const bool png : {false, true}) {
    SCOPED_TRACE(png ? "PNG" : "RLE");
    ExpectCut({300, 400, 40, 50, 200, 150}, kObjects, {}, png, 5, 5, {}, true);
  }
}

// The box's pixel rows start at its top dot row and its columns at its
// left one: a block of a pixel's dots at the box's corners is one whole
// pixel there, nothing beside it; a box reaching the painted area's right
// and bottom edges holds their last column and row.
TEST_F(PageWindows, PixelsLieOnTheBoxsOwnGrid) {
  for (const bool png : {false, true}) {
    SCOPED_TRACE(png ? "PNG" : "RLE");
    testutil::StreamBuilder b(Head(400, 500));
    b.Window(100, 150, 50, 20, 100, 80);
    // Bottom right: rows 95-99, columns 145-149; top left: rows 20-24,
    // columns 50-54 (a record stands on the row below its lowest).
    b.Rule(100, 145, 5, 5).Rule(25, 50, 5, 5).EndPage();
    const std::vector<Pixels> pages = Paint(b.bytes(), {}, png, 1);
    ASSERT_EQ(pages.size(), 1u);
    const Pixels& p = pages[0];
    ASSERT_EQ(p.width, 20);
    ASSERT_EQ(p.height, 16);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const bool inked = (x == 0 && y == 0) || (x == 19 && y == 15);
        const uint32_t ink = png ? 0x050505FFu : (250u << 8 | 250u);
        const uint32_t white = png ? 0xFFFFFFFFu : 0u;
        EXPECT_EQ(p.At(x, y), inked ? ink : white) << x << "," << y;
      }
  }
}

// Pages of different sizes, windowed or not, painted on several threads:
// each image is the one that page makes in a stream of its own.
TEST_F(PageWindows, PagesOfDifferentSizesOnSeveralThreads) {
  const Window kWindows[] = {
      {300, 400, 40, 50, 200, 150}, {100, 150, 0, 0, 150, 100}, {0, 0, 0, 0, 0, 0},
      {600, 1200, 400, 100, 800, 500}, {300, 2900, 2000, 10, 850, 285}, {60, 60, 5, 5, 50, 50},
  };
  const std::vector<Object> objects = {{false, 58, 10, 'x'}, {true, 40, 20, 0, 30, 30}, {false, 250, 2100, 'B'},
                                       {true, 290, 400, 0, 200, 200}, {false, 120, 700, 'k'}};
  for (const bool png : {false, true}) {
    SCOPED_TRACE(png ? "PNG" : "RLE");
    testutil::StreamBuilder all(Head(600, 2900));
    std::vector<Pixels> alone;
    for (const Window& w : kWindows) {
      testutil::StreamBuilder one(Head(600, 2900));
      for (testutil::StreamBuilder* b : {&all, &one}) {
        if (w.rows != 0) b->Window(w.rows, w.columns, w.left, w.top, w.width, w.height);
        std::vector<Object> on;
        for (const Object& o : objects)
          if (w.rows == 0 || (o.row < w.rows && o.column < w.columns)) on.push_back(o);
        Place(*b, on, 0);
        b->EndPage();
      }
      const std::vector<Pixels> image = Paint(one.bytes(), {"-j", "1"}, png, 1);
      ASSERT_EQ(image.size(), 1u);
      EXPECT_EQ(image[0].width, w.rows != 0 ? w.width / 5 : 580);
      alone.push_back(image[0]);
    }
    const std::vector<Pixels> together = Paint(all.bytes(), {"-j", "4"}, png, 6);
    ASSERT_EQ(together.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) EXPECT_TRUE(together[i] == alone[i]) << "page " << i + 1;
  }
}

// A window record is checked where it is read; a bad one ends the run in
// one line, before the page is painted.
TEST_F(PageWindows, BadWindowsAreRefused) {
  using pagestream::ExtensionHead;
  using pagestream::PageWindowKind;
  const auto window = [](std::vector<uint32_t> words) {
    testutil::StreamBuilder b(Head(300, 400));
    b.WindowWords(0, 0, words).EndPage();
    return b.bytes();
  };
  const std::string head = std::to_string(ExtensionHead(PageWindowKind, 0));
  struct Case {
    const char* name;
    std::string stream;
    std::string message;
  };
  testutil::StreamBuilder second(Head(300, 400));
  second.DefineColour(1, 0xFF0000).Window(100, 100, 0, 0, 100, 100).EndPage();
  testutil::StreamBuilder afterCharacter(Head(300, 400));
  afterCharacter.Character(290, 10, 0, 'A').Window(100, 100, 0, 0, 100, 100).EndPage();
  testutil::StreamBuilder field(Head(300, 400));
  field.WindowWords(1, 0, {100, 100, 0, 0, 100, 100}).EndPage();
  testutil::StreamBuilder value(Head(300, 400));
  value.WindowWords(0, 7, {100, 100, 0, 0, 100, 100}).EndPage();
  testutil::StreamBuilder wideColumn(Head(300, 400));
  wideColumn.Window(100, 100, 0, 0, 100, 100).Character(50, 100, 0, 'A').EndPage();
  testutil::StreamBuilder wideRule(Head(300, 400));
  wideRule.Window(100, 100, 0, 0, 100, 100).Rule(50, 100, 3, 3).EndPage();
  const Case kCases[] = {
      {"no rows", window({0, 100, 0, 0, 100, 100}), "page window rows (0)"},
      {"more rows than the head's", window({305, 100, 0, 0, 100, 100}), "page window rows (305)"},
      {"rows not whole pixels", window({101, 100, 0, 0, 100, 100}), "page window rows (101)"},
      {"negative rows", window({0xFFFFFFFB, 100, 0, 0, 100, 100}), "page window rows (-5)"},
      {"no columns", window({100, 0, 0, 0, 100, 100}), "page window columns (0)"},
      {"more columns than the head's", window({100, 405, 0, 0, 100, 100}), "page window columns (405)"},
      {"columns not whole pixels", window({100, 102, 0, 0, 100, 100}), "page window columns (102)"},
      {"left of the page", window({100, 100, 0xFFFFFFFB, 0, 50, 50}), "page window image left (-5)"},
      {"left at the right edge", window({100, 100, 100, 0, 5, 50}), "page window image left (100)"},
      {"left not a whole pixel", window({100, 100, 3, 0, 50, 50}), "page window image left (3)"},
      {"top below the page", window({100, 100, 0, 100, 50, 5}), "page window image top (100)"},
      {"top not a whole pixel", window({100, 100, 0, 7, 50, 50}), "page window image top (7)"},
      {"box past the right edge", window({100, 100, 50, 0, 55, 50}), "page window image width (55)"},
      {"no width", window({100, 100, 50, 0, 0, 50}), "page window image width (0)"},
      {"width not whole pixels", window({100, 100, 50, 0, 12, 50}), "page window image width (12)"},
      {"box past the bottom", window({100, 100, 0, 50, 50, 55}), "page window image height (55)"},
      {"no height", window({100, 100, 0, 50, 50, 0}), "page window image height (0)"},
      {"second record of its page", second.bytes(), "page window record after the page's first (" + head + ")"},
      {"after a character", afterCharacter.bytes(), "page window record after the page's first (" + head + ")"},
      {"a field", field.bytes(), "page window record (" + std::to_string(ExtensionHead(PageWindowKind, 1)) + ")"},
      {"a value", value.bytes(), "page window record (" + head + ")"},
      {"a character past its columns", wideColumn.bytes(), "column beyond the page (100)"},
      {"a rule past its columns", wideRule.bytes(), "column beyond the page (100)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const char* output : {"", "-o"}) {
      std::vector<std::string> options = {"-j", "1"};
      if (output[0] != '\0') options.insert(options.end(), {"-o", dir_.File("bad")});
      const testutil::RunResult r = Run(options, c.stream);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, kPass2 + ": bad page stream: " + c.message + "\n");
      EXPECT_FALSE(std::filesystem::exists(dir_.File("bad-1.png"))) << "no page is written";
    }
  }
  // The same window is taken when whole and within the head's page.
  const testutil::RunResult good = Run({}, window({300, 400, 0, 0, 400, 300}));
  EXPECT_EQ(good.status, 0) << good.err;
}

// -R: a line for every page once its image is written, in page order; a
// page that lacks a glyph (told once a run, on the first such page), whose
// part has no part 0 or whose figure is not drawn is a page with a warning.
TEST_F(PageWindows, TellsEachPageWrittenAndWhetherItWarned) {
  testutil::StreamBuilder b(Head(300, 400));
  b.Window(100, 100, 0, 0, 100, 100).Character(50, 10, 0, 'A').EndPage();
  b.Window(100, 100, 0, 0, 100, 100).Character(50, 10, 0, 200).EndPage();  // cmr10 has no 200
  b.Character(200, 10, 0, 'B').EndPage();
  b.Window(100, 100, 0, 0, 100, 100).Character(50, 10, 0, 200).EndPage();
  b.Window(100, 100, 0, 0, 100, 100).Character(50, 10, 0, 'C', 1).EndPage();  // a part without its part 0
  b.Window(100, 100, 0, 0, 100, 100)
      .Figure(10, 10, 20, 20, pagestream::FigureKindCode::kPng, dir_.File("none.png"))
      .EndPage();  // a figure not drawn
  b.Window(100, 100, 0, 0, 100, 100).Character(50, 10, 0, 'A').EndPage();
  const std::string expected = "1 0\n2 1\n3 0\n4 1\n5 1\n6 1\n7 0\n";
  const std::string stream = dir_.File("pages.stream");
  testutil::WriteFile(stream, b.bytes());
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    // PNG files: each file is there, whole, when its line comes.
    const std::string prefix = dir_.File(std::string("r") + threads);
    const testutil::RunResult png = testutil::Run(
        {"/bin/sh", "-c",
         kPass2 + " -s -j " + threads + " -o '" + prefix + "' -R 3 '" + stream +
             "' 3>&1 >/dev/null | while read n warned; do [ -s '" + prefix +
             "'-$n.png ] || echo missing; echo $n $warned; done"},
        "", {"TEXFONTDESC=" + fontDesc_});
    EXPECT_EQ(png.out, expected);
    EXPECT_NE(png.err.find("there is no character 200"), std::string::npos) << png.err;
    // RLE images on standard output, the lines on another descriptor.
    const testutil::RunResult rle = testutil::Run(
        {"/bin/sh", "-c",
         kPass2 + " -s -j " + threads + " -R 4 '" + stream + "' 4>'" + prefix + ".lines' >'" + prefix + ".rle'"},
        "", {"TEXFONTDESC=" + fontDesc_});
    EXPECT_EQ(rle.status, 0) << rle.err;
    EXPECT_EQ(testutil::ReadFile(prefix + ".lines"), expected);
    EXPECT_EQ(FromRle(testutil::ReadFile(prefix + ".rle")).size(), 7u);
  }
}

// -R's descriptor is one open for writing, and not where the images go.
TEST_F(PageWindows, ReportDescriptorIsChecked) {
  testutil::StreamBuilder b(Head(300, 400));
  b.EndPage();
  const struct {
    std::vector<std::string> options;
    std::string message;  // empty: taken
  } kCases[] = {
      {{"-R", "x"}, "-R x: not a file descriptor number"},
      {{"-R", "-1"}, "-R -1: not a file descriptor number"},
      {{"-R", ""}, "-R : not a file descriptor number"},
      {{"-R", "0"}, "-R 0: standard input is no place to write"},
      {{"-R", "1"}, "-R 1: standard output carries the images"},
      {{"-R", "999"}, "-R 999: not a file descriptor open for writing"},
      {{"-o", dir_.File("d"), "-R", "1"}, ""},
      {{"-d", "-R", "1"}, ""},
      {{"-R", "2"}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const testutil::RunResult r = Run(c.options, b.bytes());
    EXPECT_EQ(r.status, c.message.empty() ? 0 : 1);
    if (c.message.empty())
      EXPECT_NE((r.out + r.err).find("1 0\n"), std::string::npos);
    else
      EXPECT_EQ(r.err, kPass2 + ": " + c.message + "\n");
  }
}

}  // namespace

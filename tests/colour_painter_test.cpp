// The colour painter's pixels: coverage against the grey reducer's values,
// which ink covers which where objects overlap, the page's own background,
// the transparent backgrounds and the gamma.
#include "pagerast2/colour_painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pagestream/format.h"

namespace {

using pass2::ColourCanvas;
using pass2::ColourChoice;
using pass2::ColourGeometry;
using pass2::InkChange;
using pass2::PageGlyph;
using pass2::PageTask;

// A page of 40 rows by 41 columns at 5 by 5 dots a pixel: 8 by 9 pixels
// (the last column blank), grey factor 10 as the grey reducer has it.
constexpr ColourGeometry kGeometry{40, 41, 5, 5, 8, 10, 9, 8};

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgba& p) {
  return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Builds a page's records the way the page reader leaves them: pairs in
// the words, glyphs beside, ink changes at the pair they start.
class Page {
 public:
  Page() { current_ = kGeometry.pageRows; }
  Page& Colour(uint32_t rgb) {
    task_.colours.any = true;
    task_.colours.table.push_back(rgb);
    return *this;
  }
  Page& Background(uint32_t rgb) {
    task_.colours.any = true;
    task_.colours.hasBackground = true;
    task_.colours.background = rgb;
    return *this;
  }
  Page& Ink(uint32_t colour, uint32_t layer) {
    task_.colours.any = true;
    task_.colours.inks.push_back(InkChange{Pairs(), colour, layer});
    return *this;
  }
  // A rule whose lowest row is `row` (rows from the top, 0 to 40).
  Page& Rule(int32_t row, int32_t column, int32_t height, int32_t width, int32_t shade = 0) {
    const int32_t advance = Advance(row);
    if (advance > 0) Add(pagestream::Escape, static_cast<uint32_t>(pagestream::AdvanceWord(advance)));
    Add(advance > 0 ? 0 : pagestream::Escape, pagestream::EncodeRule(column, height, width, shade));
    return *this;
  }
  // A glyph of `rows` rows of bits (8 columns each, the top row first),
  // its lowest row at `row`.
  Page& Glyph(int32_t row, int32_t column, const std::vector<uint8_t>& rows) {
    rasters_.push_back(rows);
    Add(static_cast<uint32_t>(pagestream::EncodeYx(Advance(row), column)),
        static_cast<uint32_t>(pagestream::EncodeCharacter(0, 65, 0)));
    task_.glyphs.push_back(PageGlyph{nullptr, static_cast<int32_t>(rows.size()), 8});
    return *this;
  }
  const PageTask& Task() {
    // the rasters stay where they are from here on
    size_t k = 0;
    for (PageGlyph& g : task_.glyphs) g.raster = rasters_[k++].data();
    if (!ended_) {
      Add(pagestream::Escape, static_cast<uint32_t>(pagestream::AdvanceWord(kGeometry.pageRows)));
      Add(pagestream::Escape, pagestream::EndOfPageWord);
      ended_ = true;
      task_.ended = true;
    }
    return task_;
  }

 private:
  uint32_t Pairs() const { return static_cast<uint32_t>(task_.words.size() / 2); }
  int32_t Advance(int32_t row) {
    const int32_t a = current_ - row;
    current_ = row;
    return a;
  }
  void Add(uint32_t a, uint32_t b) {
    task_.words.Reserve(2);
    task_.words.AddPair(a, b);
  }
  PageTask task_;
  std::vector<std::vector<uint8_t>> rasters_;
  int32_t current_;
  bool ended_ = false;
};

struct Painted {
  ColourCanvas canvas;
  Rgba At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * kGeometry.columns + static_cast<size_t>(x)) * 4;
    return {canvas.rgba[i], canvas.rgba[i + 1], canvas.rgba[i + 2], canvas.rgba[i + 3]};
  }
};

Painted Paint(Page& page, const ColourChoice& choice = {}) {
  Painted p;
  pass2::PaintColourPixels(page.Task(), choice, kGeometry, p.canvas);
  EXPECT_EQ(p.canvas.rgba.size(), size_t{kGeometry.columns} * kGeometry.rows * 4);
  return p;
}

// The image's bottom pixel row holds page rows 36 to 40; pixel column x
// dots 5x to 5x + 4.
constexpr int kBottom = 7;

// Black ink on white makes the grey reducer's values: 255 less ten for
// every inked dot of the pixel, whatever the dots' place in it.
TEST(ColourPainter, BlackOnWhiteIsTheGreyPage) {
  const struct {
    int32_t height, width;
    int dots;  // of the pixel at (0, bottom)
  } kCases[] = {{1, 1, 1}, {5, 5, 25}, {2, 3, 6}, {5, 2, 10}, {3, 9, 15}};
  for (const auto& c : kCases) {
    Page page;
    page.Rule(40, 0, c.height, c.width);
    const Painted p = Paint(page);
    const int grey = 255 - 10 * c.dots;
    EXPECT_EQ(p.At(0, kBottom), (Rgba{grey, grey, grey, 255})) << c.height << "x" << c.width;
    EXPECT_EQ(p.At(8, kBottom), (Rgba{255, 255, 255, 255})) << "the last column stays blank";
    EXPECT_EQ(p.At(0, 0), (Rgba{255, 255, 255, 255}));
  }
  // A glyph's bits count as a rule's dots: two rows of 0xF0 are 8 dots.
  Page glyph;
  glyph.Glyph(40, 0, {0xF0, 0xF0});
  EXPECT_EQ(Paint(glyph).At(0, kBottom), (Rgba{175, 175, 175, 255}));
}

// Where inks overlap, the higher layer covers the lower whatever the order
// of the records (they run by row, not in drawing order); a pixel part
// covered takes the mean of its dots' inks over the background.
TEST(ColourPainter, LaterLayersCoverEarlierOnes) {
  constexpr uint32_t kBlue = 0x0000FF, kWhite = 0xFFFFFF, kRed = 0xFF0000;
  const struct {
    const char* name;
    uint32_t box, text;  // colours
    uint32_t boxLayer, textLayer;
    bool textFirst;  // the text's records come first
    Rgba covered;    // pixel 0: box and text cover it whole
    Rgba part;       // pixel 1: the box whole, the text 15 dots of 25
    Rgba boxOnly;    // pixel 1 a row up: the box alone
  } kCases[] = {
      {"white text on a blue box", kBlue, kWhite, 1, 2, false, {255, 255, 255, 255}, {155, 155, 255, 255},
       {5, 5, 255, 255}},
      {"the same, text records first", kBlue, kWhite, 1, 2, true, {255, 255, 255, 255}, {155, 155, 255, 255},
       {5, 5, 255, 255}},
      {"a blue box drawn over white text", kBlue, kWhite, 2, 1, true, {5, 5, 255, 255}, {5, 5, 255, 255},
       {5, 5, 255, 255}},
      {"red text on a blue box", kBlue, kRed, 1, 2, false, {255, 5, 5, 255}, {155, 5, 105, 255}, {5, 5, 255, 255}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.Colour(c.box).Colour(c.text);
    // The box: page rows 31 to 40, columns 0 to 9 (pixels 0 and 1 of the
    // two bottom pixel rows). The text: rows 36 to 40, columns 0 to 7 (all
    // of pixel 0, three columns of pixel 1's five).
    const auto box = [&] { page.Ink(1, c.boxLayer).Rule(40, 0, 10, 10); };
    const auto text = [&] { page.Ink(2, c.textLayer).Glyph(40, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); };
    if (c.textFirst) {
      text();
      box();
    } else {
      box();
      text();
    }
    const Painted p = Paint(page);
    EXPECT_EQ(p.At(0, kBottom), c.covered);
    EXPECT_EQ(p.At(1, kBottom), c.part);
    EXPECT_EQ(p.At(1, kBottom - 1), c.boxOnly);
    EXPECT_EQ(p.At(2, kBottom), (Rgba{255, 255, 255, 255}));
  }
}

// The default ink is the run's -f colour; a page's own background wins
// over the run's, also over a transparent one.
TEST(ColourPainter, DefaultInkAndBackgrounds) {
  ColourChoice green;
  green.ink = 0x00FF00;
  green.background = 0x000000;
  Page plain;
  plain.Rule(40, 0, 5, 5);
  Painted p = Paint(plain, green);
  EXPECT_EQ(p.At(0, kBottom), (Rgba{0, 250, 0, 255}));
  EXPECT_EQ(p.At(3, 3), (Rgba{0, 0, 0, 255}));

  ColourChoice transparent;
  transparent.kind = ColourChoice::Background::kTransparentInk;
  Page own;
  own.Background(0xFFFFB2).Rule(40, 0, 5, 5);
  p = Paint(own, transparent);
  EXPECT_FALSE(p.canvas.keepAlpha);
  EXPECT_EQ(p.At(3, 3), (Rgba{255, 255, 178, 255}));
  EXPECT_EQ(p.At(0, kBottom), (Rgba{5, 5, 3, 255}));
}

// -b Transparent: every pixel the ink's colour, its coverage the alpha,
// and the file keeps alpha. -b transparent: on white, then white pixels
// fully transparent and every other one opaque.
TEST(ColourPainter, TransparentBackgrounds) {
  const struct {
    ColourChoice::Background kind;
    bool keepAlpha;
    Rgba blank, partial, whole, whiteInk;
  } kCases[] = {
      {ColourChoice::Background::kTransparentInk, true, {0, 0, 0, 0}, {255, 0, 0, 60}, {255, 0, 0, 250},
       {255, 255, 255, 250}},
      {ColourChoice::Background::kTransparentWhite, false, {255, 255, 255, 0}, {255, 195, 195, 255},
       {255, 5, 5, 255}, {255, 255, 255, 0}},
  };
  for (const auto& c : kCases) {
    ColourChoice choice;
    choice.kind = c.kind;
    Page page;
    page.Colour(0xFF0000).Colour(0xFFFFFF);
    page.Ink(1, 1).Rule(40, 0, 5, 5).Rule(40, 10, 2, 3).Ink(2, 2).Rule(35, 0, 5, 5);
    const Painted p = Paint(page, choice);
    EXPECT_EQ(p.canvas.keepAlpha, c.keepAlpha);
    EXPECT_EQ(p.At(5, 3), c.blank);
    EXPECT_EQ(p.At(2, kBottom), c.partial);
    EXPECT_EQ(p.At(0, kBottom), c.whole);
    EXPECT_EQ(p.At(0, kBottom - 1), c.whiteInk);
    if (c.kind == ColourChoice::Background::kTransparentWhite) {
      for (size_t i = 3; i < p.canvas.rgba.size(); i += 4)
        EXPECT_TRUE(p.canvas.rgba[i] == 0 || p.canvas.rgba[i] == 255) << "no half-transparent pixel";
    }
  }
}

// The gamma shapes the coverage as 1 - (1 - c)^g: 6 dots of 25 are 60/255.
TEST(ColourPainter, GammaShapesTheCoverage) {
  for (const double gamma : {1.0, 2.0, 0.5}) {
    ColourChoice choice;
    choice.gamma = gamma;
    Page page;
    page.Rule(40, 0, 2, 3);
    const double c = 1 - std::pow(1 - 60 / 255.0, gamma);
    const int grey = static_cast<int>(std::lround(255 - 255 * c));
    EXPECT_EQ(Paint(page, choice).At(0, kBottom), (Rgba{grey, grey, grey, 255})) << gamma;
  }
}

}  // namespace

namespace {

// Pages of one ink are counted from bits; pages of more from ranks. The
// same objects in one ink give the same pixels both ways: a page painted
// alone, and with a dot of a second colour far from the rest (which takes
// it the other way), agree on every other pixel, at several factors.
TEST(ColourPainter, OneInkAndManyInksAgree) {
  const std::vector<uint8_t> glyph = {0x81, 0x7E, 0x3C, 0xFF, 0x18, 0xA5, 0x5A, 0x01};
  const struct {
    int xFactor, yFactor;
  } kFactors[] = {{5, 5}, {1, 1}, {3, 7}, {8, 1}, {2, 4}};
  for (const auto& f : kFactors) {
    SCOPED_TRACE(std::to_string(f.xFactor) + "x" + std::to_string(f.yFactor));
    const int32_t pageRows = 60, pageColumns = 61;
    const int outputWidth = (pageColumns - 1) / f.xFactor;
    const ColourGeometry g{pageRows, pageColumns, f.xFactor, f.yFactor, outputWidth,
                           255 / (f.xFactor * f.yFactor), outputWidth + 1, (pageRows - 1) / f.yFactor + 1};
    const auto paint = [&](bool second) {
      PageTask task;
      std::vector<std::vector<uint8_t>> rasters;
      task.colours.any = true;
      task.colours.table = {0x3366CC, 0xFF0000};
      task.colours.inks.push_back(InkChange{0, 1, 1});
      int32_t row = pageRows;
      const auto add = [&](uint32_t a, uint32_t b) {
        task.words.Reserve(2);
        task.words.AddPair(a, b);
      };
      const auto rule = [&](int32_t bottom, int32_t column, int32_t height, int32_t width) {
        if (row > bottom) add(pagestream::Escape, static_cast<uint32_t>(pagestream::AdvanceWord(row - bottom)));
        add(row > bottom ? 0 : pagestream::Escape, pagestream::EncodeRule(column, height, width));
        row = bottom;
      };
      const auto character = [&](int32_t bottom, int32_t column) {
        add(static_cast<uint32_t>(pagestream::EncodeYx(row - bottom, column)),
            static_cast<uint32_t>(pagestream::EncodeCharacter(0, 65, 0)));
        task.glyphs.push_back(PageGlyph{glyph.data(), static_cast<int32_t>(glyph.size()), 8});
        row = bottom;
      };
      rule(58, 3, 10, 17);
      character(55, 11);
      character(50, 0);
      character(50, 7);
      rule(44, 20, 30, 2);
      character(30, 33);
      rule(30, 1, 1, 59);
      character(9, 50);
      if (second) {
        task.colours.inks.push_back(InkChange{static_cast<uint32_t>(task.words.size() / 2), 2, 2});
        rule(0, 0, 1, 1);
      }
      add(pagestream::Escape, static_cast<uint32_t>(pagestream::AdvanceWord(pageRows)));
      add(pagestream::Escape, pagestream::EndOfPageWord);
      task.ended = true;
      ColourCanvas canvas;
      pass2::PaintColourPixels(task, ColourChoice{}, g, canvas);
      return canvas.rgba;
    };
    const std::vector<uint8_t> one = paint(false), two = paint(true);
    ASSERT_EQ(one.size(), two.size());
    size_t differing = 0, inked = 0;
    for (size_t i = 0; i < one.size(); i += 4) {
      differing += one[i] != two[i] || one[i + 1] != two[i + 1] || one[i + 2] != two[i + 2];
      inked += one[i] != 255;
    }
    EXPECT_LE(differing, 1u) << "the second colour's own pixel alone";
    EXPECT_GT(inked, 20u);
  }
}

}  // namespace

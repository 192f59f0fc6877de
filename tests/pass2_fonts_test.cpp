// The second pass with real fonts: the font list, missing fonts and
// glyphs, characters painted dot for dot upright and turned, tall glyphs,
// and the debugging traces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvi/units.h"
#include "fonts/font_search.h"
#include "fonts/font.h"
#include "pagestream/format.h"
#include "support/build/stream_builder.h"
#include "support/rledecode.h"
#include "support/testutil.h"

namespace {

const std::string kProgram = PAGERAST2_BIN;
constexpr int32_t kTenPoint = 655360;
constexpr int32_t kPageRows = 3300;

std::string Err(const std::string& message) { return kProgram + ": " + message + "\n"; }

// A page stream head with the given fonts (name, scaled size, design
// size), ready for the records of its pages.
testutil::StreamBuilder Stream(const std::vector<testutil::StreamFont>& fonts, bool landscape = false) {
  testutil::StreamHead head{.landscape = landscape, .pageRows = kPageRows};
  for (testutil::StreamFont f : fonts) {
    f.checksum = 0x12345678u;
    head.fonts.push_back(f);
  }
  return testutil::StreamBuilder(head);
}

class Pass2Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string config = testutil::FixtureFontDesc();
    config += std::string("font pk * 0 ") + FIXTURE_DIR + "/pk-big/%f.%dpk\n";
    configPath_ = dir_.File("fontdesc");
    testutil::WriteFile(configPath_, config);
  }

  testutil::RunResult Run(const std::string& stream, std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), options.begin(), options.end());
    return testutil::Run(argv, stream, {"TEXFONTDESC=" + configPath_});
  }

  rledecode::Image RenderOne(const std::string& stream, std::vector<std::string> options) {
    options.insert(options.begin(), "-s");
    auto r = Run(stream, options);
    EXPECT_EQ(r.status, 0) << r.err;
    auto d = rledecode::DecodeAll(r.out);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.images.size(), 1u);
    return d.images.empty() ? rledecode::Image{} : d.images[0];
  }

  // The glyph as this library loads it, for comparing dots.
  Glyph* LoadReference(const char* name, int32_t scaled, int code, int rotation) {
    ResetFontConfig();
    ConversionSetup(&TheConversion, 300, 1000, 25400000, 473628672, 1000);
    FontConfigInit(configPath_.c_str());
    const char* path = nullptr;
    font_ = FindRasterFont(name, scaled, kTenPoint, "RLE", &path);
    if (font_ == nullptr) return nullptr;
    Glyph* g = LoadGlyph(font_, code);
    GetRaster(g, font_, rotation);
    return g;
  }

  void TearDown() override {
    if (font_ != nullptr) FreeFont(font_);
    ResetFontConfig();
  }

  Font* font_ = nullptr;

  testutil::TempDir dir_;
  std::string configPath_;
};

bool Dot(const Glyph* g, int row, int column) {
  int rowBytes = (g->width + 7) / 8;
  return (g->raster[row * rowBytes + column / 8] >> (7 - column % 8)) & 1;
}

// At one dot per pixel, page row r is image row kPageRows - r.
void ExpectGlyphAt(const rledecode::Image& img, const Glyph* g, int keyRow, int column) {
  long inked = 0;
  for (int y = 0; y < img.ylen; ++y)
    for (int x = 0; x < img.xlen; ++x)
      if (img.Grey(x, y) != 0) ++inked;
  long dots = 0;
  for (int i = 0; i < g->height; ++i)
    for (int j = 0; j < g->width; ++j) {
      bool want = Dot(g, i, j);
      dots += want;
      int y = kPageRows - (keyRow - (g->height - 1 - i));
      ASSERT_EQ(img.Grey(column + j, y) != 0, want) << "raster row " << i << " column " << j;
      if (want) {
        EXPECT_EQ(img.Grey(column + j, y), 255);
      }
    }
  EXPECT_EQ(inked, dots);
}

TEST_F(Pass2Fonts, ListsTheFontFilesAndTheirDebugLines) {
  auto stream = Stream({{"cmr10"}, {"cmbx10", 786432, kTenPoint}}).EndPage().bytes();
  auto r = Run(stream);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "[fonts:\n cmr10.300pk\n cmbx10.360pk\n]\n.\n");
  r = Run(stream, {"-D"});
  std::string pk = std::string(FIXTURE_DIR) + "/pk/";
  EXPECT_EQ(r.err, "[fonts:\n[cmr10 -> " + pk + "cmr10.300pk]\n cmr10.300pk\n[cmbx10 scaled 1200 -> " + pk +
                       "cmbx10.360pk]\n cmbx10.360pk\n]\n.\n");
}

TEST_F(Pass2Fonts, MissingFontEndsTheRunNamingTheFileWanted) {
  auto r = Run(Stream({{"cmr10"}, {"nosuch10"}}).EndPage().bytes(), {"-s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Err("no font for nosuch10: No such file or directory") +
                       Err("(wanted, e.g., \"" + std::string(FIXTURE_DIR) + "/pk/nosuch10.300pk\")"));
}

TEST_F(Pass2Fonts, MoreFontRecordsThanTheStreamHoldsAreRefused) {
  std::vector<testutil::StreamFont> fonts(pagestream::MaxFonts + 1, testutil::StreamFont{"cmr10"});
  auto r = Run(Stream(fonts).EndPage().bytes(), {"-s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Err("bad page stream: more font records than fonts allowed (1025)"));
}

// Fonts numbered past what seven bits hold, and past a hundred: 300 copies
// of one font, their characters at the places a one-font stream puts the
// same characters, paint the same image.
TEST_F(Pass2Fonts, FontsPastAHundredAndTwentySevenPaintTheirCharacters) {
  std::vector<testutil::StreamFont> many(300, testutil::StreamFont{"cmr10"});
  const struct {
    int32_t row, column, font, code;
  } chars[] = {{3000, 100, 299, 'g'}, {2500, 413, 128, 'A'}, {2500, 900, 127, 'W'}, {1000, 2000, 200, 'x'},
               {1000, 2100, 0, 'y'}, {400, 2400, 255, 'q'}};
  auto manyStream = Stream(many);
  auto oneStream = Stream({{"cmr10"}});
  for (const auto& c : chars) {
    manyStream.Character(c.row, c.column, c.font, c.code);
    oneStream.Character(c.row, c.column, 0, c.code);
  }
  const auto manyImage = RenderOne(manyStream.EndPage().bytes(), {"-x", "1", "-y", "1"});
  const auto oneImage = RenderOne(oneStream.EndPage().bytes(), {"-x", "1", "-y", "1"});
  ASSERT_EQ(manyImage.xlen, oneImage.xlen);
  ASSERT_EQ(manyImage.ylen, oneImage.ylen);
  EXPECT_EQ(manyImage.grey, oneImage.grey);
  // Every character painted: each one's columns hold ink.
  for (const auto& c : chars) {
    bool inked = false;
    for (int y = 0; y < manyImage.ylen && !inked; ++y)
      for (int x = c.column; x < c.column + 5 && !inked; ++x) inked = manyImage.Grey(x, y) != 0;
    EXPECT_TRUE(inked) << "font " << c.font << " at column " << c.column;
  }
}

TEST_F(Pass2Fonts, CharacterIsPaintedDotForDot) {
  Glyph* g = LoadReference("cmr10", kTenPoint, 'g', 0);
  ASSERT_NE(g, nullptr);
  // Key row 1000, column 413 (not a multiple of 8, so bytes are shifted).
  auto img = RenderOne(Stream({{"cmr10"}}).CharacterRecord(kPageRows - 1000, 413, 0, 'g').EndPage().bytes(),
                       {"-x", "1", "-y", "1"});
  ExpectGlyphAt(img, g, 1000, 413);
}

TEST_F(Pass2Fonts, LandscapeCharacterIsTurnedAQuarterClockwise) {
  Glyph* g = LoadReference("cmr10", kTenPoint, 'R', 3);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->rotation, 3);
  auto img = RenderOne(Stream({{"cmr10"}}, true).CharacterRecord(kPageRows - 2000, 1234, 0, 'R').EndPage().bytes(),
                       {"-x", "1", "-y", "1"});
  // Landscape images end after the last painted row, so compare the glyph
  // only where the image reaches.
  ASSERT_GT(img.ylen, kPageRows - 2000 + g->height - 1);
  ExpectGlyphAt(img, g, 2000, 1234);
}

TEST_F(Pass2Fonts, GlyphTallerThanTheBandIsPaintedWhole) {
  // cmex10 at six times its size: code '040 is about 747 rows high.
  Glyph* g = LoadReference("cmex10", 6 * kTenPoint, 040, 0);
  ASSERT_NE(g, nullptr);
  ASSERT_GT(g->height, 600);
  auto stream = Stream({{"cmex10", 6 * kTenPoint, kTenPoint}})
                    .CharacterRecord(kPageRows - 2900, 300, 0, 040)
                    .CharacterRecord(0, 1000, 0, 040)
                    .CharacterRecord(1500, 300, 0, 040)
                    .EndPage()
                    .bytes();
  auto img = RenderOne(stream, {"-x", "1", "-y", "1"});
  long dots = 0;
  for (int i = 0; i < g->height; ++i)
    for (int j = 0; j < g->width; ++j) dots += Dot(g, i, j);
  long inked = 0;
  for (int y = 0; y < img.ylen; ++y)
    for (int x = 0; x < img.xlen; ++x) inked += img.Grey(x, y) != 0;
  EXPECT_EQ(inked, 3 * dots);
  // The lowest copy's bottom row sits on page row 2900.
  for (int j = 0; j < g->width; ++j)
    EXPECT_EQ(img.Grey(300 + j, kPageRows - 2900) != 0, Dot(g, g->height - 1, j)) << j;
}

TEST_F(Pass2Fonts, PartsAndMissingGlyphsAreSkippedWithAWarning) {
  std::string pkbig = std::string(FIXTURE_DIR) + "/pk-big/pkbig.300pk";
  auto stream = Stream({{"cmr10"}, {"pkbig"}})
                    .CharacterRecord(100, 300, 0, 'A', 1)
                    .CharacterRecord(0, 400, 1, 100)
                    .CharacterRecord(0, 500, 1, 100)
                    .CharacterRecord(0, 600, 0, 'A')
                    .EndPage()
                    .bytes();
  auto r = Run(stream, {"-s"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, Err("part code not implemented; skipping char 65 in " + std::string(FIXTURE_DIR) +
                       "/pk/cmr10.300pk") +
                       Err("there is no character 100 in " + pkbig + "!"));
  auto d = rledecode::DecodeAll(r.out);
  ASSERT_TRUE(d.ok) << d.error;
  long inked = 0;
  const auto& img = d.images.at(0);
  for (int y = 0; y < img.ylen; ++y)
    for (int x = 0; x < img.xlen; ++x) inked += img.Grey(x, y) != 0;
  EXPECT_GT(inked, 0);  // the last 'A' is painted
}

// The other parts of a glyph cut into parts come before its part 0, each
// GlyphPartRows rows (times its number) below it; part 0 paints the glyph
// whole, so they are skipped silently. A part with no part 0 of the same
// character at its place on the page is warned about.
TEST_F(Pass2Fonts, PartsOfAGlyphDrawnWholeAreSkippedSilently) {
  const std::string warning =
      Err("part code not implemented; skipping char 65 in " + std::string(FIXTURE_DIR) + "/pk/cmr10.300pk");
  using Builder = testutil::StreamBuilder;
  struct Case {
    const char* name;
    void (*records)(Builder& s);
    std::string err;
  } const cases[] = {
      {"part 0 follows", [](Builder& s) { s.CharacterRecord(100, 300, 0, 'A', 1).CharacterRecord(599, 300, 0, 'A'); },
       ""},
      {"parts 2 and 1, then part 0",
       [](Builder& s) {
         s.CharacterRecord(100, 300, 0, 'A', 2).CharacterRecord(599, 300, 0, 'A', 1).CharacterRecord(599, 300, 0, 'A');
       },
       ""},
      {"part 0 after an advance and a rule",
       [](Builder& s) {
         s.CharacterRecord(100, 300, 0, 'A', 1).AdvanceRecord(500).RuleRecord(10, 3, 3);
         s.CharacterRecord(99, 300, 0, 'A');
       },
       ""},
      {"part 0 one row too low",
       [](Builder& s) { s.CharacterRecord(100, 300, 0, 'A', 1).CharacterRecord(598, 300, 0, 'A'); }, warning},
      {"part 0 in another column",
       [](Builder& s) { s.CharacterRecord(100, 300, 0, 'A', 1).CharacterRecord(599, 301, 0, 'A'); }, warning},
      {"part 0 of another character",
       [](Builder& s) { s.CharacterRecord(100, 300, 0, 'A', 1).CharacterRecord(599, 300, 0, 'B'); }, warning},
      {"part 0 on the next page",
       [](Builder& s) { s.CharacterRecord(100, 300, 0, 'A', 1).EndPage().CharacterRecord(699, 300, 0, 'A'); },
       warning},
      {"two parts, one of them alone",
       [](Builder& s) {
         s.CharacterRecord(100, 300, 0, 'A', 1).CharacterRecord(0, 900, 0, 'A', 1).CharacterRecord(599, 300, 0, 'A');
       },
       warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder s = Stream({{"cmr10"}});
    c.records(s);
    auto r = Run(s.EndPage().bytes(), {"-s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
  }
}

// A real glyph taller than the band (a delimiter at 1800 dpi, in parts):
// drawn whole, without a word.
TEST_F(Pass2Fonts, ATallGlyphIsDrawnWithoutAWarning) {
  auto one = testutil::Run({PAGERAST1_BIN, "-s", testutil::Fixture("dvi/tall.dvi")}, "", {"TEXFONTDESC=" + configPath_});
  ASSERT_EQ(one.status, 0) << one.err;
  bool parts = false;
  for (const testutil::StreamRecord& r : testutil::ReadStream(one.out).records)
    parts = parts || (r.kind == testutil::StreamRecord::Character && r.character.part != 0);
  EXPECT_TRUE(parts);
  auto r = Run(one.out, {"-s"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// Codes 128 to 255 carry their eighth bit next to the part number: an
// eight-bit code is painted, its other parts are skipped under the code's
// own number, and a code beyond a seven-bit font's range is missing once.
TEST_F(Pass2Fonts, EightBitCodesArePaintedAndTheirPartsKeepTheirCode) {
  Glyph* g = LoadReference("ecrm1000", kTenPoint, 0xE9, 0);
  ASSERT_NE(g, nullptr);
  ASSERT_GT(g->height, 0);
  const std::string pk = std::string(FIXTURE_DIR) + "/pk/";
  auto stream = Stream({{"ecrm1000"}, {"cmr10"}})
                    .CharacterRecord(kPageRows - 1500, 777, 0, 0xC9, 2)
                    .CharacterRecord(0, 300, 1, 200)
                    .CharacterRecord(0, 400, 1, 200)
                    .CharacterRecord(500, 901, 0, 0xE9)
                    .EndPage()
                    .bytes();
  auto r = Run(stream, {"-s", "-x", "1", "-y", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, Err("part code not implemented; skipping char 201 in " + pk + "ecrm1000.300pk") +
                       Err("there is no character 200 in " + pk + "cmr10.300pk!"));
  auto d = rledecode::DecodeAll(r.out);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.images.size(), 1u);
  ExpectGlyphAt(d.images[0], g, 1000, 901);
}

// Lighter shades are ordered halftones: a rule of each shade holds the
// shade's share of dots, 8 x 8 tile by tile, and a shaded glyph is its own
// dots where the same shade's rule has dots, so rules and characters of a
// colour line up.
TEST_F(Pass2Fonts, LighterShadesArePaintedAsHalftones) {
  auto stream = Stream({{"cmr10"}});
  stream.AdvanceRecord(kPageRows - 1000);
  for (int shade = 1; shade <= pagestream::MaxShade; ++shade)
    stream.Word(pagestream::Escape).Word(pagestream::EncodeRule(8 + 256 * (shade - 1), 248, 248, shade));
  auto img = RenderOne(stream.EndPage().bytes(), {"-x", "1", "-y", "1"});
  for (int shade = 1; shade <= pagestream::MaxShade; ++shade) {
    long dots = 0;
    for (int y = kPageRows - 1000; y < kPageRows - 1000 + 248; ++y)
      for (int x = 8 + 256 * (shade - 1); x < 8 + 256 * (shade - 1) + 248; ++x) dots += img.Grey(x, y) != 0;
    // The shade's share of each tile's 64 dots, rounded: 55, 46, 37, 27, 18, 9.
    const long share = (64L * (7 - shade) + 3) / 7;
    EXPECT_EQ(dots, 31L * 31 * share) << "shade " << shade;
  }

  Glyph* g = LoadReference("cmr10", kTenPoint, 'g', 0);
  ASSERT_NE(g, nullptr);
  const int shade = 3;
  auto glyph = RenderOne(Stream({{"cmr10"}})
                             .Word(static_cast<uint32_t>(pagestream::EncodeYx(kPageRows - 1000, 413)))
                             .Word(static_cast<uint32_t>(pagestream::EncodeCharacter(0, 'g', 0, shade)))
                             .EndPage()
                             .bytes(),
                         {"-x", "1", "-y", "1"});
  auto pattern = RenderOne(Stream({{"cmr10"}})
                               .AdvanceRecord(kPageRows - 1000)
                               .Word(pagestream::Escape)
                               .Word(pagestream::EncodeRule(400, 248, 248, shade))
                               .EndPage()
                               .bytes(),
                           {"-x", "1", "-y", "1"});
  long inked = 0, dots = 0;
  for (int i = 0; i < g->height; ++i)
    for (int j = 0; j < g->width; ++j) {
      const int y = kPageRows - (1000 - (g->height - 1 - i)), x = 413 + j;
      const bool want = Dot(g, i, j) && pattern.Grey(x, y) != 0;
      ASSERT_EQ(glyph.Grey(x, y) != 0, want) << "raster row " << i << " column " << j;
      inked += want;
      dots += Dot(g, i, j);
    }
  EXPECT_GT(inked, 0);
  EXPECT_LT(inked, dots);
}

TEST_F(Pass2Fonts, DebugTracesFollowTheRecords) {
  auto stream = Stream({}).AdvanceRecord(300).RuleRecord(10, 2, 3).EndPage().bytes();
  auto r = Run(stream, {"-s", "-DD"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Rule: Row: 300, Col:10, height:2, width:3\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("End of Page\n"), std::string::npos);
  EXPECT_NE(r.err.find("Writebuf( 0, 0, 2997, 0 )\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("yx:"), std::string::npos);
  r = Run(stream, {"-s", "-DDD"});
  EXPECT_NE(r.err.find("yx:ffffffff, fcp:fffffed4\nyx:ffffffff, fcp:a0203\n"), std::string::npos) << r.err;
  // The pair that meets the end of the stream is traced too.
  EXPECT_NE(r.err.find("yx:0, fcp:0\n"), std::string::npos);
}

}  // namespace

// Font and glyph records and the lazily filled glyph cache.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/report.h"
#include "fonts/font.h"
#include "fonts/font_search.h"
#include "support/testutil.h"

namespace {

// A driver that records its calls: getgly gives every even code a 2 x 3
// glyph (width 0.5 design sizes) and leaves odd codes absent; code 12 has
// zero height.
struct Calls {
  std::vector<std::pair<int, int>> getgly, rasterise;
  int freed = 0;
  // Returned after the glyphs have been filled in, so a test can make the load fail with any
  // non-zero value.
  int getglyResult = 0;
  int rasteriseResult = 0;
};
// Global because the driver functions receive only a font and a range; the fixture clears it
// before each test.
Calls calls;

int fake_getgly(Font* font, int lo, int hi) {
  calls.getgly.emplace_back(lo, hi);
  for (int c = lo; c < hi; ++c) {
    // The slot must already hold a record: LoadGlyph puts one there for each code of the group
    // before it calls the driver.
    Glyph* g = GlyphSlot(font, c);
    if (c % 2 != 0) continue;
    g->flags |= GLYPH_VALID;
    g->height = c == 12 ? 0 : 2;
    g->width = 3;
    // Half of 1 << 20, which stands for one design size, so at ten points the width becomes 5 <<
    // 16.
    g->tfmWidth = 1 << 19;
  }
  return calls.getglyResult;
}

int fake_rasterise(Font* font, int lo, int hi) {
  calls.rasterise.emplace_back(lo, hi);
  // A failure leaves the glyphs without rasters, as the check comes before the loop.
  if (calls.rasteriseResult != 0) return calls.rasteriseResult;
  for (int c = lo; c < hi; ++c) {
    Glyph* g = GlyphSlot(font, c);
    if (!(g->flags & GLYPH_VALID) || g->height == 0 || g->width == 0) continue;
    // Three pixels fit in one byte, so each row takes one byte and the whole raster as many bytes
    // as the glyph is high.
    g->raster = static_cast<uint8_t*>(calloc(static_cast<size_t>(g->height), 1));
    g->raster[0] = 0x80;  // top-left pixel
    g->rotation = 0;
  }
  return 0;
}

void fake_free(Font* font) {
  ++calls.freed;
  font->details = nullptr;
}

// The fonts here are built with NewFont directly and never opened through a search, so two of the
// entries can stay null.
const FontOps FakeOps = {"fake", FontFallback::kNone, 1.0, nullptr, nullptr,
                         fake_getgly, fake_rasterise, fake_free};

// Builds a font for the codes lo to end - 1 with every slot still empty. Passing 0 for flags gives
// one that may not be asked for rasters.
Font* MakeFont(int lo, int end, int flags = FONT_RASTERS) {
  Font* font = NewFont(&FakeOps, "/fonts/fake.300pk", "fake", 10 << 16, 10 << 16, flags);
  EXPECT_EQ(SetGlyphRange(font, lo, end), 0);
  return font;
}

class FontCache : public testing::Test {
 protected:
  void SetUp() override {
    calls = Calls{};
    ProgramName = "prog";
  }
};

// Lists the codes whose slots are filled; GlyphSlot only looks and loads nothing, so the check
// does not disturb the cache.
std::vector<int> LoadedCodes(Font* font) {
  std::vector<int> codes;
  for (int c = font->minCode; c < font->endCode; ++c)
    if (GlyphSlot(font, c) != nullptr) codes.push_back(c);
  return codes;
}

// A group starts at a multiple of four and is then cut to the font's range. In a font of codes 6
// to 9, code 7 belongs to 4 to 7 and loads {6, 8}, while code 9 belongs to 8 to 11 and loads {8,
// 10}.
TEST_F(FontCache, LoadsGroupsOfFourCutToTheRange) {
  struct Case {
    int lo, end, code;
    std::pair<int, int> group;
    std::vector<int> loaded;
  } cases[] = {
      {0, 128, 5, {4, 8}, {4, 5, 6, 7}},
      {0, 128, 0, {0, 4}, {0, 1, 2, 3}},
      {0, 128, 127, {124, 128}, {124, 125, 126, 127}},
      {6, 10, 7, {6, 8}, {6, 7}},
      {6, 10, 9, {8, 10}, {8, 9}},
      {6, 7, 6, {6, 7}, {6}},
  };
  for (const auto& c : cases) {
    calls = Calls{};
    Font* font = MakeFont(c.lo, c.end);
    Glyph* g = LoadGlyph(font, c.code);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->code, c.code);
    EXPECT_EQ(g, GlyphSlot(font, c.code));
    EXPECT_EQ(calls.getgly, (std::vector<std::pair<int, int>>{c.group})) << c.code;
    EXPECT_EQ(LoadedCodes(font), c.loaded) << c.code;
    for (int code : c.loaded) EXPECT_EQ(GlyphSlot(font, code)->code, code);
    FreeFont(font);
  }
}

TEST_F(FontCache, LoadGlyphScalesWidthsAndKeepsAbsentGlyphs) {
  Font* font = MakeFont(0, 16);
  Glyph* present = LoadGlyph(font, 8);
  // Loading code 8 filled 8 to 11, so the odd code 9 has a record too. It lacks GLYPH_VALID, which
  // marks it as absent rather than not yet loaded.
  Glyph* absent = GlyphSlot(font, 9);
  EXPECT_TRUE(present->flags & GLYPH_VALID);
  EXPECT_EQ(present->dviWidth, 5 << 16);  // half of 10 points
  EXPECT_FALSE(absent->flags & GLYPH_VALID);
  EXPECT_EQ(absent->dviWidth, 0);
  // Loading an empty slot of another group asks only for that group.
  LoadGlyph(font, 13);
  EXPECT_EQ(calls.getgly, (std::vector<std::pair<int, int>>{{8, 12}, {12, 16}}));
  FreeFont(font);
}

TEST_F(FontCache, EmptyRangeHasNoTable) {
  Font* font = NewFont(&FakeOps, "/fonts/fake.300pk", "fake", 10 << 16, 10 << 16, 0);
  EXPECT_EQ(SetGlyphRange(font, 10, 10), 0);
  EXPECT_EQ(font->glyphs, nullptr);
  // An end below the start is stored as given and counts as empty, so loops from minCode to
  // endCode do not run.
  EXPECT_EQ(SetGlyphRange(font, 10, 3), 0);
  EXPECT_EQ(font->glyphs, nullptr);
  EXPECT_EQ(font->minCode, 10);
  EXPECT_EQ(font->endCode, 3);
  DiscardFont(font);
}

TEST_F(FontCache, NewGlyphIsCleanEvenFromAReusedRecord) {
  Font font{};
  Glyph* g = NewGlyph(40);
  // Dirties the record so that anything NewGlyph fails to clear shows up in the checks on the
  // second record.
  g->flags = GLYPH_VALID;
  g->height = g->width = g->yOrigin = g->xOrigin = 9;
  g->tfmWidth = g->dviWidth = g->pixelWidth = 9;
  g->rotation = 2;
  g->driverData = 99;
  g->raster = static_cast<uint8_t*>(malloc(4));
  FreeGlyph(&font, g);
  // Reading the record after its release works because the pool keeps the memory for the next
  // NewGlyph.
  EXPECT_EQ(g->raster, nullptr);

  Glyph* again = NewGlyph(41);
  EXPECT_EQ(again, g);  // the pool hands back the record just released
  EXPECT_EQ(again->code, 41);
  EXPECT_EQ(again->flags, 0);
  EXPECT_EQ(again->rotation, 0);
  EXPECT_EQ(again->raster, nullptr);
  EXPECT_EQ(again->height, 0);
  EXPECT_EQ(again->width, 0);
  EXPECT_EQ(again->yOrigin, 0);
  EXPECT_EQ(again->xOrigin, 0);
  EXPECT_EQ(again->tfmWidth, 0);
  EXPECT_EQ(again->dviWidth, 0);
  EXPECT_EQ(again->pixelWidth, 0);
  // The escapements start with a marker of their own, not with zero, so a glyph without one
  // differs from a glyph that moves by nothing.
  EXPECT_EQ(again->dx, GLYPH_NO_ESCAPEMENT);
  EXPECT_EQ(again->dy, GLYPH_NO_ESCAPEMENT);
  EXPECT_EQ(again->driverData, 0u);
  FreeGlyph(&font, again);
}

TEST_F(FontCache, PoolGivesDistinctRecordsAcrossBlocks) {
  Font font{};
  std::vector<Glyph*> glyphs;
  std::set<Glyph*> distinct;
  for (int i = 0; i < 300; ++i) {
    glyphs.push_back(NewGlyph(i));
    distinct.insert(glyphs.back());
  }
  EXPECT_EQ(distinct.size(), 300u);
  // The codes are read back only after all 300 records exist, so a record overlapping another
  // would show a wrong code.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(glyphs[i]->code, i);
  for (Glyph* g : glyphs) FreeGlyph(&font, g);
}

TEST_F(FontCache, FreeGlyphEmptiesItsSlotAndFreeFontCallsTheDriver) {
  Font* font = MakeFont(0, 8);
  LoadGlyph(font, 2);
  // Rasterises the whole group 0 to 3; the checks below then show that releasing glyph 1 leaves
  // its neighbour's raster alone.
  GetRaster(GlyphSlot(font, 2), font, 0);
  FreeGlyph(font, GlyphSlot(font, 1));
  EXPECT_EQ(GlyphSlot(font, 1), nullptr);
  EXPECT_NE(GlyphSlot(font, 2)->raster, nullptr);
  // Drops the pixels but keeps the record in its slot, unlike FreeGlyph.
  FreeRaster(GlyphSlot(font, 2));
  EXPECT_EQ(GlyphSlot(font, 2)->raster, nullptr);
  FreeFont(font);
  EXPECT_EQ(calls.freed, 1);
}

TEST_F(FontCache, GetRasterRasterisesOnceAndTurnsOnlyWhenAsked) {
  Font* font = MakeFont(0, 16);
  Glyph* g = LoadGlyph(font, 6);

  uint8_t* upright = GetRaster(g, font, 0);
  ASSERT_NE(upright, nullptr);
  EXPECT_EQ(calls.rasterise, (std::vector<std::pair<int, int>>{{4, 8}}));
  EXPECT_EQ(GlyphSlot(font, 4)->raster != nullptr, true);  // the whole group
  EXPECT_EQ(GetRaster(g, font, 0), upright);
  EXPECT_EQ(calls.rasterise.size(), 1u);

  // A fresh glyph asked for rotation 3: rasterised upright, then turned.
  Glyph* other = LoadGlyph(font, 10);
  uint8_t* turned = GetRaster(other, font, 3);
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(calls.rasterise.back(), (std::pair<int, int>{8, 12}));
  EXPECT_EQ(other->rotation, 3);
  // The glyph was 2 high and 3 wide; a quarter turn swaps the two.
  EXPECT_EQ(other->height, 3);
  EXPECT_EQ(other->width, 2);
  // With the leftmost pixel in the top bit and a width of 2, the right pixel of the first row is
  // 0x40.
  EXPECT_EQ(turned[0], 0x40);  // the old top-left pixel is now top-right
  size_t before = calls.rasterise.size();
  // Asking for the rotation it already has neither calls the driver nor turns it again, or the
  // height would be back at 2.
  EXPECT_EQ(GetRaster(other, font, 3), turned);
  EXPECT_EQ(calls.rasterise.size(), before);
  EXPECT_EQ(other->height, 3);
  FreeFont(font);
}

TEST_F(FontCache, GetRasterOfAnEmptyGlyphAsksNothing) {
  Font* font = MakeFont(0, 16);
  // Code 12 is valid but has zero height, so there is nothing to draw and null is a regular
  // answer, not a failure.
  Glyph* flat = LoadGlyph(font, 12);
  ASSERT_TRUE(flat->flags & GLYPH_VALID);
  EXPECT_EQ(GetRaster(flat, font, 0), nullptr);
  EXPECT_EQ(GetRaster(flat, font, 3), nullptr);
  EXPECT_TRUE(calls.rasterise.empty());
  FreeFont(font);
}

TEST_F(FontCache, DriverFailuresAreFatal) {
  Font* font = MakeFont(0, 16);
  // The forced failure is set in the child process only, so the parent's LoadGlyph below still
  // succeeds. errno is set last because the message prints its text.
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        calls.getglyResult = 1;
        errno = ENOMEM;
        LoadGlyph(font, 0);
      },
      testing::ExitedWithCode(1),
      testutil::Exactly("prog: cannot load the glyphs of fake (/fonts/fake.300pk): " +
                        std::string(strerror(ENOMEM)) + "\n"));

  Glyph* g = LoadGlyph(font, 0);
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        calls.rasteriseResult = -1;
        GetRaster(g, font, 0);
      },
      testing::ExitedWithCode(1), testutil::Exactly("prog: rasterise fails (out of memory?)\n"));

  // Made without FONT_RASTERS: asking it for a raster is a mistake of the caller, so the program
  // aborts instead of exiting with status 1.
  Font* metricsOnly = MakeFont(0, 16, 0);
  Glyph* m = LoadGlyph(metricsOnly, 0);
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        GetRaster(m, metricsOnly, 0);
      },
      testing::KilledBySignal(SIGABRT),
      testutil::Exactly("prog: panic: GetRaster(/fonts/fake.300pk)\n"));
  FreeFont(font);
  FreeFont(metricsOnly);
}

TEST_F(FontCache, FontDisplayName) {
  // Magnification 1000 is left out and any other value is printed, negative ones included. The
  // name of 600 characters has to come through uncut.
  struct Case {
    std::string name;
    int magnification;
    std::string expected;
  } cases[] = {
      {"cmr10", 1000, "cmr10"},
      {"cmr10", 2000, "cmr10 scaled 2000"},
      {"cmr10", 999, "cmr10 scaled 999"},
      {"cmr10", -5, "cmr10 scaled -5"},
      {"", 1200, " scaled 1200"},
      {std::string(600, 'x'), 1095, std::string(600, 'x') + " scaled 1095"},
      {"cmbx12", INT32_MIN, "cmbx12 scaled -2147483648"},
  };
  for (const auto& c : cases) {
    Font* font = NewFont(nullptr, "/fonts/x", c.name.c_str(), 10 << 16, 10 << 16, 0);
    font->magnification = c.magnification;
    EXPECT_EQ(FontDisplayName(font), c.expected);
    // This font has null for its driver, so it goes through DiscardFont and not FreeFont, which
    // calls the driver's free function.
    DiscardFont(font);
  }
}

TEST(ByteUtilities, ZeroAndCopyHandleOverlapAndEmptyCounts) {
  char area[] = "abcdefgh";
  ZeroBytes(area + 2, 3);
  // The length is given because the text holds null characters, which would otherwise end the
  // string early.
  EXPECT_EQ(std::string(area, 8), std::string("ab\0\0\0fgh", 8));
  ZeroBytes(area, 0);
  ZeroBytes(area, -4);
  EXPECT_EQ(area[0], 'a');

  char up[] = "abcdefgh";
  // The source comes first and the target second. Copying forward byte by byte would overwrite
  // "cde" before reading it; the right result is "ababcdeh".
  CopyBytes(up, up + 2, 5);  // destination above the source
  EXPECT_STREQ(up, "ababcdeh");
  char down[] = "abcdefgh";
  CopyBytes(down + 2, down, 5);  // destination below the source
  EXPECT_STREQ(down, "cdefgfgh");
  // A negative count copies nothing, just as ZeroBytes does nothing with one.
  CopyBytes(down, down + 1, -1);
  EXPECT_STREQ(down, "cdefgfgh");
}

}  // namespace

// The metric-only font types: box, blank, tfm and invis.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvi/units.h"
#include "base/report.h"
#include "fonts/font.h"
#include "fonts/font_search.h"
#include "support/testutil.h"
#include "support/build/tfm_builder.h"
#include "drivers/registry.h"

namespace {

using testutil::BuildTfm;
using testutil::CharInfo;
using testutil::TfmLayout;

// With one dot per point and a scaled size of 2^20 DVI units, a fix_word
// of n * 2^16 is exactly n dots.
constexpr int32_t kScaled = 1 << 20;
constexpr int32_t Dots(int n) { return n * 65536; }

class TfmDrivers : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = TheConversion;
    TheConversion.pixelsPerUnit = 1.0 / 65536;
    ProgramName = "prog";
  }
  void TearDown() override {
    for (Font* f : fonts_) FreeFont(f);
    TheConversion = saved_;
  }

  // Opens TFM bytes under the given type, as the font search would.
  Font* Open(const FontOps& ops, const std::string& bytes, int* result = nullptr) {
    std::string path = dir_.File(std::string("f").append(std::to_string(serial_++)).append(".tfm"));
    testutil::WriteFile(path, bytes);
    Font* font = NewFont(&ops, path.c_str(), "test", kScaled, kScaled, FONT_RASTERS);
    // The driver must set these; they start wrong.
    font->fileDesignSize = font->hppp = font->vppp = 77;
    font->checksum = 77;
    lastFd_ = open(path.c_str(), O_RDONLY);
    errno = 0;
    int r = ops.open(font, lastFd_);
    if (result != nullptr) *result = r;
    if (r != 0) {
      DiscardFont(font);
      return nullptr;
    }
    fonts_.push_back(font);
    return font;
  }

  Glyph* Load(Font* font, int code) {
    if (GlyphSlot(font, code) == nullptr) LoadGlyph(font, code);
    return GlyphSlot(font, code);
  }

  testutil::TempDir dir_;
  int serial_ = 0;
  int lastFd_ = -1;
  Conversion saved_{};
  std::vector<Font*> fonts_;
};

// The raster as rows of '#' and '.', one line per row; a set bit beyond
// the width shows as '!' at the row's end.
std::string Art(const Glyph* g) {
  std::string out;
  int rowBytes = (g->width + 7) / 8;
  for (int i = 0; i < g->height; ++i) {
    const uint8_t* row = g->raster + i * rowBytes;
    for (int j = 0; j < g->width; ++j) out += (row[j / 8] & (0x80 >> (j % 8))) ? '#' : '.';
    for (int j = g->width; j < rowBytes * 8; ++j)
      if (row[j / 8] & (0x80 >> (j % 8))) out += '!';
    out += '\n';
  }
  return out;
}

// Codes 0 to 7: 3x5 bar, 8x10 frame, 9x6 frame, zero width, 6x4 (solid),
// absent (width index 0), 5x1, absent.
TfmLayout BoxSpec() {
  TfmLayout layout;
  layout.bc = 0;
  layout.ec = 7;
  layout.widths = {0, Dots(3), Dots(8), Dots(9), 0, Dots(6), Dots(5)};
  layout.heights = {0, Dots(4), Dots(7), Dots(5), Dots(1)};
  layout.depths = {0, Dots(1), Dots(3)};
  layout.charInfo = {CharInfo(1, 1, 1), CharInfo(2, 2, 2), CharInfo(3, 3, 1), CharInfo(4, 3, 0),
                   CharInfo(5, 1, 0), CharInfo(0, 1, 1), CharInfo(6, 4, 0), CharInfo(0)};
  return layout;
}

TEST_F(TfmDrivers, BoxDrawsTwoPixelFrames) {
  Font* font = Open(BoxOps, BuildTfm(BoxSpec()));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->minCode, 0);
  EXPECT_EQ(font->endCode, 8);
  EXPECT_EQ(font->fileDesignSize, 0);
  EXPECT_EQ(font->checksum, 0u);
  EXPECT_EQ(font->hppp, 0);
  EXPECT_EQ(font->vppp, 0);

  struct Case {
    int code;
    int yOrigin;
    const char* art;
  } cases[] = {
      {0, 4,
       "###\n"
       "###\n"
       "###\n"
       "###\n"
       "###\n"},
      {1, 7,
       "########\n"
       "########\n"
       "##....##\n"
       "##....##\n"
       "##....##\n"
       "##....##\n"
       "##....##\n"
       "##....##\n"
       "########\n"
       "########\n"},
      {2, 5,
       "#########\n"
       "#########\n"
       "##.....##\n"
       "##.....##\n"
       "#########\n"
       "#########\n"},
      {4, 4,
       "######\n"
       "######\n"
       "######\n"
       "######\n"},
      {6, 1, "#####\n"},
  };
  for (const auto& c : cases) {
    Glyph* g = Load(font, c.code);
    ASSERT_TRUE(g->flags & GLYPH_VALID) << c.code;
    EXPECT_EQ(g->xOrigin, 0);
    EXPECT_EQ(g->yOrigin, c.yOrigin) << c.code;
    ASSERT_NE(GetRaster(g, font, 0), nullptr) << c.code;
    EXPECT_EQ(g->rotation, 0);
    EXPECT_EQ(Art(g), c.art) << c.code;
  }
  // The 9-wide box takes two bytes a row, the second holding one pixel.
  Glyph* nine = GlyphSlot(font, 2);
  EXPECT_EQ(nine->raster[0], 0xff);
  EXPECT_EQ(nine->raster[1], 0x80);
  EXPECT_EQ(nine->raster[4], 0xc1);
  EXPECT_EQ(nine->raster[5], 0x80);
}

TEST_F(TfmDrivers, BoxOfZeroWidthAndAbsentCharactersGetNoRaster) {
  Font* font = Open(BoxOps, BuildTfm(BoxSpec()));
  ASSERT_NE(font, nullptr);
  Glyph* zero = Load(font, 3);
  ASSERT_TRUE(zero->flags & GLYPH_VALID);
  EXPECT_EQ(zero->width, 0);
  EXPECT_EQ(zero->height, 5);
  EXPECT_EQ(GetRaster(zero, font, 0), nullptr);

  // Width index 0: absent, while its neighbours in the group exist.
  Glyph* absent = Load(font, 5);
  EXPECT_FALSE(absent->flags & GLYPH_VALID);
  EXPECT_TRUE(GlyphSlot(font, 4)->flags & GLYPH_VALID);
  EXPECT_TRUE(GlyphSlot(font, 6)->flags & GLYPH_VALID);
  EXPECT_FALSE(GlyphSlot(font, 7)->flags & GLYPH_VALID);
  EXPECT_EQ(absent->height, 0);
  EXPECT_EQ(absent->tfmWidth, 0);
  EXPECT_EQ(GetRaster(GlyphSlot(font, 6), font, 0), GlyphSlot(font, 6)->raster);
  EXPECT_EQ(absent->raster, nullptr);
  EXPECT_EQ(GlyphSlot(font, 7)->raster, nullptr);
}

TEST_F(TfmDrivers, MetricOnlyTypesHaveWidthsButNoShapes) {
  for (const FontOps* ops : {&TfmOps, &InvisOps, &BlankOps}) {
    SCOPED_TRACE(ops->name);
    Font* font = Open(*ops, BuildTfm(BoxSpec()));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->endCode, 8);
    for (int code = 0; code < 8; ++code) {
      Glyph* g = Load(font, code);
      bool exists = code != 5 && code != 7;
      EXPECT_EQ((g->flags & GLYPH_VALID) != 0, exists) << code;
      EXPECT_EQ(g->height, 0);
      EXPECT_EQ(g->width, 0);
      EXPECT_EQ(g->yOrigin, 0);
      EXPECT_EQ(GetRaster(g, font, 0), nullptr);
      EXPECT_EQ(ops->rasterise(font, code & ~3, (code & ~3) + 4), 0);
      EXPECT_EQ(g->raster, nullptr);
    }
    EXPECT_EQ(GlyphSlot(font, 1)->tfmWidth, Dots(8));
    EXPECT_EQ(GlyphSlot(font, 1)->dviWidth, Dots(8));
    EXPECT_EQ(GlyphSlot(font, 3)->dviWidth, 0);
  }
}

TEST_F(TfmDrivers, RangeStartsAtFirstCode) {
  TfmLayout layout;
  layout.bc = 65;
  layout.ec = 67;
  layout.widths = {0, Dots(2)};
  layout.heights = {0};
  layout.depths = {0};
  layout.charInfo = {CharInfo(1), CharInfo(1), CharInfo(1)};
  Font* font = Open(TfmOps, BuildTfm(layout));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->minCode, 65);
  EXPECT_EQ(font->endCode, 68);
  EXPECT_TRUE(Load(font, 67)->flags & GLYPH_VALID);

  layout.ec = 64;
  layout.charInfo.clear();
  Font* empty = Open(BoxOps, BuildTfm(layout));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->minCode, 65);
  EXPECT_EQ(empty->endCode, 65);
  EXPECT_EQ(empty->glyphs, nullptr);
}

// Indices beyond the tables of a damaged file make the character absent,
// with one warning per font.
TEST_F(TfmDrivers, CharInfoBeyondTablesIsAbsent) {
  TfmLayout layout;
  layout.bc = 0;
  layout.ec = 7;
  layout.widths = {0, Dots(4)};
  layout.heights = {0, Dots(4)};
  layout.depths = {0};
  layout.charInfo = {CharInfo(1, 1, 0), CharInfo(2, 1, 0),  CharInfo(1, 2, 0), CharInfo(1, 1, 1),
                   CharInfo(1, 1, 0), CharInfo(255, 0, 0), CharInfo(1, 15, 15), CharInfo(1)};
  const std::string bytes = BuildTfm(layout);

  struct Case {
    const FontOps* ops;
    const char* valid;  // per code: 'v' valid, '-' absent
    int firstBad;       // the code named in the warning
  } cases[] = {
      {&BoxOps, "v---v--v", 1},  // width, height and depth indices all checked
      {&TfmOps, "v-vvv-vv", 1},  // only the width index matters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ops->name);
    Font* font = Open(*c.ops, bytes);
    ASSERT_NE(font, nullptr);
    testing::internal::CaptureStderr();
    for (int code = 0; code < 8; ++code) {
      Glyph* g = Load(font, code);
      EXPECT_EQ((g->flags & GLYPH_VALID) != 0, c.valid[code] == 'v') << code;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "prog: \"" + std::string(font->path) + "\", glyph " + std::to_string(c.firstBad) +
                  ": char_info points outside the TFM tables (ignored)\n");
    if (c.ops == &BoxOps) {
      EXPECT_EQ(GetRaster(GlyphSlot(font, 0), font, 0), GlyphSlot(font, 0)->raster);
      EXPECT_EQ(GlyphSlot(font, 1)->raster, nullptr);
      EXPECT_EQ(GlyphSlot(font, 2)->raster, nullptr);
    }
  }
}

TEST_F(TfmDrivers, OpenFailsAndClosesTheFileOnAShortFile) {
  std::string bytes = BuildTfm(BoxSpec());
  struct Case {
    const FontOps* ops;
    size_t cut;
  } cases[] = {
      {&BoxOps, 10},
      {&TfmOps, 10},
      {&TfmOps, 24 + 8 + 32 + 20},  // inside the widths
      {&BoxOps, bytes.size() - 1},  // inside the depths: box reads them
  };
  for (const auto& c : cases) {
    int result = 0;
    EXPECT_EQ(Open(*c.ops, bytes.substr(0, c.cut), &result), nullptr) << c.cut;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(fcntl(lastFd_, F_GETFD), -1) << "descriptor left open";
  }
  // Widths only: a cut inside the depths does not matter.
  EXPECT_NE(Open(TfmOps, bytes.substr(0, bytes.size() - 1)), nullptr);

  Font* font = NewFont(&TfmOps, "/no/such.tfm", "test", kScaled, kScaled, 0);
  EXPECT_EQ(TfmOps.open(font, -1), -1);
  DiscardFont(font);
}

}  // namespace

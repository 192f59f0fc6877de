// The PXL driver: files written by the test-only PXL writer, from hand-made
// glyphs and from GF fonts decoded by the GF driver.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <tuple>

#include "base/report.h"
#include "drivers/gf.h"
#include "drivers/registry.h"
#include "support/build/pxl_writer.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using pxlwrite::PxlFont;
using pxlwrite::PxlGlyph;
using testutil::Exactly;

// Checks the PXL driver by describing a font in memory, letting the writer turn it into bytes,
// storing those bytes in a temporary file and opening that file through PxlOps. Shape builds one
// glyph from rows of stars and dots, and the same art later serves as the expected raster. Reading
// happens in two passes that the tests keep apart: loading a glyph fills in its metrics, and a
// later raster pass cuts out its bits. Input that ends the program is run in a death-test child,
// so the parent's font stays usable and is freed in TearDown.
PxlGlyph Shape(const std::vector<std::string>& art, int32_t xOffset = 0, int32_t yOffset = 0,
               int32_t tfmWidth = 0) {
  PxlGlyph g;
  // The first row alone sets the width, so art needs at least one row and the rows should be
  // equally long.
  g.width = static_cast<int32_t>(art[0].size());
  g.height = static_cast<int32_t>(art.size());
  g.xOffset = xOffset;
  g.yOffset = yOffset;
  g.tfmWidth = tfmWidth;
  g.rows = pxlwrite::Bits(art);
  return g;
}

// Joins rows into the form pxlwrite::Art is compared with: each row ends in a newline, so {"**",
// "**"} becomes "**\n**\n" and an empty list becomes "".
std::string Lines(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

// The fixture owns the fonts the tests open through Open. TearDown runs before the members are
// destroyed, so the fonts are freed while dir_ still exists.
class PxlTest : public ::testing::Test {
 protected:
  void SetUp() override { ProgramName = "prog"; }
  void TearDown() override {
    for (Font* f : fonts_) FreeFont(f);
  }
  // The counter gives each call its own file name (f0.1500pxl, f1.1500pxl and so on), so a test
  // can write several fonts without overwriting one that is still open.
  std::string Write(const std::string& bytes) {
    std::string path = dir_.File("f" + std::to_string(files_++) + ".1500pxl");
    testutil::WriteFile(path, bytes);
    return path;
  }
  // A non-null font is recorded for TearDown, so callers must not free it themselves. A refused
  // file yields null, which is passed on unrecorded for the caller to check.
  Font* Open(const std::string& path, bool rasters = true) {
    Font* font = pxlwrite::OpenFont(PxlOps, path, rasters);
    if (font != nullptr) fonts_.push_back(font);
    return font;
  }
  testutil::TempDir dir_;
  int files_ = 0;
  std::vector<Font*> fonts_;
};

TEST_F(PxlTest, OpenReadsDirectoryAndTrailer) {
  PxlFont pxl;
  pxl.checksum = 0xCAFEF00D;
  pxl.designSize = 7 << 20;
  pxl.magnification = 1500;
  // Negative offsets here and the negative TFM width of glyph 127 show that signs survive both
  // writing and reading.
  pxl.glyphs[65] = Shape({"*.*", ".*."}, -3, -7, 0x55555);
  pxl.glyphs[127] = Shape({"*"}, 2, 9, -0x1234);
  Font* font = Open(Write(pxlwrite::WritePxl(pxl)));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->checksum, 0xCAFEF00Du);
  EXPECT_EQ(font->fileDesignSize, 7 << 20);
  // The file carries a magnification of 1500, yet opening it leaves both of these at 0.
  EXPECT_EQ(font->hppp, 0);
  EXPECT_EQ(font->vppp, 0);
  EXPECT_EQ(font->minCode, 0);
  // endCode is exclusive: code 127 is the last one and is loaded below.
  EXPECT_EQ(font->endCode, 128);

  Glyph* a = LoadGlyph(font, 65);
  EXPECT_EQ(a->flags, GLYPH_VALID);
  EXPECT_EQ(a->width, 3);
  EXPECT_EQ(a->height, 2);
  EXPECT_EQ(a->xOrigin, -3) << "negative offsets arrive sign-extended";
  EXPECT_EQ(a->yOrigin, -7);
  EXPECT_EQ(a->tfmWidth, 0x55555);
  EXPECT_EQ(a->dx, GLYPH_NO_ESCAPEMENT);
  EXPECT_EQ(a->dy, GLYPH_NO_ESCAPEMENT);
  // Slot 64 was never asked for. Loading 65 filled the whole group of four codes, 64 to 67, so
  // GlyphSlot finds it without another load.
  Glyph* empty = GlyphSlot(font, 64);
  EXPECT_EQ(empty->flags, GLYPH_VALID) << "every code of a PXL font counts as present";
  EXPECT_EQ(empty->width, 0);
  Glyph* last = LoadGlyph(font, 127);
  EXPECT_EQ(last->tfmWidth, -0x1234);
  EXPECT_EQ(last->xOrigin, 2);
}

// Rows fill whole words in the file (here padded with 0xA5 bytes, which
// must not reach the rasters) and (width + 7) / 8 bytes in memory.
TEST_F(PxlTest, RowsAreCutOutOfTheirWords) {
  struct Case {
    int code;
    std::vector<std::string> art;
    // Rows are rounded up to whole 32-bit words: 9 pixels take 4 bytes in the file, while 33
    // pixels need a second word and so take 8.
    size_t fileBytesPerRow;
  };
  const std::vector<Case> cases = {
      {64, {"*........", "........*", "*.*.*.*.*"}, 4},                                      // 9 wide
      {65, {"********************************", "*..............................*"}, 4},  // 32 wide
      {66, {"*", "*", "*"}, 4},
      {67, {"*...............................*", "................................*"}, 8},  // 33 wide
      {68, {"*......**......**......*"}, 4},
  };
  PxlFont pxl;
  pxl.padding = 0xA5;
  size_t rasterBytes = 0;
  for (const Case& c : cases) {
    pxl.glyphs[static_cast<size_t>(c.code)] = Shape(c.art, -1, 5);
    rasterBytes += c.fileBytesPerRow * c.art.size();
  }
  std::string bytes = pxlwrite::WritePxl(pxl);
  // The 4 bytes are the id word in front and the 2068 are the directory with its trailer. The rows
  // add 12 + 8 + 12 + 16 + 4 = 52 bytes, so the file is 2124 bytes long.
  ASSERT_EQ(bytes.size(), 4 + rasterBytes + 2068);
  Font* font = Open(Write(bytes));
  ASSERT_NE(font, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Codes 64 to 67 share a group, so the first load fills the slots of the next three. Code 68
    // starts a new group and has to be loaded itself.
    Glyph* g = GlyphSlot(font, c.code) != nullptr ? GlyphSlot(font, c.code) : LoadGlyph(font, c.code);
    const uint8_t* raster = GetRaster(g, font, 0);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(g->rotation, 0);
    EXPECT_EQ(pxlwrite::Art(g), Lines(c.art));
    // Memory rows are rounded to bytes, not words. The 9-wide glyph needs (9 + 7) / 8 = 2 bytes
    // for each of 3 rows, so 6 bytes are compared; the 33-wide one needs 5 for each of 2 rows, so
    // 10.
    size_t size = c.art.size() * ((c.art[0].size() + 7) / 8);
    EXPECT_EQ(std::vector<uint8_t>(raster, raster + size), pxlwrite::Bits(c.art));
  }
}

TEST_F(PxlTest, StrangeIdIsOnlyAWarning) {
  PxlFont pxl;
  pxl.id = 1002;
  pxl.glyphs[1] = Shape({"**"});
  std::string path = Write(pxlwrite::WritePxl(pxl));
  // Capture surrounds just the opening, because the warning is expected there and not when glyphs
  // are read.
  testing::internal::CaptureStderr();
  Font* font = Open(path);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(err, "prog: Warning: strange PXL id (1002) in \"" + path + "\"\n");
  Glyph* g = LoadGlyph(font, 1);
  // Loading supplies metrics alone, so there is nothing to draw until GetRaster has run the raster
  // pass.
  EXPECT_EQ(pxlwrite::Art(g), "");
  GetRaster(g, font, 0);
  EXPECT_EQ(pxlwrite::Art(g), "**\n");
}

TEST_F(PxlTest, OpenRefusesFilesOfTheWrongSize) {
  std::string minimal = pxlwrite::WritePxl(PxlFont());
  ASSERT_EQ(minimal.size(), 2072u);
  // The smallest file has 2072 bytes: 4 for the id and 2068 for the directory and trailer. The
  // cases fall below that, or exceed it by something other than whole words, as 2078 does with 6
  // extra bytes.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"2068 bytes", minimal.substr(4)},
      {"2071 bytes", minimal.substr(1)},
      {"2073 bytes", minimal + "x"},
      {"2078 bytes", minimal + "xxxxxx"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    for (bool rasters : {true, false}) {
      // Clearing errno first proves that EINVAL was set by this attempt and not left over from the
      // previous one.
      errno = 0;
      Font* font = Open(Write(bytes), rasters);
      EXPECT_EQ(font, nullptr);
      EXPECT_EQ(errno, EINVAL);
    }
  }
}

// The smallest file: no raster area at all. Metrics come from the
// directory; a glyph with a shape cannot have a raster.
TEST_F(PxlTest, MinimalFileHasMetricsButNoRasters) {
  PxlFont pxl;
  pxl.glyphs[10].width = 5;
  pxl.glyphs[10].height = 3;
  pxl.glyphs[10].tfmWidth = 77;
  pxl.glyphs[2].tfmWidth = 99;  // zero size
  std::string bytes = pxlwrite::WritePxl(pxl);
  ASSERT_EQ(bytes.size(), 2072u);
  std::string path = Write(bytes);
  Font* font = Open(path);
  ASSERT_NE(font, nullptr);
  Glyph* two = LoadGlyph(font, 2);
  EXPECT_EQ(two->tfmWidth, 99);
  EXPECT_EQ(GetRaster(two, font, 0), nullptr);
  // The range is half-open, so 0, 4 covers codes 0 to 3 and includes glyph 2. Having no pixels is
  // a success with a null raster, not an error.
  EXPECT_EQ(PxlOps.rasterise(font, 0, 4), 0) << "zero-size glyphs are fine";
  Glyph* ten = LoadGlyph(font, 10);
  EXPECT_EQ(ten->width, 5);
  EXPECT_EQ(ten->tfmWidth, 77);
  // Glyph 10 has a 5 by 3 shape but the file holds no rows for it. Its metrics load normally; the
  // run ends when the raster is asked for.
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        GetRaster(ten, font, 0);
      },
      ::testing::ExitedWithCode(1), Exactly("prog: bad PXL glyph 10 in \"" + path + "\"\n"));
}

TEST_F(PxlTest, BadGlyphsEndTheRun) {
  struct Case {
    const char* name;
    std::function<void(PxlFont&)> damage;  // to glyph 5 of a font with a few good ones
  };
  const std::vector<Case> cases = {
      {"shape without a raster pointer",
       [](PxlFont& p) {
         p.glyphs[5].width = 3;
         p.glyphs[5].height = 3;
       }},
      {"rows reaching past the raster area",
       [](PxlFont& p) {
         p.glyphs[5] = Shape({"*", "*"});
         // Word 0 is the id; glyph 4 fills words 1 and 2, glyph 5 words 3 and 4, glyph 6 word 5.
         // Two rows starting at word 5 would also need word 6, which already belongs to the
         // directory.
         p.glyphs[5].pointerOverride = 5;  // the last word of the area
       }},
      {"raster pointer inside the directory",
       [](PxlFont& p) {
         p.glyphs[5] = Shape({"*"});
         // The raster area here is just words 1 to 4, and the 512-word directory follows it, so
         // word 200 lies inside the file but not among the rasters.
         p.glyphs[5].pointerOverride = 200;
       }},
      {"raster pointer far beyond the file",
       [](PxlFont& p) {
         p.glyphs[5] = Shape({"*"});
         // Pointers count words, so this one times 4 does not fit in 32 bits; the bounds check
         // must not be fooled by a wrapped byte offset.
         p.glyphs[5].pointerOverride = 0x7fffffff;
       }},
      {"negative raster pointer",
       [](PxlFont& p) {
         p.glyphs[5] = Shape({"*"});
         // The top bit makes this negative when read as a signed 32-bit word.
         p.glyphs[5].pointerOverride = 0x80000000;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PxlFont pxl;
    pxl.glyphs[4] = Shape({"**", "**"});
    pxl.glyphs[6] = Shape({"*"});
    c.damage(pxl);
    std::string path = Write(pxlwrite::WritePxl(pxl));
    Font* font = Open(path);
    ASSERT_NE(font, nullptr);
    // Loading runs in the parent and must survive, which shows that a bad pointer is noticed by
    // the raster pass and not by the metrics pass.
    Glyph* g = LoadGlyph(font, 5);
    EXPECT_EXIT(
        {
          ProgramName = "prog";
          PxlOps.rasterise(font, 4, 8);
        },
        ::testing::ExitedWithCode(1), Exactly("prog: bad PXL glyph 5 in \"" + path + "\"\n"));
    (void)g;
  }
}

// A width or height above 32767 is negative as a 16-bit field: such a
// glyph is empty (it keeps its width for the advance), in both passes, and
// its neighbours are unharmed.
TEST_F(PxlTest, NegativeSizesMakeAnEmptyGlyph) {
  struct Case {
    const char* name;
    uint16_t width, height;
  };
  // As signed 16-bit values 0xFFFF is -1, 0x8000 is -32768 and 0xFFF0 is -16. One negative
  // dimension is enough to empty the glyph, even when the other is 1.
  for (const Case& c : {Case{"negative width", 0xFFFF, 1}, Case{"negative height", 1, 0x8000},
                        Case{"both negative", 0xFFF0, 0xFFF0}}) {
    SCOPED_TRACE(c.name);
    PxlFont pxl;
    pxl.glyphs[4] = Shape({"**", "**"});
    pxl.glyphs[5] = Shape({"*"}, 0, 0, 7);
    pxl.glyphs[5].width = c.width;
    pxl.glyphs[5].height = c.height;
    pxl.glyphs[5].rows.clear();
    // With its rows cleared the glyph adds nothing to the raster area, yet it points at word 1,
    // the first row of glyph 4. That makes the check on glyph 4 below meaningful.
    pxl.glyphs[5].pointerOverride = 1;
    for (bool rasters : {false, true}) {
      Font* font = Open(Write(pxlwrite::WritePxl(pxl)), rasters);
      ASSERT_NE(font, nullptr);
      Glyph* g = LoadGlyph(font, 5);
      ASSERT_TRUE(g->flags & GLYPH_VALID);
      EXPECT_EQ(std::make_tuple(g->height, g->width, g->tfmWidth), std::make_tuple(0, 0, 7));
      if (rasters) {
        EXPECT_EQ(GetRaster(g, font, 0), nullptr);
        Glyph* neighbour = GlyphSlot(font, 4);
        ASSERT_NE(GetRaster(neighbour, font, 0), nullptr);
        EXPECT_EQ(pxlwrite::Art(neighbour), "**\n**\n");
      }
    }
  }
}

TEST_F(PxlTest, FontWithoutRastersHasNoRasterArea) {
  PxlFont pxl;
  pxl.glyphs[3] = Shape({"***"}, 1, 1, 5);
  Font* font = Open(Write(pxlwrite::WritePxl(pxl)), false);
  ASSERT_NE(font, nullptr);
  Glyph* g = LoadGlyph(font, 3);
  EXPECT_EQ(g->width, 3);
  EXPECT_EQ(g->tfmWidth, 5);
  // Metrics were read without trouble, but a font opened without rasters has no raster area to cut
  // from, so calling the raster pass on it is treated as an internal error.
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        PxlOps.rasterise(font, 0, 4);
      },
      ::testing::ExitedWithCode(1), Exactly("prog: pxl_rasterise pd_ras==NULL: cannot happen\n"));
}

// Once all 32 groups have their rasters the file's copy is given back.
TEST_F(PxlTest, RasterAreaIsReleasedAfterTheLastGroup) {
  PxlFont pxl;
  // Any four consecutive codes contain a multiple of 3, so each of the 32 groups has at least one
  // real raster. The y offset repeats the code, which exposes a glyph stored in the wrong slot.
  for (size_t c = 0; c < 128; c += 3) pxl.glyphs[c] = Shape({"*.*"}, 0, static_cast<int32_t>(c));
  Font* font = Open(Write(pxlwrite::WritePxl(pxl)));
  ASSERT_NE(font, nullptr);
  for (int group = 0; group < 32; ++group) {
    // Checked before each group, the last included, so release can happen no earlier than the 32nd
    // raster pass.
    ASSERT_NE(font->details, nullptr) << "released before group " << group;
    LoadGlyph(font, 4 * group);
    ASSERT_EQ(PxlOps.rasterise(font, 4 * group, 4 * group + 4), 0);
  }
  EXPECT_EQ(font->details, nullptr);
  for (int32_t c = 0; c < 128; ++c) {
    Glyph* g = GlyphSlot(font, c);
    EXPECT_EQ(pxlwrite::Art(g), c % 3 == 0 ? "*.*\n" : "") << c;
    if (c % 3 == 0) {
      EXPECT_EQ(g->yOrigin, c);
    }
  }
  // Glyphs already read remain usable after the release, as the loop above shows, but neither pass
  // can be run again once details is null.
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        PxlOps.getgly(font, 0, 4);
      },
      ::testing::ExitedWithCode(1), Exactly("prog: pxl_getgly details==0: cannot happen\n"));
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        PxlOps.rasterise(font, 0, 4);
      },
      ::testing::ExitedWithCode(1), Exactly("prog: pxl_rasterise details==0: cannot happen\n"));
}

// The same font as GF and as PXL (written from the GF glyphs, with junk in
// the row padding) gives the same metrics and the same raster bytes.
TEST_F(PxlTest, GfAndPxlOfTheSameFontAgree) {
  std::vector<std::string> fonts;
  for (const char* dir : {"gf", "gf-hand"})
    if (fs::is_directory(testutil::Fixture(dir))) {
      for (const auto& e : fs::directory_iterator(testutil::Fixture(dir)))
        if (e.path().extension().string().ends_with("gf")) fonts.push_back(e.path().string());
    }
  // Without this an empty fixture directory would let the loop pass while comparing nothing.
  ASSERT_FALSE(fonts.empty());
  int compared = 0;
  for (const std::string& gfPath : fonts) {
    SCOPED_TRACE(gfPath);
    Font* gf = pxlwrite::OpenFont(GfOps, gfPath, true);
    ASSERT_NE(gf, nullptr);
    // The loop below reads slots and rasters of gf without loading them, so it relies on FromFont
    // leaving the glyphs loaded. For the same reason gf is freed only after the comparison.
    PxlFont pxl = pxlwrite::FromFont(gf);
    pxl.padding = 0x5A;
    Font* font = Open(Write(pxlwrite::WritePxl(pxl)));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->checksum, gf->checksum);
    EXPECT_EQ(font->fileDesignSize, gf->fileDesignSize);
    for (int32_t c = 0; c < 128; ++c) {
      SCOPED_TRACE(c);
      Glyph* p = GlyphSlot(font, c) != nullptr ? GlyphSlot(font, c) : LoadGlyph(font, c);
      Glyph* g = InGlyphRange(gf, c) ? GlyphSlot(gf, c) : nullptr;
      // A GF font may lack a code or have a narrower range than 0 to 127, whereas PXL has an entry
      // for each code. A missing GF glyph must therefore appear as a zero-size PXL glyph.
      if (g == nullptr || (g->flags & GLYPH_VALID) == 0) {
        EXPECT_EQ(p->width, 0);
        EXPECT_EQ(p->height, 0);
        continue;
      }
      EXPECT_EQ(p->width, g->width);
      EXPECT_EQ(p->height, g->height);
      EXPECT_EQ(p->xOrigin, g->xOrigin);
      EXPECT_EQ(p->yOrigin, g->yOrigin);
      EXPECT_EQ(p->tfmWidth, g->tfmWidth);
      const uint8_t* raster = GetRaster(p, font, 0);
      if (g->raster == nullptr) {
        EXPECT_EQ(raster, nullptr);
        continue;
      }
      ASSERT_NE(raster, nullptr);
      size_t size = static_cast<size_t>(g->height) * static_cast<size_t>((g->width + 7) / 8);
      // Whole bytes are compared, so unused bits at the end of a row must agree too. A glyph 29
      // wide and 29 high has 4 bytes per row, 116 in total.
      EXPECT_EQ(memcmp(raster, g->raster, size), 0);
      ++compared;
    }
    FreeFont(gf);
  }
  // Guards against a run in which nearly all glyphs took one of the early exits above.
  EXPECT_GT(compared, 1000);
}

// tests/fixtures/pxl/cmr10.1500pxl is what the writer makes of
// cmr10.300gf. Run with PAGERAST_WRITE_PXL_FIXTURES=1 to rewrite it.
TEST_F(PxlTest, CommittedFixtureIsTheWritersOutput) {
  std::string gfPath = testutil::Fixture("gf/cmr10.300gf");
  if (!fs::exists(gfPath)) GTEST_SKIP() << "no cmr10.300gf";
  Font* gf = pxlwrite::OpenFont(GfOps, gfPath, true);
  ASSERT_NE(gf, nullptr);
  std::string made = pxlwrite::WritePxl(pxlwrite::FromFont(gf));
  FreeFont(gf);
  std::string fixture = testutil::Fixture("pxl/cmr10.1500pxl");
  // Rewriting comes before the comparison, so a run with the variable set compares the fixture
  // with what it has just written.
  if (getenv("PAGERAST_WRITE_PXL_FIXTURES") != nullptr) testutil::WriteFile(fixture, made);
  ASSERT_TRUE(fs::exists(fixture));
  // Comparing inside EXPECT_TRUE keeps a mismatch from dumping two binary files into the test log.
  EXPECT_TRUE(testutil::ReadFile(fixture) == made);
  Font* font = Open(fixture);
  ASSERT_NE(font, nullptr);
  Glyph* a = LoadGlyph(font, 'A');
  EXPECT_EQ(a->width, 29);
  EXPECT_EQ(a->height, 29);
}

}  // namespace

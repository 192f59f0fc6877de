// The type1 font type: outline fonts drawn by FreeType through a font map,
// against the PK route, and its refusals of bad maps, encodings and outlines.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/report.h"
#include "drivers/encoding_file.h"
#include "drivers/font_map.h"
#include "drivers/outline_drawing.h"
#include "drivers/registry.h"
#include "drivers/type1_ahead.h"
#include "dvi/units.h"
#include "fonts/font_search.h"
#include "support/build/dvi_builder.h"
#include "support/build/stream_builder.h"
#include "support/rledecode.h"
#include "support/testutil.h"

namespace {

constexpr int32_t kTenPoint = 10 << 16;

// TeX Live's outline of cmr10 (texlive-base), or "" when it is absent.
std::string TexLiveFile(const std::string& name) {
  testutil::RunResult r = testutil::Run({"/bin/sh", "-c", "kpsewhich " + name});
  if (r.status != 0) return "";
  std::string path = r.out.substr(0, r.out.find('\n'));
  return access(path.c_str(), R_OK) == 0 ? path : "";
}

#define SKIP_WITHOUT(file)                                                            \
  if (TexLiveFile(file).empty()) GTEST_SKIP() << "TeX Live's " << (file) << " is absent"

class Type1 : public testing::Test {
 protected:
  void SetUp() override {
    ResetFontConfig();
    saved_ = TheConversion;
    ConversionSetup(&TheConversion, 300, 1000, 25400000, 473628672, 1000);
    ProgramName = "prog";
  }
  void TearDown() override {
    ResetFontConfig();
    TheConversion = saved_;
  }
  std::string Put(const std::string& name, const std::string& bytes) {
    std::string path = dir_.File(name);
    testutil::WriteFile(path, bytes);
    return path;
  }
  // A configuration: the map in the temporary folder, then boxes from the
  // fixtures' TFM files.
  void InitWithMap(const std::string& map) {
    Put("test.map", map);
    std::string config = "font type1 * 0 " + dir_.File("test.map") + "\nfont box * 0 " +
                         testutil::Fixture("tfm") + "/%f.tfm\n";
    FontConfigInit(Put("fontdesc", config).c_str());
  }
  void InitPk() {
    FontConfigInit(Put("fontdesc", "font pk * 2 " + testutil::Fixture("pk") + "/%f.%dpk\n").c_str());
  }
  // Opens the font through the configuration, capturing what it says.
  Font* Open(const char* name, bool rasters, int32_t scaled = kTenPoint, int32_t design = kTenPoint) {
    const char* path = nullptr;
    testing::internal::CaptureStderr();
    Font* font = rasters ? FindRasterFont(name, scaled, design, "RLE", &path)
                         : FindFont(name, scaled, design, "versatec", &path);
    err_ = testing::internal::GetCapturedStderr();
    return font;
  }
  Glyph* GlyphOf(Font* font, int code) {
    if (!InGlyphRange(font, code)) return nullptr;
    Glyph* g = GlyphSlot(font, code);
    if (g == nullptr) g = LoadGlyph(font, code);
    return (g->flags & GLYPH_VALID) != 0 ? g : nullptr;
  }

  testutil::TempDir dir_;
  Conversion saved_{};
  std::string err_;
};

// Ink of a glyph's raster, in page coordinates relative to its reference.
struct Ink {
  std::vector<std::pair<int, int>> dots;  // (row, column) from the reference pixel
  bool At(int row, int column) const {
    for (const auto& d : dots)
      if (d.first == row && d.second == column) return true;
    return false;
  }
};

Ink InkOf(Glyph* g, Font* font) {
  Ink ink;
  const uint8_t* raster = GetRaster(g, font, 0);
  if (raster == nullptr) return ink;
  const int rowBytes = (g->width + 7) / 8;
  for (int i = 0; i < g->height; ++i)
    for (int j = 0; j < g->width; ++j)
      if (raster[i * rowBytes + j / 8] & (0x80 >> (j % 8))) ink.dots.push_back({i - g->yOrigin, j - g->xOrigin});
  return ink;
}

// Ink of a that lies farther than one dot from any ink of b.
int StrayDots(const Ink& a, const Ink& b) {
  int stray = 0;
  for (const auto& d : a.dots) {
    bool near = false;
    for (int di = -1; di <= 1 && !near; ++di)
      for (int dj = -1; dj <= 1 && !near; ++dj) near = b.At(d.first + di, d.second + dj);
    if (!near) ++stray;
  }
  return stray;
}

TEST_F(Type1, ComputerModernFromItsOutlineMatchesThePkRoute) {
  SKIP_WITHOUT("cmr10.pfb");
  struct Case {
    const char* name;
    int32_t scaled;  // the PK fixtures hold 300 and 360 dpi
  };
  for (Case c : {Case{"cmr10", kTenPoint}, Case{"cmr10", kTenPoint * 6 / 5}, Case{"cmsl10", kTenPoint},
                 Case{"cmmi10", kTenPoint}}) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.scaled));
    ResetFontConfig();
    InitPk();
    Font* pk = Open(c.name, true, c.scaled);
    ASSERT_NE(pk, nullptr) << err_;
    ResetFontConfig();
    InitWithMap(std::string(c.name) + " X <" + c.name + ".pfb\n");
    Font* outline = Open(c.name, true, c.scaled);
    ASSERT_NE(outline, nullptr) << err_;
    EXPECT_EQ(outline->ops, &Type1Ops);
    EXPECT_EQ(std::filesystem::path(outline->path).filename(), std::string(c.name) + ".pfb");
    int compared = 0;
    size_t inkPk = 0, inkOutline = 0;
    for (int code = 0; code < 128; ++code) {
      Glyph* a = GlyphOf(pk, code);
      Glyph* b = GlyphOf(outline, code);
      ASSERT_EQ(a == nullptr, b == nullptr) << code;
      if (a == nullptr) continue;
      SCOPED_TRACE("code " + std::to_string(code));
      // Placement is TeX's: the same widths in both.
      EXPECT_EQ(a->tfmWidth, b->tfmWidth);
      EXPECT_EQ(a->dviWidth, b->dviWidth);
      Ink inkA = InkOf(a, pk), inkB = InkOf(b, outline);
      // The same shape at the same place: box corners within two dots,
      // and (for glyphs of some size) little ink farther than a dot from
      // the other's. A wrong origin, orientation or size fails these.
      EXPECT_NEAR(a->xOrigin, b->xOrigin, 2);
      EXPECT_NEAR(a->yOrigin, b->yOrigin, 2);
      EXPECT_NEAR(a->width - a->xOrigin, b->width - b->xOrigin, 3);
      EXPECT_NEAR(a->height - a->yOrigin, b->height - b->yOrigin, 3);
      if (inkA.dots.size() >= 50) {
        const double size = static_cast<double>(inkA.dots.size());
        EXPECT_LE(StrayDots(inkA, inkB) + StrayDots(inkB, inkA), 0.15 * size);
        EXPECT_NEAR(static_cast<double>(inkB.dots.size()), size, 0.5 * size);
      }
      inkPk += inkA.dots.size();
      inkOutline += inkB.dots.size();
      ++compared;
    }
    // FreeType's outlines come out a little heavier than METAFONT's cx
    // mode: within 12 per cent over the font.
    EXPECT_NEAR(static_cast<double>(inkOutline), static_cast<double>(inkPk), 0.12 * static_cast<double>(inkPk));
    EXPECT_GT(compared, 100);
    FreeFont(pk);
    FreeFont(outline);
  }
}


// Every bad map line or file gives its message and leaves the font to the
// box entry after it; nothing crashes and nothing else is said.
TEST_F(Type1, BadMapsAndFilesGiveOneMessageAndTheBoxFallback) {
  SKIP_WITHOUT("cmr10.pfb");
  const std::string d = dir_.path() + "/";
  const std::string pfb = testutil::ReadFile(TexLiveFile("cmr10.pfb"));
  Put("garbage.pfb", std::string(4000, 'x'));
  Put("cut.pfb", pfb.substr(0, pfb.size() / 3));
  Put("short.enc", "/E [ /A /B ] def\n");
  struct Case {
    std::string map;
    int32_t scaled;
    std::string message;  // the lines before the box warnings; "" for none
  };
  const Case cases[] = {
      {"cmr10 CMR10 \" .167 SlantFont <cmr10.pfb\n", kTenPoint,
       "prog: \"" + d + "test.map\", line 1: unbalanced quote (font cmr10)\n"},
      {"% c\ncmr10 CMR10\n", kTenPoint, "prog: \"" + d + "test.map\", line 2: no outline file for cmr10\n"},
      {"cmr10 CMR10 \" E ReEncodeFont \" <nosuch.enc <cmr10.pfb\n", kTenPoint,
       "prog: cmr10: cannot find the encoding file nosuch.enc\n"},
      {"cmr10 CMR10 \" E ReEncodeFont \" <short.enc <cmr10.pfb\n", kTenPoint,
       "prog: " + d + "short.enc: fewer than 256 glyph names\n"},
      {"cmr10 CMR10 <nosuch-outline.pfb\n", kTenPoint,
       "prog: cmr10: cannot find the outline file nosuch-outline.pfb\n"},
      {"cmr10 CMR10 <garbage.pfb\n", kTenPoint,
       "prog: " + d + "garbage.pfb: unknown file format\nprog: (are you sure " + d +
           "garbage.pfb is a Type 1 font file?)\n"},
      {"cmr10 CMR10 <cut.pfb\n", kTenPoint,
       "prog: " + d + "cut.pfb: unknown file format\nprog: (are you sure " + d +
           "cut.pfb is a Type 1 font file?)\n"},
      {"cmr10 CMR10 \" 100 SlantFont \" <cmr10.pfb\n", kTenPoint,
       "prog: \"" + d + "test.map\", line 1: absurd transform (SlantFont 100, ExtendFont 1)\n"},
      {"cmr10 CMR10 \" -0.5 ExtendFont \" <cmr10.pfb\n", kTenPoint,
       "prog: \"" + d + "test.map\", line 1: absurd transform (SlantFont 0, ExtendFont -0.5)\n"},
      {"cmr10 CMR10 <cmr10.pfb\n", 2000 * 65536, "prog: cmr10: absurd size, 8302 dots to the em\n"},
      {"cmr5 CMR5 <cmr5.pfb\n", kTenPoint, ""},  // a font the map lacks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    ResetFontConfig();
    InitWithMap(c.map);
    Font* font = Open("cmr10", true, c.scaled);
    ASSERT_NE(font, nullptr) << err_;
    EXPECT_EQ(font->ops, &BoxOps);
    const std::string boxes = "prog: Warning: no font for cmr10";
    ASSERT_NE(err_.find(boxes), std::string::npos) << err_;
    EXPECT_EQ(err_.substr(0, err_.find(boxes)), c.message);
    FreeFont(font);
  }
}

TEST_F(Type1, AGlyphNameTheFontLacksIsReportedAndAdvancesUndrawn) {
  SKIP_WITHOUT("cmr10.pfb");
  std::string enc = "/Odd [\n";
  for (int code = 0; code < 256; ++code)
    enc += code == 65 ? "/A " : code == 66 ? "/nosuchglyph " : code == 0 ? "/Gamma " : "/.notdef ";
  Put("odd.enc", enc + "] def\n");
  InitWithMap("cmr10 CMR10 \" Odd ReEncodeFont \" <odd.enc <cmr10.pfb\n");
  Font* font = Open("cmr10", true);
  ASSERT_NE(font, nullptr) << err_;
  ASSERT_EQ(font->ops, &Type1Ops);
  // cmr10.tfm has characters 0 to 127: all but Gamma and A are lacking, one
  // by a name the font lacks (named in the warning), the rest .notdef.
  EXPECT_EQ(err_, "prog: " + std::string(font->path) +
                      " has no glyph \"nosuchglyph\" for character 66 and 125 more of cmr10; they are left blank\n");
  testing::internal::CaptureStderr();
  Glyph* a = GlyphOf(font, 65);
  Glyph* lacking = GlyphOf(font, 66);
  Glyph* notdef = GlyphOf(font, 67);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(a, nullptr);
  EXPECT_GT(a->width, 10);
  EXPECT_NE(GetRaster(a, font, 0), nullptr);
  // Both keep their TFM widths, and have no shape.
  for (Glyph* g : {lacking, notdef}) {
    ASSERT_NE(g, nullptr);
    EXPECT_GT(g->dviWidth, 0);
    EXPECT_EQ(g->width, 0);
    EXPECT_EQ(GetRaster(g, font, 0), nullptr);
  }
  FreeFont(font);
}

// Pass one places each character by the box it knows; pass two paints the
// raster there. Both come from the same rendering, also slanted, extended
// and magnified, and turn a quarter turn for landscape pages.
TEST_F(Type1, BothPassesGetTheSameBoxesAndTheRasterTurns) {
  SKIP_WITHOUT("cmr10.pfb");
  for (const char* line : {"cmr10 CMR10 <cmr10.pfb\n", "cmr10 CMR10 \" .167 SlantFont 1.2 ExtendFont \" <cmr10.pfb\n"}) {
    for (int32_t scaled : {kTenPoint, kTenPoint * 2}) {
      SCOPED_TRACE(std::string(line) + std::to_string(scaled));
      ResetFontConfig();
      InitWithMap(line);
      Font* metrics = Open("cmr10", false, scaled);
      Font* rasters = Open("cmr10", true, scaled);
      ASSERT_NE(metrics, nullptr);
      ASSERT_NE(rasters, nullptr);
      ASSERT_EQ(metrics->ops, &Type1Ops);
      for (int code = 0; code < 128; ++code) {
        Glyph* m = GlyphOf(metrics, code);
        Glyph* r = GlyphOf(rasters, code);
        ASSERT_EQ(m == nullptr, r == nullptr);
        if (m == nullptr) continue;
        EXPECT_EQ(m->raster, nullptr);  // pass one keeps no rasters
        EXPECT_EQ(std::vector<int32_t>({m->height, m->width, m->yOrigin, m->xOrigin, m->dviWidth}),
                  std::vector<int32_t>({r->height, r->width, r->yOrigin, r->xOrigin, r->dviWidth}))
            << code;
        if (r->width == 0) continue;
        Ink upright = InkOf(r, rasters);
        GetRaster(r, rasters, 3);
        EXPECT_EQ(r->height, m->width);
        EXPECT_EQ(r->xOrigin, m->height - 1 - m->yOrigin);
        GetRaster(r, rasters, 0);
        EXPECT_EQ(InkOf(r, rasters).dots, upright.dots);
      }
      FreeFont(metrics);
      FreeFont(rasters);
    }
  }
}

// FreeType's own monochrome rendering of one glyph, for comparison with
// what the driver learns without rendering.
struct Rendered {
  int32_t height = 0, width = 0, yOrigin = 0, xOrigin = 0;
  std::vector<uint8_t> rows;  // the raster in our layout
};

class FreeTypeRenderer {
 public:
  FreeTypeRenderer(const std::string& outline, double emDots, double slant, double extend,
                   const std::string& encodingPath) {
    if (FT_Init_FreeType(&library_) != 0 || FT_New_Face(library_, outline.c_str(), 0, &face_) != 0) return;
    FT_Set_Char_Size(face_, 0, std::lround(emDots * 64.0), 72, 72);
    FT_Matrix m = {std::lround(extend * 65536.0), std::lround(slant * 65536.0), 0, 0x10000};
    FT_Set_Transform(face_, &m, nullptr);
    if (!encodingPath.empty()) {
      std::string text = testutil::ReadFile(encodingPath);
      encoding_ = static_cast<Encoding*>(malloc(sizeof(Encoding)));
      const char* error = nullptr;
      if (ReadEncoding(reinterpret_cast<const uint8_t*>(text.data()), text.size(), encoding_, &error) != 0) return;
    } else {
      for (FT_Encoding e : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD})
        if (FT_Select_Charmap(face_, e) == 0) break;
    }
    ok_ = true;
  }
  ~FreeTypeRenderer() {
    free(encoding_);
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  bool ok() const { return ok_; }
  // Null for a code the outline has no glyph for.
  bool Render(int code, Rendered* out) {
    FT_UInt index = 0;
    if (encoding_ != nullptr) {
      if (strcmp(encoding_->names[code], ".notdef") != 0) {
        char name[kGlyphNameSize];
        memcpy(name, encoding_->names[code], sizeof name);
        index = FT_Get_Name_Index(face_, name);
      }
    } else if (face_->charmap != nullptr) {
      index = FT_Get_Char_Index(face_, static_cast<FT_ULong>(code));
    }
    if (index == 0) return false;
    if (FT_Load_Glyph(face_, index, FT_LOAD_TARGET_MONO) != 0 ||
        FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO) != 0)
      return false;
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& b = slot->bitmap;
    *out = Rendered{};
    if (b.rows == 0 || b.width == 0) return true;
    out->height = static_cast<int32_t>(b.rows);
    out->width = static_cast<int32_t>(b.width);
    out->yOrigin = slot->bitmap_top - 1;
    out->xOrigin = -slot->bitmap_left;
    const size_t rowBytes = (b.width + 7) / 8;
    for (unsigned row = 0; row < b.rows; ++row)
      for (size_t i = 0; i < rowBytes; ++i) {
        uint8_t byte = b.buffer[static_cast<size_t>(b.pitch) * row + i];
        if (i + 1 == rowBytes && b.width % 8 != 0) byte &= static_cast<uint8_t>(0xff00u >> (b.width % 8));
        out->rows.push_back(byte);
      }
    return true;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  Encoding* encoding_ = nullptr;
  bool ok_ = false;
};

// Pass one learns each glyph's box from the hinted outline without
// rendering it; pass two renders the glyph once. Both boxes, and pass
// two's raster, are exactly FreeType's rendering of that glyph: every
// glyph of the fonts the tests use, at small, text and display sizes,
// slanted, extended and narrowed, re-encoded and not.
TEST_F(Type1, GlyphBoxesAreExactlyThoseOfTheRenderedGlyphs) {
  SKIP_WITHOUT("cmr10.pfb");
  struct Case {
    std::string tfm, mapLine, outline, encoding;
  };
  std::vector<Case> cases;
  for (const char* cm : {"cmr10", "cmmi10", "cmsl10", "cmsy10", "cmex10", "cmbx10", "cmtt10"})
    cases.push_back({cm, std::string(cm) + " X <" + cm + ".pfb", TexLiveFile(std::string(cm) + ".pfb"), ""});
  cases.push_back({"cmr10", "cmr10 X \" .167 SlantFont 1.2 ExtendFont \" <cmr10.pfb", TexLiveFile("cmr10.pfb"), ""});
  cases.push_back({"cmr10", "cmr10 X \" -0.3 SlantFont 0.82 ExtendFont \" <cmr10.pfb", TexLiveFile("cmr10.pfb"), ""});
  if (!TexLiveFile("lmr10.pfb").empty() && !TexLiveFile("ec-lmr10.tfm").empty())
    cases.push_back({"ec-lmr10", "ec-lmr10 X \" enclmec ReEncodeFont \" <lm-ec.enc <lmr10.pfb",
                     TexLiveFile("lmr10.pfb"), TexLiveFile("lm-ec.enc")});
  if (!TexLiveFile("utmr8a.pfb").empty() && !TexLiveFile("ptmr8r.tfm").empty())
    cases.push_back({"ptmr8r", "ptmr8r X \" TeXBase1Encoding ReEncodeFont \" <8r.enc <utmr8a.pfb",
                     TexLiveFile("utmr8a.pfb"), TexLiveFile("8r.enc")});
  int compared = 0;
  for (const Case& c : cases) {
    for (int32_t scaled : {kTenPoint / 2, kTenPoint, kTenPoint * 1728 / 1000, kTenPoint * 10}) {
      SCOPED_TRACE(c.mapLine + " at " + std::to_string(scaled));
      ResetFontConfig();
      // The TFM file is TeX Live's, found through its search.
      Put("test.map", c.mapLine + "\n");
      FontConfigInit(Put("fontdesc", "font type1 * 0 " + dir_.File("test.map") + "\n").c_str());
      Font* metrics = Open(c.tfm.c_str(), false, scaled, kTenPoint);
      Font* rasters = Open(c.tfm.c_str(), true, scaled, kTenPoint);
      ASSERT_NE(metrics, nullptr) << err_;
      ASSERT_NE(rasters, nullptr) << err_;
      ASSERT_EQ(metrics->ops, &Type1Ops);
      MapEntry entry;
      const char* why = nullptr;
      ASSERT_TRUE(ParseMapLine(c.mapLine.data(), c.mapLine.size(), &entry, &why));
      FreeTypeRenderer freetype(c.outline, scaled * TheConversion.pixelsPerUnit, entry.slant, entry.extend,
                                c.encoding);
      ASSERT_TRUE(freetype.ok());
      for (int code = metrics->minCode; code < metrics->endCode; ++code) {
        Glyph* m = GlyphOf(metrics, code);
        Glyph* r = GlyphOf(rasters, code);
        if (m == nullptr) continue;
        ASSERT_NE(r, nullptr);
        Rendered want;
        if (!freetype.Render(code, &want)) {
          EXPECT_EQ(m->width, 0) << code;
          continue;
        }
        const std::vector<int32_t> box = {want.height, want.width, want.yOrigin, want.xOrigin};
        EXPECT_EQ(std::vector<int32_t>({m->height, m->width, m->yOrigin, m->xOrigin}), box) << code;
        EXPECT_EQ(std::vector<int32_t>({r->height, r->width, r->yOrigin, r->xOrigin}), box) << code;
        const uint8_t* raster = GetRaster(r, rasters, 0);
        if (want.rows.empty()) continue;
        ASSERT_NE(raster, nullptr) << code;
        EXPECT_TRUE(std::equal(want.rows.begin(), want.rows.end(), raster)) << code;
        ++compared;
      }
      FreeFont(metrics);
      FreeFont(rasters);
    }
  }
  EXPECT_GT(compared, 5000);
}

// Fonts of one outline file share its face: sizes and transforms must not
// leak from one font into another, however their glyphs are asked for.
TEST_F(Type1, FontsOfOneOutlineKeepTheirOwnSizeAndShape) {
  SKIP_WITHOUT("cmr10.pfb");
  const char* lines[] = {"cmr10 X <cmr10.pfb\n", "cmr10 X \" .3 SlantFont 1.5 ExtendFont \" <cmr10.pfb\n"};
  const int32_t sizes[] = {kTenPoint, kTenPoint * 3};
  // Each alone.
  std::map<std::pair<int, int>, std::vector<int32_t>> alone;
  for (int l = 0; l < 2; ++l)
    for (int z = 0; z < 2; ++z) {
      ResetFontConfig();
      InitWithMap(lines[l]);
      Font* f = Open("cmr10", true, sizes[z]);
      ASSERT_NE(f, nullptr) << err_;
      for (int code = 0; code < 128; ++code)
        if (Glyph* g = GlyphOf(f, code)) {
          for (int32_t v : {g->height, g->width, g->yOrigin, g->xOrigin}) alone[{l, z}].push_back(v);
          const uint8_t* raster = GetRaster(g, f, 0);
          for (int64_t i = 0; raster != nullptr && i < RasterBytesOf(g); ++i) alone[{l, z}].push_back(raster[i]);
        }
      FreeFont(f);
    }
  // All four open at once, their glyphs asked for in turn.
  std::vector<Font*> fonts;
  std::map<std::pair<int, int>, std::vector<int32_t>> together;
  for (int l = 0; l < 2; ++l) {
    ResetFontConfig();
    InitWithMap(lines[l]);
    for (int z = 0; z < 2; ++z) {
      fonts.push_back(Open("cmr10", true, sizes[z]));
      ASSERT_NE(fonts.back(), nullptr) << err_;
    }
  }
  for (int code = 0; code < 128; ++code)
    for (int i = 0; i < 4; ++i)
      if (Glyph* g = GlyphOf(fonts[i], code)) {
        std::vector<int32_t>& out = together[{i / 2, i % 2}];
        for (int32_t v : {g->height, g->width, g->yOrigin, g->xOrigin}) out.push_back(v);
        const uint8_t* raster = GetRaster(g, fonts[i], 0);
        for (int64_t k = 0; raster != nullptr && k < RasterBytesOf(g); ++k) out.push_back(raster[k]);
      }
  EXPECT_TRUE(together == alone);
  EXPECT_NE(alone[std::make_pair(0, 0)], alone[std::make_pair(1, 0)]);
  // The face outlives any one of its fonts.
  FreeFont(fonts[0]);
  FreeFont(fonts[3]);
  Glyph* g = GlyphOf(fonts[1], 'x');
  ASSERT_NE(g, nullptr);
  EXPECT_NE(GetRaster(g, fonts[1], 0), nullptr);
  FreeFont(fonts[1]);
  FreeFont(fonts[2]);
}

// The map is read once while it stays the same file; a map that changes
// between fonts is read again.
TEST_F(Type1, AMapThatChangesIsReadAgain) {
  SKIP_WITHOUT("cmr10.pfb");
  InitWithMap("cmr10 X <cmr10.pfb\n");
  Font* first = Open("cmr10", true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ops, &Type1Ops);
  Font* again = Open("cmr10", true);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->ops, &Type1Ops);
  // Another map at the same path, of another length: cmr10 is gone.
  Put("test.map", "cmr5 X <cmr5.pfb\ncmsl10 X <cmsl10.pfb\n");
  Font* gone = Open("cmr10", true);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->ops, &BoxOps);
  for (Font* f : {first, again, gone}) FreeFont(f);
}

// With TeX Live's search, a font without a METAFONT source is looked for
// as an outline before any PK file; a font with one keeps its PK file, and
// one the map lacks still finds its PK file.
TEST_F(Type1, AFontWithoutMetafontSourceIsAskedForAsAnOutlineFirst) {
  SKIP_WITHOUT("lmr10.pfb");
  SKIP_WITHOUT("ec-lmr10.tfm");
  SKIP_WITHOUT("cmr10.mf");
  SKIP_WITHOUT("psfonts.map");
  // PK files of all three: cmr10's own, and stand-ins under the other names.
  std::filesystem::create_directories(dir_.File("pk"));
  const std::string pk = testutil::ReadFile(testutil::Fixture("pk/cmr10.300pk"));
  for (const char* name : {"cmr10", "ec-lmr10", "nomapfont10"}) Put(std::string("pk/") + name + ".300pk", pk);
  testutil::DviBuilder b;
  b.Define(0, "cmr10");
  b.Define(1, "ec-lmr10");
  b.Define(2, "nomapfont10");
  b.Bop(1);
  for (int f = 0; f < 3; ++f) {
    b.Font(f);
    b.SetChar('A');
  }
  b.Eop();
  Put("doc.dvi", b.Finish());
  const std::string config =
      Put("texlive.fontdesc", "texlive pk * 2\ntexlive type1 * 0\ntexlive tfm versatec 0\n");
  const std::vector<std::string> env = {"TEXFONTDESC=" + config, "PKFONTS=" + dir_.File("pk"), "MKTEXPK=0",
                                        "HOME=" + dir_.path()};
  testutil::RunResult first = testutil::Run({PAGERAST1_BIN, "-s", dir_.File("doc.dvi")}, "", env);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  testutil::RunResult second = testutil::Run({PAGERAST2_BIN, "-d"}, first.out, env);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find(" cmr10.300pk\n"), std::string::npos) << second.err;
  EXPECT_NE(second.err.find(" lmr10.pfb\n"), std::string::npos) << second.err;
  EXPECT_EQ(second.err.find("ec-lmr10.300pk"), std::string::npos) << second.err;
  EXPECT_NE(second.err.find(" nomapfont10.300pk\n"), std::string::npos) << second.err;
}

// Glyphs loaded ahead by a font's own thread are exactly those loaded in
// place: every field of every glyph and every word said, for plain,
// slanted and far too wide fonts, and for fonts of one outline file at
// once (their threads share its face one after the other). Only fonts
// opened without rasters are loaded ahead.
TEST_F(Type1, GlyphsLoadedAheadAreThoseLoadedInPlace) {
  SKIP_WITHOUT("cmr10.pfb");
  InitWithMap("cmr10 X <cmr10.pfb\ncmsl10 X \" .3 SlantFont \" <cmr10.pfb\n"
              "cmbx10 X \" 10 ExtendFont \" <cmr10.pfb\n");
  struct Case {
    const char* name;
    int32_t scaled;
    bool warns;  // some glyph's box is too large to hold
  } const cases[] = {
      {"cmr10", kTenPoint, false},
      {"cmsl10", 3 * kTenPoint / 2, false},
      {"cmbx10", 700 << 16, true},
  };
  struct Loaded {
    std::vector<Font*> fonts;
    std::string said;
  };
  auto load = [&](bool ahead) {
    Loaded l;
    for (const Case& c : cases) {
      Font* font = Open(c.name, false, c.scaled, kTenPoint);
      EXPECT_NE(font, nullptr) << c.name << err_;
      if (font == nullptr) continue;
      EXPECT_TRUE(!ahead || StartGlyphBoxesAhead(font));
      l.fonts.push_back(font);
    }
    testing::internal::CaptureStderr();
    for (Font* font : l.fonts)
      for (int32_t code = font->minCode; code < font->endCode; ++code)
        if (GlyphSlot(font, code) == nullptr) LoadGlyph(font, code);
    l.said = testing::internal::GetCapturedStderr();
    return l;
  };
  const Loaded inPlace = load(false);
  const Loaded ahead = load(true);
  ASSERT_EQ(inPlace.fonts.size(), std::size(cases));
  ASSERT_EQ(ahead.fonts.size(), std::size(cases));
  EXPECT_EQ(ahead.said, inPlace.said);
  EXPECT_NE(inPlace.said.find("FreeType gave an unusable bitmap"), std::string::npos) << inPlace.said;
  for (size_t f = 0; f < std::size(cases); ++f) {
    SCOPED_TRACE(cases[f].name);
    Font* a = ahead.fonts[f];
    Font* b = inPlace.fonts[f];
    ASSERT_EQ(a->endCode, b->endCode);
    int boxes = 0;
    for (int32_t code = a->minCode; code < a->endCode; ++code) {
      const Glyph* x = GlyphSlot(a, code);
      const Glyph* y = GlyphSlot(b, code);
      ASSERT_TRUE(x != nullptr && y != nullptr) << code;
      EXPECT_EQ(x->flags, y->flags) << code;
      EXPECT_EQ(x->tfmWidth, y->tfmWidth) << code;
      EXPECT_EQ(x->dviWidth, y->dviWidth) << code;
      EXPECT_EQ(x->height, y->height) << code;
      EXPECT_EQ(x->width, y->width) << code;
      EXPECT_EQ(x->yOrigin, y->yOrigin) << code;
      EXPECT_EQ(x->xOrigin, y->xOrigin) << code;
      EXPECT_EQ(x->raster, nullptr) << code;
      if (x->height > 0) ++boxes;
    }
    if (!cases[f].warns) {
      EXPECT_GT(boxes, 100);
    }
  }
  for (const Loaded* l : {&inPlace, &ahead})
    for (Font* font : l->fonts) FreeFont(font);

  // A font opened for rasters draws in place.
  Font* drawn = Open("cmr10", true);
  ASSERT_NE(drawn, nullptr) << err_;
  EXPECT_FALSE(StartGlyphBoxesAhead(drawn));
  FreeFont(drawn);
}

// What the loading of a font's glyphs says comes where it came when they
// were loaded as the font was defined: before what the search for the
// next font says, before the pages, in every way pass one prints.
TEST_F(Type1, WhatGlyphsLoadedAheadSayComesInTheFontsOrder) {
  SKIP_WITHOUT("cmr10.pfb");
  Put("test.map", "cmbx10 X \" 10 ExtendFont \" <cmr10.pfb\ncmr10 X <cmr10.pfb\n");
  const std::string config = Put("fontdesc", "font type1 * 0 " + dir_.File("test.map") + "\nfont box * 0 " +
                                                 testutil::Fixture("tfm") + "/%f.tfm\n");
  testutil::DviBuilder b;
  b.Define(0, "cmbx10", 700 << 16, kTenPoint);  // every glyph too wide: one warning
  b.Define(1, "cmr10", kTenPoint, kTenPoint);
  b.Define(2, "cmr7", 7 << 16, 7 << 16);         // no outline: boxes, with three lines
  b.Bop(1);
  b.Font(1);
  b.Down(100 << 16);
  b.Put1('A');
  b.Special("ps: gsave");
  b.Eop();
  Put("order.dvi", b.Finish());
  const std::vector<std::string> env = {"TEXFONTDESC=" + config};
  const std::string program = std::string(PAGERAST1_BIN) + ": ";
  const std::string wide = program + TexLiveFile("cmr10.pfb") + ", glyph ";
  const std::string boxes = program + "Warning: no font for cmr7\n";
  for (const char* option : {"-s", "-S"}) {
    SCOPED_TRACE(option);
    testutil::RunResult r = testutil::Run({PAGERAST1_BIN, option, dir_.File("order.dvi")}, "", env);
    ASSERT_EQ(r.status, 0) << r.err;
    // The wide font's one warning first, then the search for cmr7, then
    // the page's special.
    EXPECT_EQ(r.err.find(wide), 0u) << r.err;
    EXPECT_LT(r.err.find("FreeType gave an unusable bitmap"), r.err.find('\n')) << r.err;
    EXPECT_EQ(r.err.find(wide, 1), std::string::npos) << r.err;
    const size_t boxesAt = r.err.find(boxes);
    EXPECT_NE(boxesAt, std::string::npos) << r.err;
    EXPECT_LT(boxesAt, r.err.find("ps: gsave")) << r.err;
  }
}

// A small DVI file that defines an outline font at a hundred sizes near
// the largest allowed and sets most of its characters at each: the glyph
// boxes cost pass one no rendering, and pass two renders only what its
// raster budget allows, stopping with one line after the pages it could
// draw, which are whole. Glyphs too large to hold (ExtendFont 10) are
// left blank with one warning per font.
TEST_F(Type1, AnOutlineFontAtAHundredHugeSizesEndsWithOneMessage) {
  SKIP_WITHOUT("cmr10.pfb");
  testutil::DviBuilder b;
  b.maxHeight = 11 * 72 * 65536;
  b.maxWidth = 8 * 72 * 65536;
  constexpr int kFonts = 100;
  for (int f = 0; f < kFonts; ++f) {
    b.Define(f, "cmr10", (700 << 16) + f * (1 << 15), kTenPoint);
    b.Bop(f + 1);
    b.Font(f);
    b.Down(600 << 16);
    for (int code = 33; code < 127; ++code) {
      b.Put1(code);
      if (code % 8 == 0) b.Right(100 << 16);
    }
    b.Eop();
  }
  Put("huge.dvi", b.Finish());
  ASSERT_LT(testutil::ReadFile(dir_.File("huge.dvi")).size(), 50000u);
  struct Case {
    const char* mapLine;
    bool refusedGlyphs;  // glyphs past the size a glyph may have
  } const cases[] = {
      {"cmr10 X <cmr10.pfb\n", false},
      {"cmr10 X \" 10 ExtendFont \" <cmr10.pfb\n", true},
  };
  const std::string budget = " would take more than 128 MB\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mapLine);
    Put("test.map", c.mapLine);
    const std::string config = Put("fontdesc", "font type1 * 0 " + dir_.File("test.map") + "\n");
    const std::vector<std::string> env = {"TEXFONTDESC=" + config};
    testutil::RunResult first = testutil::Run({PAGERAST1_BIN, dir_.File("huge.dvi")}, "", env);
    ASSERT_EQ(first.status, 0) << first.err;
    testutil::RunResult second = testutil::Run({PAGERAST2_BIN}, first.out, env);
    rledecode::Result images = rledecode::DecodeAll(second.out);
    EXPECT_TRUE(images.ok) << images.error;
    if (second.status != 0) {
      // One line, the last, after the pages before it.
      EXPECT_EQ(second.status, 1);
      const size_t at = second.err.find("pagerast2: the glyph rasters of cmr10 scaled ");
      ASSERT_NE(at, std::string::npos) << second.err.substr(0, 2000);
      EXPECT_EQ(second.err.size() - budget.size(), second.err.find(budget)) << second.err.substr(0, 2000);
      EXPECT_GT(images.images.size(), 0u);
      EXPECT_LT(images.images.size(), static_cast<size_t>(kFonts));
    } else {
      EXPECT_EQ(images.images.size(), static_cast<size_t>(kFonts));
    }
    for (const testutil::RunResult* pass : {&first, &second}) {
      size_t refusals = 0;
      for (size_t at = 0; (at = pass->err.find("FreeType gave an unusable bitmap", at)) != std::string::npos; ++at)
        ++refusals;
      // Pass one places no character it has no raster for: pass two never
      // meets those glyphs.
      EXPECT_LE(refusals, static_cast<size_t>(kFonts));
      if (pass == &first) {
        EXPECT_EQ(refusals > 0, c.refusedGlyphs);
      }
    }
  }
}

// Whole documents drawn from Computer Modern's outlines and from its PK
// files: the same pages, the ink of each within a dot or two of the
// other's, upright and turned for landscape.
TEST_F(Type1, DocumentsFromOutlinesMatchThePkRouteUprightAndLandscape) {
  SKIP_WITHOUT("cmr10.pfb");
  std::string map;
  for (const char* name : {"cmr10", "cmr7", "cmr5", "cmmi10", "cmmi7", "cmmi5", "cmsy10", "cmsy7", "cmsy5",
                           "cmex10", "cmbx10", "cmti10", "cmsl10", "cmtt10"})
    map += std::string(name) + " X <" + name + ".pfb\n";
  Put("cm.map", map);
  const std::string pkConfig = Put("pk.fontdesc", "font pk * 2 " + testutil::Fixture("pk") + "/%f.%dpk\n");
  const std::string outlineConfig = Put("outline.fontdesc", "font type1 * 0 " + dir_.File("cm.map") + "\n");
  // What the passes say about the document itself is the same either way.
  auto render = [&](const std::string& config, const std::string& dvi, bool landscape, std::string* said) {
    std::vector<std::string> env = {"TEXFONTDESC=" + config};
    std::vector<std::string> one = {PAGERAST1_BIN, "-s"};
    if (landscape) one.push_back("-h");
    one.push_back(testutil::Fixture("dvi/" + dvi));
    testutil::RunResult first = testutil::Run(one, "", env);
    EXPECT_EQ(first.status, 0) << first.err;
    *said = first.err;
    testutil::RunResult second = testutil::Run({PAGERAST2_BIN, "-s", "-x", "1", "-y", "1"}, first.out, env);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    return rledecode::DecodeAll(second.out);
  };
  for (auto [dvi, landscape] : {std::pair{"fonts.dvi", false}, std::pair{"landscape.dvi", true}}) {
    SCOPED_TRACE(dvi);
    std::string saidPk, saidOutline;
    rledecode::Result pk = render(pkConfig, dvi, landscape, &saidPk);
    rledecode::Result outline = render(outlineConfig, dvi, landscape, &saidOutline);
    EXPECT_EQ(saidOutline, saidPk);
    ASSERT_TRUE(pk.ok && outline.ok) << pk.error << outline.error;
    ASSERT_EQ(pk.images.size(), outline.images.size());
    for (size_t page = 0; page < pk.images.size(); ++page) {
      const rledecode::Image& a = pk.images[page];
      const rledecode::Image& b = outline.images[page];
      ASSERT_EQ(std::make_pair(a.xlen, a.ylen), std::make_pair(b.xlen, b.ylen));
      // At one dot per pixel, ink is a grey of 255.
      auto ink = [](const rledecode::Image& image, int x, int y) {
        return image.Inside(x, y) && image.Grey(x, y) != 0;
      };
      // Ink of one farther than two dots from any ink of the other.
      auto stray = [&](const rledecode::Image& from, const rledecode::Image& to, size_t* total) {
        size_t far = 0;
        for (int y = 0; y < from.ylen; ++y)
          for (int x = 0; x < from.xlen; ++x) {
            if (!ink(from, x, y)) continue;
            ++*total;
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy)
              for (int dx = -2; dx <= 2 && !near; ++dx) near = ink(to, x + dx, y + dy);
            far += !near;
          }
        return far;
      };
      size_t inkPk = 0, inkOutline = 0;
      size_t strayPk = stray(a, b, &inkPk), strayOutline = stray(b, a, &inkOutline);
      SCOPED_TRACE("page " + std::to_string(page + 1) + ": ink " + std::to_string(inkPk) + " and " +
                   std::to_string(inkOutline) + ", stray " + std::to_string(strayPk) + " and " +
                   std::to_string(strayOutline));
      ASSERT_GT(inkPk, 1000u);
      EXPECT_NEAR(static_cast<double>(inkOutline), static_cast<double>(inkPk), 0.12 * static_cast<double>(inkPk));
      EXPECT_LE(strayPk + strayOutline, inkPk / 100);
    }
  }
}

// An image as ink per dot (0 none, 1 full), top row first.
struct InkImage {
  int width = 0, height = 0;
  std::vector<double> ink;
  double At(int x, int y) const { return ink[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  // The smallest box holding every dot with ink: left, top, right, bottom.
  std::vector<int> Box() const {
    std::vector<int> box = {width, height, -1, -1};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (At(x, y) > 0) box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    return box;
  }
  double Total() const {
    double sum = 0;
    for (double v : ink) sum += v;
    return sum;
  }
};

InkImage InkOfPng(const std::string& path) {
  InkImage out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) return out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  for (uint8_t v : grey) out.ink.push_back((255.0 - v) / 255.0);
  return out;
}

InkImage InkOfRle(const rledecode::Image& image) {
  InkImage out;
  out.width = image.xlen;
  out.height = image.ylen;
  for (int y = image.ylen - 1; y >= 0; --y)
    for (int x = 0; x < image.xlen; ++x) out.ink.push_back(image.Grey(x, y) / 255.0);
  return out;
}


class Type1Documents : public Type1 {
 protected:
  // The document tests/fixtures/src/NAME.tex, set by latex, drawn by both
  // passes with the shipped configuration and compared with dvipng's
  // FreeType rendering of the same DVI file at 300 dpi.
  void MatchesDvipng(const std::string& name) {
    for (const char* tool : {"latex", "dvipng"})
      if (testutil::Run({"/bin/sh", "-c", std::string("command -v ") + tool}).status != 0)
        GTEST_SKIP() << tool << " is not installed";
    const std::string d = dir_.path();
    Put(name + ".tex", testutil::ReadFile(testutil::Fixture("src/" + name + ".tex")));
    testutil::RunResult tex = testutil::Run(
        {"/bin/sh", "-c", "cd '" + d + "' && latex -interaction=batchmode " + name + ".tex && latex -interaction=batchmode " + name +
         ".tex"},
        "", {"MKTEXTFM=0", "MKTEXPK=0"});
    ASSERT_EQ(tex.status, 0) << testutil::ReadFile(dir_.File(name + ".log"));
    testutil::RunResult png = testutil::Run(
        {"/bin/sh", "-c", "cd '" + d + "' && dvipng -q -D 300 -T tight -o dvipng-%d.png " + name + ".dvi"});
    ASSERT_EQ(png.status, 0) << png.err;

    std::vector<std::string> env = {"TEXFONTDESC=" + std::string(PAGERAST_SOURCE_DIR) + "/config/texlive.fontdesc",
                                    "MKTEXPK=0"};
    testutil::RunResult first = testutil::Run({PAGERAST1_BIN, "-s", dir_.File(name + ".dvi")}, "", env);
    ASSERT_EQ(first.status, 0) << first.err;
    // LaTeX's header \special for PostScript drivers is all it mentions:
    // every font is found, none replaced by boxes.
    EXPECT_EQ(first.err, std::string(PAGERAST1_BIN) + ": warning: ignoring \\special\n");
    testutil::RunResult second = testutil::Run({PAGERAST2_BIN, "-s", "-x", "1", "-y", "1"}, first.out, env);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    rledecode::Result ours = rledecode::DecodeAll(second.out);
    ASSERT_TRUE(ours.ok && ours.images.size() == 1) << ours.error;

    InkImage a = InkOfRle(ours.images[0]);
    InkImage b = InkOfPng(dir_.File("dvipng-1.png"));
    ASSERT_GT(b.width, 0);
    // dvipng's tight image is the page's ink box: ours has the same size,
    // so the first and last characters on every side sit where dvipng's do.
    std::vector<int> box = a.Box();
    EXPECT_NEAR(box[2] - box[0] + 1, b.width, 1);
    EXPECT_NEAR(box[3] - box[1] + 1, b.height, 1);
    EXPECT_NEAR(a.Total(), b.Total(), 0.05 * b.Total());
    // Ink per glyph-sized cell of 24 by 24 dots, ours placed on dvipng's by
    // the ink boxes: no cell dvipng inks is blank in ours, and nine in ten
    // are within a quarter of dvipng's ink (the rest differ by a dot or two
    // of a glyph's edge crossing a cell's).
    constexpr int kCell = 24;
    std::map<std::pair<int, int>, std::pair<double, double>> cells;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) cells[{x / kCell, y / kCell}].second += b.At(x, y);
    for (int y = box[1]; y <= box[3]; ++y)
      for (int x = box[0]; x <= box[2]; ++x) cells[{(x - box[0]) / kCell, (y - box[1]) / kCell}].first += a.At(x, y);
    int inked = 0, close = 0;
    for (const auto& [cell, ink] : cells) {
      if (ink.second < 20) continue;
      ++inked;
      EXPECT_GT(ink.first, 0) << "cell " << cell.first << "," << cell.second << " is blank";
      close += std::abs(ink.first - ink.second) <= 0.25 * ink.second;
    }
    EXPECT_GT(inked, 300);
    EXPECT_GE(close, inked * 9 / 10) << close << " of " << inked;
  }

  // A LaTeX page in Times, Helvetica and Courier: the URW fonts through
  // virtual fonts, 8r re-encoding and a slanted font.
};

TEST_F(Type1Documents, TimesMatchesDvipng) {
  SKIP_WITHOUT("utmr8a.pfb");
  MatchesDvipng("times");
}

// A LaTeX page of Times, Helvetica and Courier at all ten sizes, upright,
// bold, italic, small capitals and slanted: more than a hundred fonts
// reach the page stream through the virtual fonts, and both passes take
// them all.
TEST_F(Type1Documents, ThreeFamiliesAtTenSizesAreNotTooManyFonts) {
  SKIP_WITHOUT("utmr8a.pfb");
  if (testutil::Run({"/bin/sh", "-c", "command -v latex"}).status != 0) GTEST_SKIP() << "latex is not installed";
  std::string body;
  for (const char* family : {"\\rmfamily", "\\sffamily", "\\ttfamily"})
    for (const char* size : {"tiny", "scriptsize", "footnotesize", "small", "normalsize", "large", "Large", "LARGE",
                             "huge", "Huge"})
      body += std::string("{\\") + size + " " + family +
              " Text \\textbf{Bold} \\textit{Italic} \\textbf{\\textit{Both}} \\textsc{Caps} \\textsl{Slanted}}\\par\n";
  Put("many.tex", "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\usepackage{times}\n"
                  "\\begin{document}\n" + body + "\\end{document}\n");
  const std::string d = dir_.path();
  testutil::RunResult tex = testutil::Run(
      {"/bin/sh", "-c", "cd '" + d + "' && latex -interaction=batchmode many.tex"}, "", {"MKTEXTFM=0", "MKTEXPK=0"});
  ASSERT_EQ(tex.status, 0) << testutil::ReadFile(dir_.File("many.log"));
  std::vector<std::string> env = {"TEXFONTDESC=" + std::string(PAGERAST_SOURCE_DIR) + "/config/texlive.fontdesc",
                                  "MKTEXPK=0"};
  testutil::RunResult first = testutil::Run({PAGERAST1_BIN, "-s", dir_.File("many.dvi")}, "", env);
  ASSERT_EQ(first.status, 0) << first.err;
  const testutil::ReadBack stream = testutil::ReadStream(first.out);
  EXPECT_GT(stream.fonts.size(), 127u);
  EXPECT_EQ(stream.header, 4);
  testutil::RunResult second = testutil::Run({PAGERAST2_BIN, "-s", "-x", "2", "-y", "2"}, first.out, env);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  rledecode::Result image = rledecode::DecodeAll(second.out);
  ASSERT_TRUE(image.ok && image.images.size() == 1) << image.error;
  // Every one of the thirty lines is drawn: ink on thirty stretches of rows.
  const rledecode::Image& page = image.images[0];
  int stretches = 0;
  bool inStretch = false;
  for (int y = page.ylen - 1; y >= 0; --y) {
    bool inked = false;
    for (int x = 0; x < page.xlen && !inked; ++x) inked = page.Grey(x, y) != 0;
    if (inked && !inStretch) ++stretches;
    inStretch = inked;
  }
  EXPECT_GE(stretches, 30);
}

// A T1 page in Latin Modern: outline fonts re-encoded by the map's
// cm-super-style encodings (Debian's lmodern package).
TEST_F(Type1Documents, LatinModernMatchesDvipng) {
  SKIP_WITHOUT("lmr10.pfb");
  SKIP_WITHOUT("lmodern.sty");
  MatchesDvipng("lmodern");
}

TEST(FontMap, ReadsTheLinesTeXLiveWrites) {
  struct Case {
    const char* line;
    const char* tfm;
    const char* ps;
    const char* font;
    const char* encodingFile;
    const char* encodingName;
    double slant, extend;
  };
  const Case cases[] = {
      {"cmr10 CMR10 <cmr10.pfb", "cmr10", "CMR10", "cmr10.pfb", "", "", 0, 1},
      {"ptmr8r NimbusRomNo9L-Regu \" TeXBase1Encoding ReEncodeFont \" <8r.enc <utmr8a.pfb", "ptmr8r",
       "NimbusRomNo9L-Regu", "utmr8a.pfb", "8r.enc", "TeXBase1Encoding", 0, 1},
      {"ptmro8r NimbusRomNo9L-Regu \" .167 SlantFont TeXBase1Encoding ReEncodeFont \" <8r.enc <utmr8a.pfb",
       "ptmro8r", "NimbusRomNo9L-Regu", "utmr8a.pfb", "8r.enc", "TeXBase1Encoding", 0.167, 1},
      {"pcrr8rn Courier \"-0.5 SlantFont 0.82 ExtendFont\" <<ucrr8a.pfa", "pcrr8rn", "Courier", "ucrr8a.pfa",
       "", "", -0.5, 0.82},
      // pdfTeX's flags, "< file" and "<[" encodings, tabs and a CR.
      {"eufm10 EUFM10 4 < eufm10.pfb\r", "eufm10", "EUFM10", "eufm10.pfb", "", "", 0, 1},
      {"x\tX\t<[t1.vec\t<x.pfb", "x", "X", "x.pfb", "t1.vec", "", 0, 1},
      {"  cmr5 CMR5 <cmr5.pfb  ", "cmr5", "CMR5", "cmr5.pfb", "", "", 0, 1},
      {"zpzdr-reversed ZapfDingbats", "zpzdr-reversed", "ZapfDingbats", "", "", "", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MapEntry e;
    const char* error = "untouched";
    ASSERT_TRUE(ParseMapLine(c.line, strlen(c.line), &e, &error)) << error;
    EXPECT_STREQ(e.tfmName, c.tfm);
    EXPECT_STREQ(e.psName, c.ps);
    EXPECT_STREQ(e.fontFile, c.font);
    EXPECT_STREQ(e.encodingFile, c.encodingFile);
    EXPECT_STREQ(e.encodingName, c.encodingName);
    EXPECT_DOUBLE_EQ(e.slant, c.slant);
    EXPECT_DOUBLE_EQ(e.extend, c.extend);
  }
  for (const char* quiet : {"", "   ", "% comment", "# hash", "* star", "; semicolon", "\t"}) {
    MapEntry e;
    const char* error = "untouched";
    EXPECT_FALSE(ParseMapLine(quiet, strlen(quiet), &e, &error)) << quiet;
    EXPECT_EQ(error, nullptr) << quiet;
  }
}

TEST(FontMap, RefusesMalformedLinesWithTheReason) {
  const std::string longName(300, 'a');
  const std::pair<std::string, const char*> cases[] = {
      {"cmr10 CMR10 \" .167 SlantFont <cmr10.pfb", "unbalanced quote"},
      {"cmr10 CMR10 \" SlantFont \" <cmr10.pfb", "PostScript in quotes without an operator"},
      {"cmr10 CMR10 \" x1 SlantFont \" <cmr10.pfb", "no number before SlantFont or ExtendFont"},
      {"cmr10 CMR10 \" .167 \" <cmr10.pfb", "PostScript in quotes without an operator"},
      {"cmr10 CMR10 \" 3 dict begin \" <cmr10.pfb", "unknown PostScript operator in quotes"},
      {"cmr10 CMR10 \" 1 2 3 4 5 6 7 8 9 \"", "too much PostScript in quotes"},
      {"cmr10 CMR10 \" E ReEncodeFont \" <cmr10.pfb", "ReEncodeFont without an encoding file"},
      {"cmr10 CMR10 <", "\"<\" without a file name"},
      {"cmr10 CMR10 <a.pfb <b.pfb", "two font files"},
      {"cmr10 CMR10 <a.enc <b.enc <a.pfb", "two encoding files"},
      {"<cmr10.pfb", "a file before the TFM name"},
      {"\"1 SlantFont\" cmr10", "PostScript before the TFM name"},
      {"cmr10 CMR10 extra <cmr10.pfb", "unexpected word"},
      {"cmr10 CMR10 <" + longName, "bad file name"},
      {longName + " X", "bad TFM name"},
      {std::string("cmr10 CM\x01R10"), "bad PostScript name"},
  };
  for (const auto& [line, reason] : cases) {
    SCOPED_TRACE(line);
    MapEntry e;
    const char* error = nullptr;
    EXPECT_FALSE(ParseMapLine(line.data(), line.size(), &e, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, reason);
  }
}

TEST(FontMap, FindsTheFontsOwnLineAndParsesNoOther) {
  const std::string map =
      "% header\n"
      "cmr10x broken \" 1 Nonsense \"\n"  // another font: never parsed
      "cmr5 CMR5 <cmr5.pfb\n"
      "cmr10 CMR10 <cmr10.pfb\n"
      "cmr10 Second <second.pfb\n"
      "bad \"\n"
      "last LAST <last.pfb";  // no final newline
  auto find = [&](const char* name, MapEntry* e, int* line, const char** error) {
    return FindMapEntry(reinterpret_cast<const uint8_t*>(map.data()), map.size(), name, e, line, error);
  };
  MapEntry e;
  int line = 0;
  const char* error = nullptr;
  ASSERT_EQ(find("cmr10", &e, &line, &error), 1);
  EXPECT_STREQ(e.fontFile, "cmr10.pfb");  // the first line of the name wins
  EXPECT_EQ(line, 4);
  ASSERT_EQ(find("last", &e, &line, &error), 1);
  EXPECT_STREQ(e.fontFile, "last.pfb");
  EXPECT_EQ(find("cmr", &e, &line, &error), 0);
  EXPECT_EQ(find("", &e, &line, &error), 0);
  EXPECT_EQ(find("bad", &e, &line, &error), -1);
  EXPECT_EQ(line, 6);
  EXPECT_STREQ(error, "unbalanced quote");
}

TEST(EncodingFile, ReadsTeXLivesEncodingsAndRefusesBrokenOnes) {
  auto names = [](int count, const char* first = "/A") {
    std::string text = "% comment\n/TestEncoding [ % names follow\n";
    for (int i = 0; i < count; ++i) text += i == 0 ? std::string(first) + "\n" : "/g" + std::to_string(i) + (i % 8 == 7 ? "\n" : " ");
    return text;
  };
  Encoding* e = static_cast<Encoding*>(malloc(sizeof(Encoding)));
  const char* error = nullptr;
  std::string good = names(256, "/.notdef") + "] def\n% trailer\n";
  ASSERT_EQ(ReadEncoding(reinterpret_cast<const uint8_t*>(good.data()), good.size(), e, &error), 0) << error;
  EXPECT_STREQ(e->names[0], ".notdef");
  EXPECT_STREQ(e->names[255], "g255");
  const std::string ok8r = TexLiveFile("8r.enc");
  if (!ok8r.empty()) {
    std::string text = testutil::ReadFile(ok8r);
    ASSERT_EQ(ReadEncoding(reinterpret_cast<const uint8_t*>(text.data()), text.size(), e, &error), 0) << error;
    EXPECT_STREQ(e->names[65], "A");
    EXPECT_STREQ(e->names[255], "ydieresis");
  }
  const std::pair<std::string, const char*> cases[] = {
      {"", "encoding file does not begin with a name"},
      {"[ /a ] def", "encoding file does not begin with a name"},
      {"/E /a", "no \"[\" after the encoding's name"},
      {names(100), "encoding file ends inside the array"},
      {names(255) + "] def", "fewer than 256 glyph names"},
      {names(257) + "] def", "more than 256 glyph names"},
      {names(256) + "] dfe", "no \"def\" after the array"},
      {names(256) + "]", "no \"def\" after the array"},
      {names(256) + "] def extra", "text after \"def\""},
      {names(10) + " (str) ", "the array holds something other than glyph names"},
      {names(10) + " / ", "empty glyph name"},
      {names(10) + " /" + std::string(200, 'x'), "glyph name too long"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(reason);
    error = nullptr;
    EXPECT_EQ(ReadEncoding(reinterpret_cast<const uint8_t*>(text.data()), text.size(), e, &error), -1);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, reason);
  }
  free(e);
}

// Glyphs drawn where they are painted are exactly the glyphs rendered in
// place: every field and every raster byte, for plain, slanted and large
// fonts (the large one's glyphs past the band's height), with several
// threads drawing the same glyphs at once and the raster turned after it
// is drawn. Only fonts opened for rasters are drawn that way.
TEST_F(Type1, GlyphsDrawnWherePaintedAreThoseRenderedInPlace) {
  SKIP_WITHOUT("cmr10.pfb");
  InitWithMap("cmr10 X <cmr10.pfb\ncmsl10 X \" .3 SlantFont \" <cmr10.pfb\n");
  const struct {
    const char* name;
    int32_t scaled;
  } cases[] = {{"cmr10", kTenPoint}, {"cmsl10", 3 * kTenPoint / 2}, {"cmr10", 120 << 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.scaled >> 16) + "pt");
    Font* inPlace = Open(c.name, true, c.scaled);
    ASSERT_NE(inPlace, nullptr) << err_;
    Font* painted = Open(c.name, true, c.scaled);
    ASSERT_NE(painted, nullptr) << err_;
    EXPECT_TRUE(DrawGlyphsWherePainted(painted));
    std::vector<Glyph*> a, b;
    std::vector<OutlineDrawing*> pending;
    for (int32_t code = inPlace->minCode; code < inPlace->endCode; ++code) {
      a.push_back(GlyphOf(inPlace, code));
      b.push_back(GlyphOf(painted, code));
      ASSERT_EQ(a.back() == nullptr, b.back() == nullptr) << code;
      if (b.back() != nullptr && b.back()->height > 0) {
        ASSERT_NE(PendingDrawing(painted, b.back()), nullptr) << code;
        pending.push_back(PendingDrawing(painted, b.back()));
      }
    }
    ASSERT_GT(pending.size(), 100u);
    // Four threads draw every glyph, each starting at another place.
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
      threads.emplace_back([&pending, t] {
        for (size_t i = 0; i < pending.size(); ++i)
          FinishDrawing(pending[(i + t * pending.size() / 4) % pending.size()]);
      });
    for (std::thread& t : threads) t.join();
    size_t inked = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] == nullptr) continue;
      const Glyph* x = a[i];
      Glyph* y = b[i];
      ASSERT_EQ(std::make_tuple(x->height, x->width, x->yOrigin, x->xOrigin, x->tfmWidth),
                std::make_tuple(y->height, y->width, y->yOrigin, y->xOrigin, y->tfmWidth))
          << x->code;
      EXPECT_EQ(PendingDrawing(painted, y), nullptr) << x->code;
      if (x->height == 0) continue;
      const size_t bytes = static_cast<size_t>(RasterBytesOf(x));
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(x->raster), bytes),
                std::string(reinterpret_cast<const char*>(y->raster), bytes))
          << x->code;
      for (size_t k = 0; k < bytes; ++k) inked += x->raster[k] != 0;
    }
    EXPECT_GT(inked, 1000u);
    // A raster turned before any painter drew it is drawn first.
    Glyph* turned = GlyphOf(painted, 'g');
    ASSERT_NE(turned, nullptr);
    const std::vector<uint8_t> upright(turned->raster, turned->raster + RasterBytesOf(turned));
    Font* fresh = Open(c.name, true, c.scaled);
    ASSERT_NE(fresh, nullptr) << err_;
    EXPECT_TRUE(DrawGlyphsWherePainted(fresh));
    Glyph* g = GlyphOf(fresh, 'g');
    ASSERT_NE(PendingDrawing(fresh, g), nullptr);
    GetRaster(g, fresh, 1);
    GetRaster(g, fresh, 0);
    EXPECT_EQ(std::vector<uint8_t>(g->raster, g->raster + RasterBytesOf(g)), upright);
    for (Font* font : {inPlace, painted, fresh}) FreeFont(font);
  }
  Font* boxes = Open("cmr10", false);
  ASSERT_NE(boxes, nullptr) << err_;
  EXPECT_FALSE(DrawGlyphsWherePainted(boxes));
  FreeFont(boxes);
}

// Many pages of outline glyphs, painted by eight threads, make the same
// bytes and say the same as one thread does, upright and turned: each
// glyph is drawn once by whichever painter needs it first while the
// others wait, on pages that each bring glyphs of their own at several
// sizes and slants of one outline.
TEST_F(Type1, ManyPagesOfOutlineGlyphsPaintTheSameOnEightThreadsAsOnOne) {
  SKIP_WITHOUT("cmr10.pfb");
  Put("test.map", "cmr10 X <cmr10.pfb\ncmsl10 X \" .2 SlantFont \" <cmr10.pfb\ncmbx10 X <cmbx10.pfb\n"
                  "cmr12 X \" 1.3 ExtendFont \" <cmr10.pfb\n");
  const std::string config = Put("fontdesc", "font type1 * 0 " + dir_.File("test.map") + "\n");
  testutil::DviBuilder b;
  b.maxHeight = 11 * 72 * 65536;
  b.maxWidth = 8 * 72 * 65536;
  const struct {
    const char* name;
    int32_t scaled;
  } fonts[] = {{"cmr10", kTenPoint}, {"cmsl10", 14 << 16}, {"cmbx10", 8 << 16}, {"cmr12", 40 << 16},
               {"cmr10", 25 << 16}};
  for (int f = 0; f < static_cast<int>(std::size(fonts)); ++f) b.Define(f, fonts[f].name, fonts[f].scaled, kTenPoint);
  constexpr int kPages = 60;
  for (int page = 0; page < kPages; ++page) {
    b.Bop(page + 1);
    for (int line = 0; line < 12; ++line) {
      b.Font((page + line) % static_cast<int>(std::size(fonts)));
      b.Down(40 << 16);
      // Each page starts its lines at other codes: the glyphs a page first
      // needs are spread over the pages.
      for (int k = 0; k < 12; ++k) {
        b.Put1(33 + (page * 7 + line * 13 + k * 5) % 94);
        b.Right(2 << 16);
      }
    }
    b.Eop();
  }
  Put("pages.dvi", b.Finish());
  const std::vector<std::string> env = {"TEXFONTDESC=" + config};
  for (const bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "upright");
    std::vector<std::string> one = {PAGERAST1_BIN, "-s"};
    if (landscape) one.push_back("-h");
    one.push_back(dir_.File("pages.dvi"));
    testutil::RunResult first = testutil::Run(one, "", env);
    ASSERT_EQ(first.status, 0) << first.err;
    testutil::RunResult alone = testutil::Run({PAGERAST2_BIN, "-j", "1"}, first.out, env);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const rledecode::Result images = rledecode::DecodeAll(alone.out);
    ASSERT_TRUE(images.ok) << images.error;
    ASSERT_EQ(images.images.size(), static_cast<size_t>(kPages));
    // Every page is inked: its glyphs were drawn before they were painted.
    for (const rledecode::Image& image : images.images) {
      size_t inked = 0;
      for (uint8_t grey : image.grey) inked += grey != 0;
      EXPECT_GT(inked, 500u);
    }
    for (int round = 0; round < 3; ++round) {
      testutil::RunResult many = testutil::Run({PAGERAST2_BIN, "-j", "8"}, first.out, env);
      ASSERT_EQ(many.status, 0) << many.err;
      EXPECT_EQ(many.err, alone.err);
      ASSERT_TRUE(many.out == alone.out) << "round " << round;
    }
  }
}

}  // namespace

// The type1 font type: outline fonts drawn by FreeType through a font map,
// against the PK route, and its refusals of bad maps, encodings and outlines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/report.h"
#include "drivers/encoding_file.h"
#include "drivers/font_map.h"
#include "drivers/registry.h"
#include "dvi/units.h"
#include "fonts/font_search.h"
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

}  // namespace

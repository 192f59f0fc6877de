// PK fonts at the working resolution in a METAFONT mode of one's choice:
// the magnification mktexpk is given, the mode options of the programs,
// and the second pass, which learns its mode after TeX Live's search is
// set up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "base/device.h"
#include "base/report.h"
#include "drivers/registry.h"
#include "dvi/units.h"
#include "fonts/font.h"
#include "fonts/font_search.h"
#include "fonts/font_maker.h"
#include "fonts/metafont_mode.h"
#include "fonts/texlive_search.h"
#include "support/build/dvi_builder.h"
#include "support/testutil.h"

namespace {

// What TeX Live's own search hands mktexpk (dvips -mode M -D B, traced),
// for bases up to METAFONT's 4000 and above it.
TEST(MktexpkArguments, MagnificationIsWrittenAsTeXLivesSearchWritesIt) {
  struct Case {
    unsigned dpi, base;
    const char* mag;
  } const cases[] = {
      {300, 300, "1+0/300"},          {360, 300, "1+60/300"},
      {329, 300, "1+29/300"},         {800, 300, "2+200/300"},
      {960, 300, "3+60/300"},         {300, 600, "0+300/600"},
      {864, 600, "1+264/600"},        {4000, 4000, "1+0/4000"},
      {4001, 4001, "1+0/(4000+1)"},   {6400, 5333, "1+1067/(4000+1333)"},
      {9600, 8000, "1+1600/(2*4000)"}, {12345, 12345, "1+0/(3*4000+345)"},
  };
  for (const Case& c : cases) EXPECT_EQ(MktexpkMagnification(c.dpi, c.base), c.mag) << c.dpi << " at " << c.base;
}

TEST(MetafontMode, NamesAndResolutionsTheProgramsTake) {
  const std::string longest(budget::MaxModeNameLength, 'a');
  for (const std::string& name : {std::string("cx"), std::string("ljfour"), std::string("CanonCX"), longest})
    EXPECT_TRUE(IsMetafontModeName(name.c_str())) << name;
  for (const std::string& name : {std::string(""), std::string("lj four"), std::string("-x"),
                                  std::string("$HOME"), std::string("cx/"), longest + "a"})
    EXPECT_FALSE(IsMetafontModeName(name.c_str())) << name;
  EXPECT_EQ(ModeResolution("600"), 600);
  EXPECT_EQ(ModeResolution("100000"), budget::MaxDeviceDpi);
  for (const char* text : {"0", "", "-600", "600.0", "100001", "99999999999999999999"})
    EXPECT_EQ(ModeResolution(text), -1) << text;
}

// A value the programs cannot take is named with what the option wants,
// exit 1, before any font is looked for.
TEST(MetafontMode, BadValuesAreRefusedInOneLine) {
  testutil::DviBuilder b;
  b.Bop(1);
  b.Eop();
  testutil::TempDir dir;
  const std::string dvi = dir.File("t.dvi");
  testutil::WriteFile(dvi, b.Finish());
  const std::string helper = std::string(PAGERAST_SOURCE_DIR) + "/tools/pagerast-mkfonts";
  const std::string tooLong(budget::MaxModeNameLength + 1, 'x');
  const std::string modeWords = " wants a METAFONT mode of letters and digits, at most " +
                                std::to_string(budget::MaxModeNameLength) + " of them (cx, ljfour), not ";
  const std::string baseWords = " wants the mode's resolution in dots per inch from 1 to " +
                                std::to_string(budget::MaxDeviceDpi) + ", not ";
  struct Case {
    std::vector<std::string> argv;
    std::string err;
  } const cases[] = {
      {{PAGERAST1_BIN, "-M", "lj four", dvi}, std::string(PAGERAST1_BIN) + ": -M" + modeWords + "\"lj four\""},
      {{PAGERAST1_BIN, "-M", tooLong, dvi}, std::string(PAGERAST1_BIN) + ": -M" + modeWords + "\"" + tooLong + "\""},
      {{PAGERAST1_BIN, "-B", "0", dvi}, std::string(PAGERAST1_BIN) + ": -B" + baseWords + "\"0\""},
      {{PAGERAST1_BIN, "-B", "600dpi", dvi}, std::string(PAGERAST1_BIN) + ": -B" + baseWords + "\"600dpi\""},
      {{PAGERAST_BIN, "--mode", "../cx", dvi}, "pagerast: --mode" + modeWords + "\"../cx\""},
      {{PAGERAST_BIN, "--mode=", dvi}, "pagerast: --mode" + modeWords + "\"\""},
      {{PAGERAST_BIN, "--bdpi", "100001", dvi}, "pagerast: --bdpi" + baseWords + "\"100001\""},
      {{"/bin/sh", helper, "-M", "-x", dvi}, "pagerast-mkfonts: -M" + modeWords + "\"-x\""},
      {{"/bin/sh", helper, "--mode", "l_j", dvi}, "pagerast-mkfonts: --mode" + modeWords + "\"l_j\""},
      {{"/bin/sh", helper, "-B", "-1", dvi}, "pagerast-mkfonts: -B" + baseWords + "\"-1\""},
      {{"/bin/sh", helper, "--bdpi=6e2", dvi}, "pagerast-mkfonts: --bdpi" + baseWords + "\"6e2\""},
      {{"/bin/sh", helper, "-r", "0", dvi},
       "pagerast-mkfonts: -r wants a resolution in dots per inch from 1 to 100000, not \"0\""},
      {{"/bin/sh", helper, "-D", "0.5", dvi}, "pagerast-mkfonts: -D wants a positive number of pixels per inch, not \"0.5\""},
      {{"/bin/sh", helper, "-D", "120", "-Q", "9", dvi},
       "pagerast-mkfonts: -Q wants a whole number of dots per pixel from 1 to 8, not \"9\""},
  };
  for (const Case& c : cases) {
    const testutil::RunResult r = testutil::Run(c.argv, "", {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(r.out, "") << c.err;
  }
  // An option without its value is named before the usage.
  const testutil::RunResult r = testutil::Run({PAGERAST_BIN, "--bdpi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("pagerast: option --bdpi wants a value\nUsage: pagerast ", 0), 0u) << r.err;
}

// Glyphs of outline fonts and of box substitutes are drawn at the working
// resolution: a font at W dots per inch is the font at W/300 times its
// size at 300, dot for dot.
class FontsAtTheDevice : public testing::Test {
 protected:
  void SetUp() override {
    ResetFontConfig();
    saved_ = TheConversion;
    ProgramName = "prog";
  }
  void TearDown() override {
    ResetFontConfig();
    TheConversion = saved_;
    SetRunDevice(DefaultDevice);
  }
  // What the font's glyphs are at dpi and the scaled size: for each of
  // the letters, its box and raster.
  std::string GlyphsAt(const std::string& config, int32_t dpi, int32_t scaled) {
    Device device = DefaultDevice;
    device.dpi = dpi;
    SetRunDevice(device);
    ConversionSetup(&TheConversion, dpi, 1000, 25400000, 473628672, 1000);
    ResetFontConfig();
    testutil::WriteFile(dir_.File("fontdesc"), config);
    FontConfigInit(dir_.File("fontdesc").c_str());
    const char* path = nullptr;
    Font* font = FindRasterFont("cmr10", scaled, 10 << 16, "RLE", &path);
    if (font == nullptr) return "no font";
    std::string glyphs = std::string(font->ops->name) + "\n";
    for (int code = 'A'; code <= 'z'; ++code) {
      Glyph* g = GlyphSlot(font, code);
      if (g == nullptr) g = LoadGlyph(font, code);
      if ((g->flags & GLYPH_VALID) == 0) continue;
      glyphs += std::to_string(code) + ": " + std::to_string(g->width) + "x" + std::to_string(g->height) + " at " +
                std::to_string(g->xOrigin) + "," + std::to_string(g->yOrigin) + "\n";
      if (const uint8_t* raster = GetRaster(g, font, 0))
        glyphs.append(reinterpret_cast<const char*>(raster), static_cast<size_t>((g->width + 7) / 8 * g->height));
    }
    FreeFont(font);
    return glyphs;
  }
  testutil::TempDir dir_;
  Conversion saved_{};
};

TEST_F(FontsAtTheDevice, OutlinesAndBoxesAreDrawnAtTheWorkingResolution) {
  testutil::WriteFile(dir_.File("test.map"), "cmr10 CMR10 <cmr10.pfb\n");
  char pfb[1024];
  const bool outlines = TexLiveFindFile(TexLiveFile::kType1, "cmr10.pfb", pfb, sizeof pfb);
  struct Config {
    const char* type;
    std::string text;
  } const configs[] = {
      {"type1", "font type1 * 0 " + dir_.File("test.map") + "\n"},
      // Boxes stand in for a font whose glyph file is missing.
      {"box", "font pk * 0 " + dir_.File("none") + "/%f.%dpk\nfont box * 0 " + testutil::Fixture("tfm") +
                  "/%f.tfm\n"},
  };
  constexpr int32_t kTen = 10 << 16;
  for (const Config& config : configs) {
    if (std::string(config.type) == "type1" && !outlines) continue;
    SCOPED_TRACE(config.type);
    const std::string at300 = GlyphsAt(config.text, 300, kTen);
    ASSERT_EQ(at300.rfind(std::string(config.type) + "\n", 0), 0u) << at300;
    EXPECT_EQ(GlyphsAt(config.text, 600, kTen), GlyphsAt(config.text, 300, 2 * kTen));
    EXPECT_EQ(GlyphsAt(config.text, 150, kTen), GlyphsAt(config.text, 300, kTen / 2));
    EXPECT_NE(GlyphsAt(config.text, 600, kTen), at300);
  }
}

// The second pass sets TeX Live's search up before the page stream tells
// it the mode its fonts were made in; the search then looks in that mode's
// PK files (TeX Live ships ljfour's at 600 dpi) and makes missing ones in
// it. Run in a fresh process of its own: kpathsea keeps its paths once
// asked, and nothing of the user's font cache may be found.
void SearchAsTheSecondPassDoes() {
  std::string dir = (std::filesystem::temp_directory_path() / "pagerast-test-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) _exit(3);
  testutil::WriteFile(dir + "/mktexpk", "#!/bin/sh\necho \"$*\" >> '" + dir + "/runs'\nexit 1\n");
  chmod((dir + "/mktexpk").c_str(), 0755);
  setenv("HOME", (dir + "/home").c_str(), 1);
  for (const char* variable : {"TEXMFVAR", "TEXMFHOME", "VARTEXFONTS", "TEXMFCACHE", "MKTEXPK"}) unsetenv(variable);
  setenv("PATH", (dir + ":" + (getenv("PATH") != nullptr ? getenv("PATH") : "")).c_str(), 1);
  ProgramName = "pagerast2";
  SetRunDevice(DefaultDevice);
  if (!TexLiveSetUp()) _exit(2);
  Device device = DefaultDevice;
  device.dpi = 600;
  device.mfMode = "ljfour";
  device.modeDpi = 600;
  SetRunDevice(device);
  char found[1024], wanted[256];
  const bool shipped = TexLiveFind(&PkOps, "cmr10", 600, 0, true, found, sizeof found, wanted, sizeof wanted);
  fprintf(stderr, "[%s]\n", shipped ? found : wanted);
  TexLiveFind(&PkOps, "cmr10", 1234, 0, true, found, sizeof found, wanted, sizeof wanted);
  fprintf(stderr, "mktexpk %s", testutil::ReadFile(dir + "/runs").c_str());
  fflush(stderr);
  std::filesystem::remove_all(dir);
  _exit(shipped ? 0 : 1);
}

TEST(SecondPassMode, TheModeLearntAfterTheSetUpIsTheOneSearched) {
  const testutil::RunResult shipped = testutil::Run({"/bin/sh", "-c", "kpsewhich -mode=ljfour -dpi=600 cmr10.pk 2>/dev/null"});
  if (shipped.out.find("/ljfour/public/cm/dpi600/cmr10.pk") == std::string::npos)
    GTEST_SKIP() << "TeX Live ships no ljfour PK files here";
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(SearchAsTheSecondPassDoes(), testing::ExitedWithCode(0),
              "^\\[/.*/fonts/pk/ljfour/public/cm/dpi600/cmr10.pk\\]\n"
              "pagerast2: mktexpk could not make cmr10.1234pk\n"
              "mktexpk --mfmode ljfour --bdpi 600 --mag 2\\+34/600 --dpi 1234 cmr10\n$");
}

}  // namespace

// The font configuration file, path templates and the font search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dvi/units.h"
#include "base/report.h"
#include "base/running_program.h"
#include "fonts/font_search.h"
#include "fonts/texlive_search.h"
#include "drivers/registry.h"
#include "support/testutil.h"

namespace {

using testutil::Exactly;

// Sizes count in units of 1/65536 point, so ten points is 655360. Used as both scaled and design
// size it gives magnification 1000, which messages leave out.
constexpr int32_t kTenPoint = 10 << 16;

// The result of one search, held by value so that Find can free the font before the test looks at
// it.
struct Found {
  const FontOps* ops = nullptr;  // null when no font came back
  std::string path;              // "(none)" for a null path
  // The errno the search left behind: ENXIO when no entry applied, ENOENT when the files tried
  // were missing, 0 when a file was opened.
  int error = 0;
  std::string err;               // standard error of the search
};

// The font configuration, TheConversion, the environment and the working folder belong to the
// whole process, so this fixture sets them to known values before each test and puts them back
// after it.
class FontConfig : public testing::Test {
 protected:
  void SetUp() override {
    // FontConfigInit exits the process when a configuration is already loaded, so whatever an
    // earlier test loaded has to go first.
    ResetFontConfig();
    saved_ = TheConversion;
    TheConversion.magFactor = 1.0;
    // The file numbers expected below rest on 300 dpi and magnification 1: 300 for pk with factor
    // 1, and 1500 for pxl with factor 5.
    TheConversion.dpi = 300.0;
    ProgramName = "prog";
    cwd_ = std::filesystem::current_path();
    tfm_ = testutil::ReadFile(testutil::Fixture("tfm/cmr10.tfm"));
  }
  void TearDown() override {
    ResetFontConfig();
    TheConversion = saved_;
    // The fontenv test moves into the temporary folder; this steps out again before dir_ is
    // destroyed with the fixture.
    std::filesystem::current_path(cwd_);
    // Variables set through SetEnv are removed here, not given an earlier value back. A test that
    // has to keep a former value saves it itself, as the one for the installed configuration does.
    for (const auto& name : env_) unsetenv(name.c_str());
  }

  std::string D() const { return dir_.path(); }

  // Writes the configuration file and returns its path.
  std::string Write(const std::string& text) {
    // The name is fixed, so a second Write in a test replaces the first file, and the expected
    // messages can spell the path as D() + "/fontdesc".
    std::string path = dir_.File("fontdesc");
    testutil::WriteFile(path, text);
    return path;
  }
  // The path string is a temporary that lives until the call returns, so FontConfigInit has its
  // pointer only for that long.
  void Init(const std::string& text) { FontConfigInit(Write(text).c_str()); }

  // A file under the temporary folder, creating its folders.
  void Put(const std::string& relative, const std::string& bytes) {
    std::filesystem::path p = dir_.File(relative);
    std::filesystem::create_directories(p.parent_path());
    testutil::WriteFile(p.string(), bytes);
  }
  // The same cmr10 metrics go under whatever name a test wants, even "z/0" or "tfm/pgxvirt10.tfm":
  // the type comes from the configuration entry, not from the file's name.
  void PutTfm(const std::string& relative) { Put(relative, tfm_); }

  void SetEnv(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    // Remembered so that TearDown can unset it even when the test stops early at a failed
    // assertion.
    env_.push_back(name);
  }

  // Runs one search and gathers all it reports: the font's driver, the path, errno and standard
  // error. With rasters set it goes through FindRasterFont, otherwise through FindFont. Messages
  // printed by an earlier Init are not part of err.
  Found Find(const char* name = "cmr10", int32_t s = kTenPoint, int32_t d = kTenPoint,
             const char* engine = "versatec", bool rasters = false) {
    Found f;
    // A marker that no search returns: if the path were left unset, the test would see "untouched"
    // instead of a path or "(none)".
    const char* path = "untouched";
    testing::internal::CaptureStderr();
    // Set after the capture starts and read before it ends, because the capture does file work of
    // its own that may change errno. The odd value shows whether the search really set errno, also
    // when it sets 0.
    errno = 12345;
    Font* font = rasters ? FindRasterFont(name, s, d, engine, &path)
                         : FindFont(name, s, d, engine, &path);
    f.error = errno;
    f.err = testing::internal::GetCapturedStderr();
    f.path = path != nullptr ? path : "(none)";
    if (font != nullptr) {
      f.ops = font->ops;
      // The path handed back and the font's own copy must agree. f.path is already a std::string
      // here, so it outlives FreeFont.
      EXPECT_EQ(f.path, font->path);
      FreeFont(font);
    }
    return f;
  }

  testutil::TempDir dir_;
  Conversion saved_{};
  std::filesystem::path cwd_;
  std::string tfm_;
  std::vector<std::string> env_;
};

using FontConfigDeathTest = FontConfig;

TEST_F(FontConfig, RegistryHoldsTheNineTypesInOrder) {
  Init("");
  const char* names[] = {"pk", "gf", "pxl", "box", "blank", "tfm", "invis", "vf", "type1"};
  const FontOps* records[] = {&PkOps,  &GfOps,    &PxlOps, &BoxOps,  &BlankOps,
                              &TfmOps, &InvisOps, &VfOps,  &Type1Ops};
  ASSERT_EQ(FontTypes().size(), 9u);
  // The two arrays run in step, so one index checks both the lookup by name and the place in the
  // registry.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(FindFontType(names[i]), records[i]) << names[i];
    EXPECT_EQ(FontTypes()[static_cast<size_t>(i)], records[i]);
  }
  EXPECT_EQ(BoxOps.fallback, FontFallback::kBoxes);
  EXPECT_EQ(BlankOps.fallback, FontFallback::kWhiteSpace);
  EXPECT_EQ(TfmOps.fallback, FontFallback::kNone);
  // This factor multiplies the device resolution in file numbers: 300 dpi times 5 gives the 1500
  // expected of pxl files below.
  EXPECT_EQ(PxlOps.resolutionFactor, 5.0);
  EXPECT_EQ(TfmOps.open, InvisOps.open);
  // Lookup compares the whole name exactly: another case, a trailing space, a shortened name and
  // the empty string all miss.
  for (const char* other : {"TFM", "Invis", "pk ", "", "tf"}) EXPECT_EQ(FindFontType(other), nullptr);
}

TEST_F(FontConfig, CommentsAndBlankLinesGiveNoEntries) {
  // "fonts" and "fonty" begin with "font" but are different words, so such lines are passed over
  // and neither make an entry nor stop the program.
  Init("# a comment\n\n   \t\n  # indented\nfonts pk * 0 /x\nfonty\n");
  Found f = Find();
  EXPECT_EQ(f.ops, nullptr);
  EXPECT_EQ(f.path, "(none)");
  // ENXIO tells that no entry was there to try, and the path is null for the same reason. A file
  // that was tried and missed gives ENOENT.
  EXPECT_EQ(f.error, ENXIO);
  EXPECT_EQ(f.err, "");
}

TEST_F(FontConfig, FindsTheFontAndFillsTheRecord) {
  PutTfm("t/cmr10.tfm");
  Init("font tfm * 0 " + D() + "/t/%f.tfm");
  const char* path = nullptr;
  // Scaled size 30 points over design size 20 points gives magnification 1000 * 3 / 2 = 1500. The
  // thresholds come from the scaled size alone: 1966080 / 6 = 327680 for a space, -4 times that
  // for a backspace and 5 times that vertically.
  Font* font = FindFont("cmr10", 3 * kTenPoint, 2 * kTenPoint, "versatec", &path);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(std::string(path), D() + "/t/cmr10.tfm");
  EXPECT_NE(font->path, path);  // an own copy
  EXPECT_STREQ(font->path, path);
  EXPECT_STREQ(font->name, "cmr10");
  EXPECT_EQ(font->ops, &TfmOps);
  EXPECT_EQ(font->flags, 0);
  EXPECT_EQ(font->scaledSize, 3 * kTenPoint);
  EXPECT_EQ(font->designSize, 2 * kTenPoint);
  EXPECT_EQ(font->magnification, 1500);
  EXPECT_EQ(font->spaceThreshold, 3 * kTenPoint / 6);
  EXPECT_EQ(font->backspaceThreshold, -4 * (3 * kTenPoint / 6));
  EXPECT_EQ(font->verticalThreshold, 5 * (3 * kTenPoint / 6));
  EXPECT_EQ(font->minCode, 0);
  // The end code is one past the last, so the range covers codes 0 to 127.
  EXPECT_EQ(font->endCode, 128);
  EXPECT_EQ(errno, 0);
  FreeFont(font);

  // The raster search differs in the flag it sets. With 1000 over 3000 the magnification 333.3
  // becomes 333, and the space threshold 1000 / 6 is cut to 166.
  font = FindRasterFont("cmr10", 1000, 3000, "RLE", &path);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->flags, FONT_RASTERS);
  EXPECT_EQ(font->magnification, 333);
  EXPECT_EQ(font->spaceThreshold, 166);
  FreeFont(font);
}

TEST_F(FontConfig, SlopTriesUpThenDownFromTheWantedNumber) {
  // tfm has resolution factor 0: the numbers tried are 0, 1, -1, 2, -2.
  struct Case {
    std::vector<std::string> present;
    std::string expected;
  } cases[] = {
      {{"0", "1", "-1", "2", "-2"}, "0"},
      {{"1", "-1", "2", "-2"}, "1"},
      {{"-1", "2", "-2"}, "-1"},
      {{"2", "-2"}, "2"},
      {{"-2"}, "-2"},
      {{"3", "-3"}, ""},
  };
  // The number goes into the folder and the file name alike, so both %d must follow each try. The
  // configuration is read once; only the files change from row to row.
  Init("font tfm * 2 " + D() + "/s%d/f%d.tfm");
  for (const auto& c : cases) {
    std::filesystem::remove_all(D() + "/s");
    for (const auto& n : c.present) PutTfm("s" + n + "/f" + n + ".tfm");
    Found f = Find();
    if (c.expected.empty()) {
      EXPECT_EQ(f.ops, nullptr);
      EXPECT_EQ(f.path, D() + "/s0/f0.tfm");  // the first path tried
      EXPECT_EQ(f.error, ENOENT);
    } else {
      EXPECT_EQ(f.ops, &TfmOps);
      EXPECT_EQ(f.path, D() + "/s" + c.expected + "/f" + c.expected + ".tfm");
    }
    // A file left from this row could be nearer to the wanted number and win in the next one.
    for (const auto& n : c.present) std::filesystem::remove_all(D() + "/s" + n);
  }
}

// The pk type asks for 300 at 300 dpi: the search opens 300, 301, 299, 302,
// 298 in that order. The opened path is reported even when the driver
// rejects the file.
TEST_F(FontConfig, SlopOrderAroundTheDeviceResolution) {
  // Each row holds two neighbours in the search order, or the last one alone, so together the rows
  // fix the full order: 300 beats 301, 301 beats 299, 299 beats 302, and 302 beats 298.
  struct Case {
    std::vector<int> present;
    int opened;
  } cases[] = {
      {{298}, 298}, {{302, 298}, 302}, {{299, 302}, 299}, {{301, 299}, 301}, {{300, 301}, 300},
  };
  Init("font pk * 2 " + D() + "/f%d.pk");
  for (const auto& c : cases) {
    // The content is no pk file, so the search gives no font; only the reported path matters, and
    // f.ops is left unchecked.
    for (int n : c.present) Put(std::string("f").append(std::to_string(n)) + ".pk", "junk");
    Found f = Find();
    EXPECT_EQ(f.path, D() + "/f" + std::to_string(c.opened) + ".pk");
    for (int n : c.present) std::filesystem::remove(D() + "/f" + std::to_string(n) + ".pk");
  }
  Found none = Find();
  EXPECT_EQ(none.ops, nullptr);
  // With every number missing, the path reported is the first one tried, not the last.
  EXPECT_EQ(none.path, D() + "/f300.pk");
  EXPECT_EQ(none.error, ENOENT);
}

// The number is dpi times the type's factor times magFactor times scaled over design size. For pxl
// at double size that is 300 * 5 * 1 * 2 = 3000, and doubling magFactor instead gives the same.
TEST_F(FontConfig, ResolutionNumberFollowsTypeSizeAndMagnification) {
  Init("font pxl * 0 " + D() + "/x/%d\n"
       "font pk * 0 " + D() + "/y/%m\n"
       "font tfm * 0 " + D() + "/z/%d\n");
  // A tfm entry has factor 0, so its number is 0 at any size and the file is simply called "0". It
  // catches every search after the pxl and pk entries miss.
  PutTfm("z/0");
  struct Case {
    int32_t s, d;
    double mag;
    const char* first;
  } cases[] = {
      {kTenPoint, kTenPoint, 1.0, "/x/1500"},
      {2 * kTenPoint, kTenPoint, 1.0, "/x/3000"},
      {kTenPoint, kTenPoint, 2.0, "/x/3000"},
      {1095, 1000, 1.0, "/x/1643"},  // 1642.5 rounds up
  };
  for (const auto& c : cases) {
    TheConversion.magFactor = c.mag;
    Found f = Find("cmr10", c.s, c.d, "RLE", true);
    EXPECT_EQ(f.ops, &TfmOps);
    EXPECT_EQ(f.path, D() + "/z/0");
  }
  // The same search without the tfm entry reports the first path tried.
  ResetFontConfig();
  Init("font pxl * 0 " + D() + "/x/%d\nfont pk * 0 " + D() + "/y/%m\n");
  for (const auto& c : cases) {
    // Changed after Init, yet the expected number follows it: the magnification is taken at the
    // time of the search, not when the configuration is read.
    TheConversion.magFactor = c.mag;
    Found f = Find("cmr10", c.s, c.d, "RLE", true);
    EXPECT_EQ(f.path, D() + c.first);
    EXPECT_EQ(f.error, ENOENT);
  }
}

// %d is the font's resolution at the working resolution (the stream's
// conversion), times the magnifications and the font's scaling; the slop
// is counted around it there.
TEST_F(FontConfig, PercentDIsCountedAtTheWorkingResolution) {
  Init("font pk * 2 " + D() + "/pk/%f.%dpk\nfont gf * 0 " + D() + "/gf/%f.%dgf\n");
  struct Case {
    double dpi, mag;
    int32_t s, d;
    const char* present;  // the one file there
    const char* first;    // the path a search that finds nothing names
  } const cases[] = {
      {800, 1.0, kTenPoint, kTenPoint, "/pk/cmr10.800pk", "/pk/cmr10.800pk"},
      {800, 1.2, kTenPoint, kTenPoint, "/pk/cmr10.958pk", "/pk/cmr10.960pk"},  // within the slop
      {120, 1.0, 1095, 1000, "/gf/cmr10.131gf", "/pk/cmr10.131pk"},             // 131.4
      {2400, 1.0, 2 * kTenPoint, kTenPoint, "/pk/cmr10.4802pk", "/pk/cmr10.4800pk"},
      {150, 2.0, kTenPoint, kTenPoint, "/gf/cmr10.300gf", "/pk/cmr10.300pk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present);
    TheConversion.dpi = c.dpi;
    TheConversion.magFactor = c.mag;
    const Found none = Find("cmr10", c.s, c.d, "RLE", true);
    EXPECT_EQ(none.ops, nullptr);
    EXPECT_EQ(none.path, D() + c.first);
    Put(std::string(c.present).substr(1), "junk");
    const Found f = Find("cmr10", c.s, c.d, "RLE", true);
    EXPECT_EQ(f.path, D() + c.present);
    std::filesystem::remove(D() + c.present);
  }
}

// Entries are tried in file order, and one for another engine is passed over. All three files
// exist, so the folder in the path tells which entry served.
TEST_F(FontConfig, EnginesSelectEntries) {
  PutTfm("rle/cmr10.tfm");
  PutTfm("ver/cmr10.tfm");
  PutTfm("all/cmr10.tfm");
  Init("font tfm RLE 0 " + D() + "/rle/%f.tfm\n"
       "font tfm versatec 0 " + D() + "/ver/%f.tfm\n"
       "font tfm * 0 " + D() + "/all/%f.tfm\n");
  // Engine names compare exactly, so "rle" matches only the entry with "*". A null engine accepts
  // any entry and therefore gets the first, the one for RLE.
  struct Case {
    const char* engine;
    std::string folder;
  } cases[] = {
      {"versatec", "ver"}, {"RLE", "rle"}, {"other", "all"}, {"rle", "all"}, {nullptr, "rle"},
  };
  for (const auto& c : cases) {
    Found f = Find("cmr10", kTenPoint, kTenPoint, c.engine);
    EXPECT_EQ(f.path, D() + "/" + c.folder + "/cmr10.tfm") << (c.engine ? c.engine : "(none)");
  }

  ResetFontConfig();
  Init("font tfm RLE 0 " + D() + "/rle/%f.tfm\n");
  Found f = Find("cmr10", kTenPoint, kTenPoint, "versatec");
  // The only entry is for another engine, so no path is built and the outcome is the same as with
  // an empty configuration.
  EXPECT_EQ(f.path, "(none)");
  EXPECT_EQ(f.error, ENXIO);
}

// The second pass sets TeX Live's search up before its first font only
// when that search is what every font search starts with: the first entry
// a glyph search asks for the engine, fallback and vf entries passed over.
TEST_F(FontConfig, RasterSearchStartsWithTexLiveOnlyWhenItsFirstEntryIsOne) {
  SetEnv("PAGERAST_TEST_PKPATH", D());
  unsetenv("PAGERAST_TEST_UNSET");
  struct Case {
    const char* config;
    bool startsWithTexLive;
  } const cases[] = {
      {"texlive pk * 2\ntexlive type1 * 0\n", true},
      {"texlive vf versatec 0\nfontenv pk * 2 PAGERAST_TEST_UNSET %f.%dpk\ntexlive pk * 2\n", true},
      {"fontenv pk * 2 PAGERAST_TEST_PKPATH %f.%dpk\ntexlive pk * 2\n", false},
      {"texlive box * 0\ntexlive vf * 0\ntexlive type1 * 0\n", true},
      {"font pk * 0 /fonts/%f.%dpk\ntexlive pk * 2\n", false},
      {"texlive pk versatec 2\nfont pk RLE 0 /fonts/%f.%dpk\n", false},
      {"texlive box * 0\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ResetFontConfig();
    Init(c.config);
    EXPECT_EQ(RasterSearchStartsWithTexLive("RLE"), c.startsWithTexLive);
  }
}

// A fallback entry counts only when an ordinary entry before it has failed. In the first row box
// is passed over, the tfm file then misses, and the search does not go back to box. In the third
// row box serves although a real file waits behind it.
TEST_F(FontConfig, FallbackTypesServeOnlyAfterAFailedOpen) {
  PutTfm("cmr10.tfm");
  PutTfm("real/cmr10.tfm");
  const std::string box = "font box * 0 " + D() + "/%f.tfm\n";
  const std::string blank = "font blank * 0 " + D() + "/%f.tfm\n";
  const std::string missing = "font tfm * 0 " + D() + "/missing/%f.tfm\n";
  const std::string real = "font tfm * 0 " + D() + "/real/%f.tfm\n";
  // The path named is the first that was tried and missed, not that of the file substituted. This
  // line appears only when a fallback serves, so the rows without one expect no output.
  const std::string wanted = "prog: (wanted, e.g., \"" + D() + "/missing/cmr10.tfm\")\n";
  struct Case {
    std::string config;
    int32_t scaled;
    const FontOps* ops;
    // For a fallback this is the metrics file it opened; when nothing serves it is the first path
    // that missed.
    std::string path;
    std::string err;
  } cases[] = {
      // Listed first, a fallback is passed over: nothing has failed yet.
      {box + missing, kTenPoint, nullptr, D() + "/missing/cmr10.tfm", ""},
      {box + real, kTenPoint, &TfmOps, D() + "/real/cmr10.tfm", ""},
      {missing + box + real, kTenPoint, &BoxOps, D() + "/cmr10.tfm",
       "prog: Warning: no font for cmr10\n" + wanted +
           "prog: I will substitute boxes for the missing glyphs\n"},
      {missing + blank, 2 * kTenPoint, &BlankOps, D() + "/cmr10.tfm",
       "prog: Warning: no font for cmr10 scaled 2000\n" + wanted +
           "prog: I will substitute white space for the missing glyphs\n"},
      // An empty first path is not shown.
      {"font tfm * 0 ''\n" + box, kTenPoint, &BoxOps, D() + "/cmr10.tfm",
       "prog: Warning: no font for cmr10\n"
       "prog: I will substitute boxes for the missing glyphs\n"},
  };
  for (const auto& c : cases) {
    ResetFontConfig();
    Init(c.config);
    Found f = Find("cmr10", c.scaled, kTenPoint);
    EXPECT_EQ(f.ops, c.ops) << c.config;
    EXPECT_EQ(f.path, c.path) << c.config;
    EXPECT_EQ(f.err, c.err) << c.config;
    if (c.ops == nullptr) {
      // When nothing serves, errno still tells of the missing file.
      EXPECT_EQ(f.error, ENOENT);
    }
  }
}

TEST_F(FontConfig, DriverFailureReturnsNoneWithTheOpenedPath) {
  // The first 30 bytes are enough for the file to open but not for the driver to read it, which is
  // the case apart from a missing file.
  Put("bad/cmr10.tfm", tfm_.substr(0, 30));
  PutTfm("good/cmr10.tfm");
  Init("font tfm * 0 " + D() + "/bad/%f.tfm\nfont tfm * 0 " + D() + "/good/%f.tfm\n");
  Found f = Find();
  EXPECT_EQ(f.ops, nullptr);  // the search ends at the first file that opens
  EXPECT_EQ(f.path, D() + "/bad/cmr10.tfm");
  // Callers can tell the two failures apart: errno 0 with a path means a file that opened and was
  // refused, ENOENT one that was not there.
  EXPECT_EQ(f.error, 0);  // a damaged file leaves no system error
}

TEST_F(FontConfig, FontenvAddsAnEntryPerElement) {
  std::filesystem::create_directories(D() + "/cwd");
  // The empty element of the variable yields a relative path, so the test needs a working folder
  // of its own where cmr10.tfm can appear and vanish.
  std::filesystem::current_path(D() + "/cwd");
  // Splits at the colons into three elements, "/a", the empty one and "/b", each tried in that
  // order. A slash joins a non-empty element to the suffix, giving for example /a/%f.tfm.
  SetEnv("PAGERAST_TEST_FONTS", D() + "/a::" + D() + "/b");
  const std::string config = "fontenv tfm * 0 PAGERAST_TEST_FONTS %f.tfm\n";
  struct Case {
    std::vector<std::string> present;
    std::string expected;
  } cases[] = {
      {{"b/cmr10.tfm"}, D() + "/b/cmr10.tfm"},
      {{"b/cmr10.tfm", "cwd/cmr10.tfm"}, "cmr10.tfm"},  // the empty element: suffix alone
      {{"a/cmr10.tfm", "cwd/cmr10.tfm"}, D() + "/a/cmr10.tfm"},
  };
  for (const auto& c : cases) {
    ResetFontConfig();
    Init(config);
    for (const auto& p : c.present) PutTfm(p);
    Found f = Find();
    EXPECT_EQ(f.path, c.expected);
    EXPECT_EQ(f.err, "");
    // Clears the row's files, since one from an earlier element would otherwise hide the element
    // the next row is about.
    for (const auto& p : c.present) std::filesystem::remove(D() + "/" + p);
  }
  ResetFontConfig();
  Init(config);
  Found none = Find();
  // With no file present, the path reported comes from the first element.
  EXPECT_EQ(none.path, D() + "/a/cmr10.tfm");
  EXPECT_EQ(none.error, ENOENT);
}

TEST_F(FontConfig, FontenvWithUnsetVariableAddsNothingSilently) {
  unsetenv("PAGERAST_TEST_UNSET");
  testing::internal::CaptureStderr();
  // The surplus word is counted although the variable is unset and the line makes no entry. The
  // warning is printed while the file is read, so the capture surrounds Init and not Find.
  Init("fontenv tfm * 0 PAGERAST_TEST_UNSET %f.tfm extra\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: " + D() + "/fontdesc, line 1: warning: 1 extra word(s) ignored\n");
  EXPECT_EQ(Find().error, ENXIO);
}

TEST_F(FontConfig, WarningsForSurplusWordsAndUnknownTypes) {
  PutTfm("t/cmr10.tfm");
  SetEnv("PAGERAST_TEST_FONTS", D() + "/t");
  const std::string file = D() + "/fontdesc";
  testing::internal::CaptureStderr();
  Init("font tfm * 0 /nowhere/%f.tfm extra\n"
       "font PK * 0 /x\n"
       "\n"
       "fontenv tfm * 0 PAGERAST_TEST_FONTS %f.tfm one two\n"
       "font nosuch * 0 /y a b c\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: " + file + ", line 1: warning: 1 extra word(s) ignored\n"
            "prog: \"" + file + "\", line 2: unknown font type \"PK\" ignored\n"
            "prog: " + file + ", line 4: warning: 2 extra word(s) ignored\n"
            "prog: " + file + ", line 5: warning: 3 extra word(s) ignored\n"
            "prog: \"" + file + "\", line 5: unknown font type \"nosuch\" ignored\n");
  // The lines with surplus words still made their entries.
  Found f = Find();
  EXPECT_EQ(f.path, D() + "/t/cmr10.tfm");
}

// A texlive line ends after the slop value and has no path, so a fifth word is already surplus.
// The pxl type is known but refused here, which gives another message than an unknown type.
TEST_F(FontConfig, TexLiveLinesNameTypesTeXLiveKeeps) {
  const std::string file = D() + "/fontdesc";
  testing::internal::CaptureStderr();
  Init("texlive tfm * 0 extra\n"
       "texlive pxl * 0\n"
       "texlive nosuch RLE 0\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: " + file + ", line 1: warning: 1 extra word(s) ignored\n"
            "prog: \"" + file + "\", line 2: TeX Live has no pxl files; line ignored\n"
            "prog: \"" + file + "\", line 3: unknown font type \"nosuch\" ignored\n");
}

// TeX Live's search, where TeX Live is installed: a TFM file is found where
// TeX Live keeps it; a glyph file it lacks, with making forbidden, is a
// miss that names the file wanted and falls through to the next entry.
TEST_F(FontConfig, TexLiveFindsItsFilesAndNamesWhatItLacks) {
  if (testutil::Run({"/bin/sh", "-c", "kpsewhich cmr10.tfm"}).status != 0)
    GTEST_SKIP() << "TeX Live is not installed";
  // TeX Live's font cache in a home of the test's own, where no PK file
  // has been made.
  const char* home = getenv("HOME");
  // Copied because the pointer from getenv may no longer be good once setenv replaces the
  // variable.
  const std::string savedHome = home != nullptr ? home : "";
  setenv("HOME", D().c_str(), 1);
  // Each of these could place a font cache outside the HOME set above, where a PK file made
  // earlier might be found.
  for (const char* cache : {"TEXMFVAR", "TEXMFHOME", "VARTEXFONTS", "TEXMFCACHE"}) unsetenv(cache);
  SetEnv("MKTEXPK", "0");
  PutTfm("later/cmr10.tfm");
  // The engines separate the entries: a search for versatec sees only the second line, so neither
  // the pk entry nor the copy under later/ can supply the font.
  Init("texlive pk RLE 2\ntexlive tfm versatec 0\nfont tfm RLE 0 " + D() + "/later/%f.tfm\n");
  Found tfm = Find("cmr10", kTenPoint, kTenPoint, "versatec");
  ASSERT_NE(tfm.ops, nullptr) << tfm.err;
  // The folder depends on the installation, so only the last ten characters, "/cmr10.tfm", are
  // compared.
  EXPECT_EQ(tfm.path.substr(tfm.path.size() - 10), "/cmr10.tfm");
  EXPECT_EQ(tfm.err, "");
  ResetFontConfig();
  Init("texlive pk * 2\nfont box * 0 " + D() + "/later/%f.tfm\n");
  // An unusual size, so that no ready PK file fits: 1234567 / 655360 is about 1.8838, which gives
  // "scaled 1884" and, times 300 dpi, the 565 in the wanted name.
  Found missing = Find("cmr10", 1234567, kTenPoint, "versatec");
  EXPECT_EQ(missing.ops, &BoxOps);
  EXPECT_EQ(missing.err, "prog: Warning: no font for cmr10 scaled 1884\n"
                         "prog: (wanted, e.g., \"cmr10.565pk\")\n"
                         "prog: I will substitute boxes for the missing glyphs\n");
  if (home != nullptr) setenv("HOME", savedHome.c_str(), 1);
}

// With TEXFONTDESC unset and no default file, the installed configuration
// serves; without it the default file is asked for, as ever.
TEST_F(FontConfig, InstalledConfigurationServesWhenNothingElseIsSet) {
  // This test needs the variable unset, so it keeps the old value itself and puts it back at the
  // end.
  const char* saved = getenv("TEXFONTDESC");
  std::string before = saved != nullptr ? saved : "";
  unsetenv("TEXFONTDESC");
  PutTfm("i/cmr10.tfm");
  const std::string installed = Write("font tfm * 0 " + D() + "/i/%f.tfm\n");
  SetInstalledFontConfig(installed.c_str());
  EXPECT_EQ(InstalledFontConfig(), installed);
  // A null path leaves the choice of file to the function. The installed one must be named before
  // this call.
  FontConfigInit(nullptr);
  EXPECT_EQ(Find().path, D() + "/i/cmr10.tfm");
  ResetFontConfig();
  const std::string absent = D() + "/absent.fontdesc";
  // A name whose file does not exist is not offered, so InstalledFontConfig gives null and the
  // next FontConfigInit asks for the default file. The message expected below needs that default
  // to be absent on the machine.
  SetInstalledFontConfig(absent.c_str());
  EXPECT_EQ(InstalledFontConfig(), nullptr);
  // The statement runs in a child process, so the exit and any state changed there do not reach
  // this one.
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        FontConfigInit(nullptr);
      },
      testing::ExitedWithCode(1),
      Exactly("prog: cannot read font configuration file \"/usr/imports/lib/tex/fontdesc\": No such file or "
              "directory\n"));
  // Withdraws the name so that a later test without a configuration does not meet it.
  SetInstalledFontConfig(nullptr);
  if (saved != nullptr) setenv("TEXFONTDESC", before.c_str(), 1);
}

// A name from the DVI file reaches TeX Live's file search only when it is
// a TeX font name: kpathsea would expand $VAR and ~user in it and read the
// font from wherever the variable points. A refused name is one line, once,
// and counts as not found through the texlive entries, so that later
// entries (here the box fallback) still serve.
TEST_F(FontConfig, TexLiveIsNeverAskedForANameOutsideTeXsSet) {
  PutTfm("evil/planted.tfm");
  SetEnv("PAGERAST_TEST_PLANTED", D() + "/evil/planted");
  struct Case {
    const char* name;
    const char* shown;  // as the warning shows it
  } const cases[] = {
      {"$PAGERAST_TEST_PLANTED", "$PAGERAST_TEST_PLANTED"},
      {"${PAGERAST_TEST_PLANTED}", "${PAGERAST_TEST_PLANTED}"},
      {"~/x", nullptr},  // a path: never TeX Live's, as before, and silent
      {"~nosuchuser", "~nosuchuser"},
      {"-mfmode", "-mfmode"},
      {"cm r10", "cm r10"},
      {"cmr10\n", "cmr10?"},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) {
    ResetFontConfig();
    Init("texlive tfm * 0\nfont box * 0 " + D() + "/evil/planted.tfm\n");
    Found first = Find(c.name);
    EXPECT_EQ(first.ops, &BoxOps) << c.name << "\n" << first.err;
    const std::string refusal = c.shown == nullptr ? "" :
        std::string("prog: refusing the font name '") + c.shown +
        "' (not a TeX font name: letters, digits and _ . + - only)\n";
    EXPECT_EQ(first.err.substr(0, refusal.size()), refusal) << c.name;
    // Once a run: the second search says only what the fallback says.
    Found second = Find(c.name);
    EXPECT_EQ(second.err.find("refusing"), std::string::npos) << c.name;
  }
  // Real names pass as they did.
  for (const char* name : {"cmr10", "ec-lmr10", "rm-lmr10", "ptmr8r", "t1+x_y.z", "8r", "MnSymbolA10"})
    EXPECT_TRUE(IsTexFontName(name)) << name;
  for (const char* name : {"", "_a", "+a", "a/b", "a$b", "a~", "a\x80", "a b", "a'b", "a\"b", "a;b", "a*"})
    EXPECT_FALSE(IsTexFontName(name)) << name;
}

// Every font name TeX Live's own font map and file database hold is one
// IsTexFontName takes: the check refuses no real font.
TEST_F(FontConfig, EveryTexLiveFontNameIsATeXFontName) {
  testutil::RunResult map = testutil::Run({"/bin/sh", "-c", "kpsewhich psfonts.map"});
  testutil::RunResult dbs = testutil::Run({"/bin/sh", "-c", "kpsewhich -all ls-R"});
  if (map.status != 0 || dbs.status != 0) GTEST_SKIP() << "TeX Live is not installed";
  std::vector<std::string> names;
  std::istringstream mapLines(testutil::ReadFile(map.out.substr(0, map.out.find('\n'))));
  for (std::string line; std::getline(mapLines, line);) {
    if (line.empty() || line[0] == '%') continue;
    names.push_back(line.substr(0, line.find_first_of(" \t")));
  }
  std::istringstream dbList(dbs.out);
  for (std::string db; std::getline(dbList, db);) {
    std::istringstream files(testutil::ReadFile(db));
    for (std::string file; std::getline(files, file);)
      for (const char* suffix : {".tfm", ".vf", ".mf", ".pfb"})
        if (file.size() > strlen(suffix) && file.compare(file.size() - strlen(suffix), std::string::npos, suffix) == 0)
          names.push_back(file.substr(0, file.size() - strlen(suffix)));
  }
  ASSERT_GT(names.size(), 1000u);
  for (const std::string& name : names) EXPECT_TRUE(IsTexFontName(name.c_str())) << name;
}

// Installed programs look for their configuration from their own folder:
// share/pagerast beside bin/, wherever the installation lies.
TEST(RunningProgram, FilesBesideItAreNamedFromItsFolder) {
  const std::string self = RunningProgramFile();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self, std::filesystem::canonical("/proc/self/exe").string());
  const std::filesystem::path folder = std::filesystem::path(self).parent_path();
  EXPECT_EQ(BesideRunningProgram("../share/pagerast/texlive.fontdesc"),
            (folder.parent_path() / "share/pagerast/texlive.fontdesc").string());
  EXPECT_EQ(BesideRunningProgram("x"), (folder / "x").string());
}

// A tfm search starts at 0, so f1.tfm is reached only with a slop of at least 1. "1x" still gives
// 1, while "x1" and the empty word give none. A number too large for the type stays a large
// positive slop, and the search ends at f1 all the same.
TEST_F(FontConfig, SlopIsTheNumberAtTheStartOfTheWord) {
  PutTfm("f1.tfm");
  struct Case {
    std::string slop;
    bool finds;  // whether the file at offset 1 is reached
  } cases[] = {
      {"1", true},   {"1x", true}, {"+1", true}, {"' 1'", true}, {"0", false},
      {"-3", false}, {"x1", false}, {"''", false}, {"99999999999999999999", true},
  };
  for (const auto& c : cases) {
    ResetFontConfig();
    Init("font tfm * " + c.slop + " " + D() + "/f%d.tfm\n");
    Found f = Find();
    EXPECT_EQ(f.ops != nullptr, c.finds) << "slop " << c.slop;
  }
}

// Quotes keep a path with a space together as one word. The comment line is the hash sign plus 509
// characters, 510 in all; LineErrorsAreFatal shows that 511 is too long.
TEST_F(FontConfig, QuotesLastLineAndLongLines) {
  PutTfm("with space/cmr10.tfm");
  // A 510-character comment line is fine; the last line has no newline.
  Init("#" + std::string(509, 'c') + "\n" + "font tfm * 0 \"" + D() + "/with space/%f.tfm\"");
  EXPECT_EQ(Find().path, D() + "/with space/cmr10.tfm");
}

TEST_F(FontConfig, ConfigurationFromTheEnvironment) {
  PutTfm("e/cmr10.tfm");
  SetEnv("TEXFONTDESC", Write("font tfm * 0 " + D() + "/e/%f.tfm\n"));
  // A null path makes the function take the file named by TEXFONTDESC.
  FontConfigInit(nullptr);
  EXPECT_EQ(Find().path, D() + "/e/cmr10.tfm");
}

TEST_F(FontConfig, FirstSearchReadsTheConfiguration) {
  PutTfm("e/cmr10.tfm");
  SetEnv("TEXFONTDESC", Write("font tfm * 0 " + D() + "/e/%f.tfm\n"));
  // No FontConfigInit comes before this: the search itself loads the configuration when none is
  // loaded yet.
  EXPECT_EQ(Find().path, D() + "/e/cmr10.tfm");
}

TEST_F(FontConfigDeathTest, LineErrorsAreFatal) {
  // Five words of an ordinary line and the letters a to p make 21. At that count the line is
  // fatal, where fewer surplus words only bring a warning.
  const std::string twentyOne = "font tfm * 0 /x a b c d e f g h i j k l m n o p";
  struct Case {
    std::string text;
    // Counted from 1, with comment and blank lines included: two empty lines put the long one at
    // 3.
    int line;
    // Missing words are found before any word is looked up, so an unset variable without a suffix
    // still reports the suffix. Length is checked before comments are skipped, so a line of 511
    // hash signs fails too.
    const char* message;
  } cases[] = {
      {"font", 1, "missing font typename"},
      {"fontenv\n", 1, "missing font typename"},
      {"# first\nfont pk", 2, "missing font spec (engine)"},
      {"font pk RLE\n", 1, "missing slop value"},
      {"font nosuch RLE\n", 1, "missing slop value"},  // counted before the type is looked up
      {"font pk RLE 0\n", 1, "need pathname"},
      {"fontenv pk RLE 0\n", 1, "need environment variable"},
      {"fontenv pk RLE 0 HOME\n", 1, "need suffix"},
      {"fontenv pk RLE 0 PAGERAST_TEST_UNSET\n", 1, "need suffix"},
      {"texlive\n", 1, "missing font typename"},
      {"texlive pk\n", 1, "missing font spec (engine)"},
      {"texlive pk *\n", 1, "missing slop value"},
      {twentyOne + "\n", 1, "too many words"},
      {"\n\n" + std::string(511, 'x') + "\n", 3, "line too long"},
      {"#ok\n" + std::string(511, '#'), 2, "line too long"},
  };
  for (const auto& c : cases) {
    std::string path = Write(c.text);
    // Each load happens in a child process. The parent never holds a configuration, so the loop
    // needs no ResetFontConfig between rows.
    EXPECT_EXIT(
        {
          ProgramName = "prog";
          FontConfigInit(path.c_str());
        },
        testing::ExitedWithCode(1),
        Exactly("prog: \"" + path + "\", line " + std::to_string(c.line) + ": " + c.message +
                "\n"))
        << c.text;
  }
}

TEST_F(FontConfigDeathTest, ReinitAndUnreadableFileAreFatal) {
  // Even an empty file counts as loaded, so the second call fails before any file is chosen.
  Init("");
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        FontConfigInit(nullptr);
      },
      testing::ExitedWithCode(1), Exactly("prog: attempt to reinit fonts\n"));
  // Without this the child would stop at the reinit message and never get to the unreadable file.
  ResetFontConfig();
  std::string missing = D() + "/none";
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        FontConfigInit(missing.c_str());
      },
      testing::ExitedWithCode(1),
      Exactly("prog: cannot read font configuration file \"" + missing +
              "\": No such file or directory\n"));
}

// One expansion: number replaces %d and %m, name replaces %f, %n and %s, and %b takes the name
// without its trailing digits.
struct ExpandCase {
  const char* pathTemplate;
  const char* name;
  int number;
  const char* expected;
};

TEST(ExpandPathTemplate, Escapes) {
  // Only digits at the very end are dropped, so "cm10x" stays whole and "a1b22" becomes "a1b". An
  // unknown escape yields the character after the percent sign, and a lone percent sign at the end
  // stays as it is.
  const ExpandCase cases[] = {
      {"/fonts/%f.%dpk", "cmr10", 300, "/fonts/cmr10.300pk"},
      {"%n/%s/%f", "cmr10", 0, "cmr10/cmr10/cmr10"},
      {"%b/%f.%mgf", "cmr10", 329, "cmr/cmr10.329gf"},
      {"%b%b", "cmbx12", 0, "cmbxcmbx"},
      {"%b", "cm10x", 0, "cm10x"},
      {"%b", "a1b22", 0, "a1b"},
      {"[%b]", "1234", 0, "[]"},  // a name of digits only has an empty base
      {"%d,%m,%d", "x", -2, "-2,-2,-2"},
      {"%%", "x", 0, "%"},
      {"100%", "x", 0, "100%"},
      {"%q%Z%/", "x", 0, "qZ/"},
      {"no escapes", "x", 0, "no escapes"},
      {"", "x", 0, ""},
  };
  for (const auto& c : cases) {
    char out[1024];
    ExpandPathTemplate(out, c.pathTemplate, c.name, c.number);
    EXPECT_STREQ(out, c.expected) << c.pathTemplate;
  }
}

TEST(ExpandPathTemplate, PathsUpTo1023Characters) {
  // Room for 1023 characters and the ending null, the longest path accepted.
  char out[1024];
  std::string longest(1023, 'p');
  ExpandPathTemplate(out, longest.c_str(), "x", 0);
  EXPECT_EQ(std::string(out), longest);
  std::string name(1000, 'n');
  ExpandPathTemplate(out, "%f/12345678901234567890", name.c_str(), 0);
  // The limit holds for the expanded path: 1000 characters of name, a slash and 20 digits make
  // 1021, which fits.
  EXPECT_EQ(strlen(out), 1021u);
}

// In the third row "/a/" and 1019 letters make 1022 characters, which still fit; the digits of 300
// bring it to 1025, so the number overflows. The message quotes the template, not the path as far
// as it was built.
TEST(ExpandPathTemplateDeathTest, TooLongPathsAndBaseNamesAreFatal) {
  std::string tooLong(1024, 'p');
  std::string name(1024, 'n');
  std::string base(256, 'b');
  // Without the digits the base is 256 characters long, one more than %b accepts; FontBaseName
  // below shows 255 as the longest that fits.
  base += "10";
  struct Case {
    std::string pathTemplate, name, message;
  } cases[] = {
      {tooLong, "x", "font path `" + tooLong + "' too long (sorry)"},
      {"%f", name, "font path `%f' too long (sorry)"},
      {"/a/%f%d", std::string(1019, 'n'), "font path `/a/%f%d' too long (sorry)"},
      {"%b", base, "font name `" + base + "' too long for %b (sorry)"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          ProgramName = "prog";
          char out[1024];
          ExpandPathTemplate(out, c.pathTemplate.c_str(), c.name.c_str(), 300);
        },
        testing::ExitedWithCode(1), Exactly("prog: " + c.message + "\n"))
        << c.message.substr(0, 40);
  }
}

TEST(FontBaseName, DropsTrailingDigits) {
  struct Case {
    std::string name, base;
  } cases[] = {
      {"cmr10", "cmr"}, {"cmr", "cmr"}, {"10", ""}, {"", ""}, {"a1b2", "a1b"},
      {std::string(255, 'x') + "99", std::string(255, 'x')},
  };
  for (const auto& c : cases) {
    char out[256];
    // The size counts the ending null, so the last row, with 255 letters left after its digits go,
    // fills the buffer exactly.
    FontBaseName(c.name.c_str(), out, 256);
    EXPECT_EQ(std::string(out), c.base);
  }
}

TEST(SaveString, MakesAnOwnCopy) {
  const char* text = "cmr10";
  char* copy = SaveString(text);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  // The copy comes from the C heap and belongs to the caller, the empty string's copy included.
  free(copy);
  char* empty = SaveString("");
  EXPECT_STREQ(empty, "");
  free(empty);
}

}  // namespace

// A "vf" entry serves FindFont alone: the second pass's search and the
// search for a virtual font's own metrics pass over it. A VF file looked
// for and missed neither becomes the path a missing font names nor lets
// a fallback type serve; one found is the path returned.
TEST_F(FontConfig, VirtualFontEntriesServeTheFirstPassAlone) {
  const std::string vf = testutil::ReadFile(testutil::Fixture("vf/pgxvirt10.vf"));
  Put("vf/pgxvirt10.vf", vf);
  PutTfm("tfm/pgxvirt10.tfm");
  // The box entry stands before tfm on the same files. If a missed VF file counted as a failure,
  // box would serve and print its warning; as it is, nothing has failed at that point and box is
  // passed over.
  Init("font vf * 0 " + D() + "/vf/%f.vf\n"
       "font box * 0 " + D() + "/tfm/%f.tfm\n"
       "font tfm * 0 " + D() + "/tfm/%f.tfm\n");
  const Found first = Find("pgxvirt10");
  EXPECT_EQ(first.ops, &VfOps);
  EXPECT_EQ(first.path, D() + "/vf/pgxvirt10.vf");
  // The raster search skips the vf entry although its file exists, then skips box because nothing
  // has failed, and so ends at tfm.
  EXPECT_EQ(Find("pgxvirt10", kTenPoint, kTenPoint, "RLE", true).ops, &TfmOps);

  const char* path = nullptr;
  // The search for a virtual font's own metrics must not find the VF file again, so it yields the
  // tfm file of the same name.
  Font* metrics = FindMetricFont("pgxvirt10", kTenPoint, kTenPoint, "versatec", &path);
  ASSERT_NE(metrics, nullptr);
  EXPECT_EQ(metrics->ops, &TfmOps);
  EXPECT_EQ(std::string(path), D() + "/tfm/pgxvirt10.tfm");
  FreeFont(metrics);

  // cmr10 has no VF file: found as metrics, with no fallback warning.
  PutTfm("tfm/cmr10.tfm");
  const Found plain = Find("cmr10");
  EXPECT_EQ(plain.ops, &TfmOps);
  EXPECT_EQ(plain.err, "");
  // Nothing at all: the first path tried is the metrics file's.
  const Found none = Find("cmr11");
  EXPECT_EQ(none.ops, nullptr);
  EXPECT_EQ(none.path, D() + "/tfm/cmr11.tfm");
  EXPECT_EQ(none.error, ENOENT);
}

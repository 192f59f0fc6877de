// The device record: inches to dots, and the first pass's page geometry
// counted in the device's own dots (paper, margins, centring, the cut of a
// page too wide), portrait and landscape.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/budgets.h"
#include "base/device.h"
#include "base/report.h"
#include "dvi/dvi_reader.h"
#include "dvi/units.h"
#include "drivers/registry.h"
#include "fonts/texlive_search.h"
#include "frontend/resolution.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/pass_one.h"
#include "pagestream/format.h"
#include "support/build/dvi_builder.h"
#include "support/build/stream_builder.h"
#include "support/front_end_tree.h"
#include "support/rledecode.h"
#include "support/testutil.h"

using namespace pass1;

namespace {

// DVI units (the DVI standard's, at no magnification) of a length in inches.
int32_t Inches(double in) { return static_cast<int32_t>(std::llround(in * 4736286.72)); }

Device At(int32_t dpi) {
  Device d = DefaultDevice;
  d.dpi = dpi;
  return d;
}

Device A4(double margin) {
  Device d = DefaultDevice;
  d.paperWidth = 8.27;
  d.paperHeight = 11.69;
  d.leftMargin = d.topMargin = margin;
  return d;
}

TEST(Device, InchesBecomeDotsAtItsResolution) {
  struct Case {
    const char* what;
    Device device;
    double inches;
    int32_t dots;
  };
  const Case cases[] = {
      {"a letter page's width at 300", DefaultDevice, 8.5, 2550},
      {"its height at 300", DefaultDevice, 11.0, 3300},
      {"a margin at 300", DefaultDevice, 1.0, 300},
      {"a letter page's width at 200", At(200), 8.5, 1700},
      {"a letter page's height at 2400", At(2400), 11.0, 26400},
      {"A4's width at 300, rounded down", A4(1.0), 8.27, 2481},
      {"A4's height at 300, rounded up", A4(1.0), 11.69, 3507},
      {"half a dot rounds away from zero", At(1), 2.5, 3},
      {"a centring margin at 300", DefaultDevice, MinCentredMargin, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DeviceDots(c.device, c.inches), c.dots);
  }
  EXPECT_EQ(PaperColumns(At(200)), 1700);
  EXPECT_EQ(PaperRows(At(200)), 2200);
}

// pagerast-mkfonts makes the fonts of the default device: its own
// defaults (a shell script cannot read the record) must stay the record's.
TEST(Device, FontHelperDefaultsAreTheDefaultDevice) {
  const std::string script = testutil::ReadFile(std::string(PAGERAST_SOURCE_DIR) + "/tools/pagerast-mkfonts");
  for (const std::string& line : {"\ndevice_dpi=" + std::to_string(DefaultDevice.dpi) + "\n",
                                  std::string("\nmode=") + DefaultDevice.mfMode + "\n",
                                  "\nbdpi=" + std::to_string(DefaultDevice.modeDpi) + "\n"})
    EXPECT_NE(script.find(line), std::string::npos) << line;
}

class DeviceGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramName = "pagerast1";
    Settings = PassOneSettings{};
    Geometry = PageGeometry{};
    Dvi.numerator = 25400000;
    Dvi.denominator = 473628672;
    Dvi.dviMag = 1000;
    Dvi.userMag = 1000;
  }
  void TearDown() override {
    ConversionSetup(&TheConversion, DefaultDevice.dpi, 1000, 25400000, 473628672, 1000);
    Settings = PassOneSettings{};
    Geometry = PageGeometry{};
  }
};

// The page, its margins and the messages of a page too wide, all in the
// device's dots: a device of 200 dots per inch has 200-dot margins and a
// 1700-dot page, not 300-dot margins on a page of 300-dpi dots.
TEST_F(DeviceGeometry, PageAndMarginsAreTheDevicesDots) {
  const std::string flushLeft = "pagerast1: cannot center (page too wide); placing flush left instead\n";
  struct Case {
    const char* what;
    Device device;
    double height, width;  // the postamble's largest page, inches
    bool centre, landscape;
    int32_t rows, columns, left, top;
    std::string err;
  };
  const Case cases[] = {
      {"letter at 300", DefaultDevice, 9, 6.5, false, false, 3300, 2550, 300, 300, ""},
      {"letter at 200", At(200), 9, 6.5, false, false, 2200, 1700, 200, 200, ""},
      {"too wide at 200", At(200), 9, 8, false, false, 2200, 1700, 200, 200,
       "Page too wide (2000 bits), truncated to 1700 bits\n"},
      {"centred at 200", At(200), 9, 6.5, true, false, 2200, 1700, 200, 200, ""},
      {"centred at 200 to its least margin", At(200), 9, 8.4, true, false, 2200, 1700, 10, 200,
       "Page too wide (2080 bits), truncated to 1700 bits\n"},
      {"centred at 200, flush left", At(200), 9, 8.45, true, false, 2200, 1700, 10, 200,
       flushLeft + "Page too wide (2090 bits), truncated to 1700 bits\n"},
      {"landscape at 200", At(200), 6.5, 9, false, true, 2200, 1700, 200, 200, ""},
      {"landscape at 200, narrow", At(200), 4.5, 7, false, true, 2200, 1700, 200, 400, ""},
      {"A4 with half-inch margins", A4(0.5), 10, 7, false, false, 3300, 2400, 150, 150, ""},
      {"too wide for A4", A4(0.5), 10, 8, false, false, 3300, 2481, 150, 150,
       "Page too wide (2700 bits), truncated to 2481 bits\n"},
      {"paper wider than a letter page at 300: the wide stream holds it", At(600), 4, 3, false, false, 3600, 3000,
       600, 600, ""},
      {"a letter page at 2400", At(2400), 9, 6.5, false, false, 26400, 20400, 2400, 2400, ""},
      {"paper wider than any stream's columns", At(8000), 1, 7, false, false, 24000, 65535, 8000, 8000,
       "Page too wide (72000 bits), truncated to 65535 bits\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings.centre = c.centre ? 1 : 0;
    Settings.landscape = c.landscape ? 1 : 0;
    Dvi.maxHeight = Inches(c.height);
    Dvi.maxWidth = Inches(c.width);
    ConversionSetup(&TheConversion, c.device.dpi, 1000, Dvi.numerator, Dvi.denominator, 1000);
    testing::internal::CaptureStderr();
    ComputeGeometry(c.device);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(Geometry.pageRows, c.rows);
    EXPECT_EQ(Geometry.pageColumns, c.columns);
    EXPECT_EQ(Geometry.leftMargin, c.left);
    EXPECT_EQ(Geometry.topMargin, c.top);
    EXPECT_EQ(Geometry.paperColumns, std::min(PaperColumns(c.device), pagestream::MaxPageColumns));
    EXPECT_EQ(Geometry.paperRows, PaperRows(c.device));
    SetStartPosition();
    EXPECT_EQ(Dvi.startPos.hh, c.left);
    EXPECT_EQ(Dvi.startPos.vv, c.top);
  }
}

// A landscape page's columns run leftwards from the paper's right edge:
// a rule at the origin of a 200-dpi page lies 200 dots in from column 1699.
TEST_F(DeviceGeometry, LandscapeColumnsCountFromTheDevicesPaperEdge) {
  const Device device = At(200);
  Settings.landscape = 1;
  Dvi.maxHeight = Inches(6.5);
  Dvi.maxWidth = Inches(9);
  ConversionSetup(&TheConversion, device.dpi, 1000, Dvi.numerator, Dvi.denominator, 1000);
  ComputeGeometry(device);
  SetStartPosition();
  if (Objects.yx == nullptr) AllocatePageObjects();
  ResetPageObjects();
  Dvi.pos = Dvi.startPos;
  AddRuleObjects(1, 1);
  ASSERT_EQ(PageObjectCount(), 1);
  EXPECT_EQ(pagestream::RuleColumn(static_cast<uint32_t>(pagestream::RuleRecordOf(Objects.fcp[0]))),
            1699 - 200);
  EXPECT_EQ(pagestream::YxRow(static_cast<uint32_t>(Objects.yx[0])), 201);
  ResetPageObjects();
}

// A missing PK file is made in the device's METAFONT mode at its base
// resolution, the magnification counted from that base.
TEST(DeviceFonts, MktexpkMakesInTheDevicesModeAndBase) {
  char path[1024];
  if (!TexLiveFindFile(TexLiveFile::kTfm, "cmr10", path, sizeof path)) GTEST_SKIP() << "no TeX Live";
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("mktexpk"), "#!/bin/sh\necho \"$*\" >> '" + dir.File("runs") + "'\nexit 1\n");
  ASSERT_EQ(chmod(dir.File("mktexpk").c_str(), 0755), 0);
  const std::string oldPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
  unsetenv("MKTEXPK");
  Device device = DefaultDevice;
  device.mfMode = "ljfour";
  device.modeDpi = 600;
  SetRunDevice(device);
  ProgramName = "prog";
  char wanted[256];
  testing::internal::CaptureStderr();
  const bool found = TexLiveFind(&PkOps, "cmr10", 1234, 0, true, path, sizeof path, wanted, sizeof wanted);
  const std::string err = testing::internal::GetCapturedStderr();
  SetRunDevice(DefaultDevice);
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(found);
  EXPECT_EQ(err, "prog: mktexpk could not make cmr10.1234pk\n");
  EXPECT_EQ(testutil::ReadFile(dir.File("runs")), "--mfmode ljfour --bdpi 600 --mag 2+34/600 --dpi 1234 cmr10\n");
}

}  // namespace

namespace {

// The command's -r, -D and -Q, in the order given, make the device: pages
// drawn at N x k dots per inch and reduced k x k.
TEST(DeviceResolution, OptionsMakeTheDevice) {
  struct Case {
    std::vector<std::pair<char, const char*>> options;
    int32_t dpi, reduction;
    std::string reason;  // of the refusal, or ""
  };
  const std::string notPixels = "-D wants a positive number of pixels per inch, not ";
  const std::string notDots = "-Q wants a whole number of dots per pixel from 1 to 8, not ";
  const Case cases[] = {
      {{}, 300, 5, ""},
      {{{'r', "150"}}, 300, 2, ""},
      {{{'r', "300"}}, 300, 1, ""},
      {{{'D', "75"}}, 300, 4, ""},
      {{{'D', "100"}, {'Q', "3"}}, 300, 3, ""},
      {{{'Q', "3"}, {'D', "100"}}, 300, 3, ""},
      {{{'D', "120"}, {'Q', "2"}}, 240, 2, ""},
      {{{'D', "134.39999999999998"}, {'Q', "2"}}, 268, 2, ""},
      {{{'D', "140.0"}, {'Q', "1"}}, 140, 1, ""},
      {{{'D', "140."}, {'Q', "1"}}, 140, 1, ""},
      {{{'D', "96"}, {'r', "60"}}, 300, 5, ""},
      {{{'r', "60"}, {'D', "96"}, {'Q', "3"}}, 288, 3, ""},
      {{{'Q', "1"}}, 60, 1, ""},
      {{{'D', "abc"}}, 0, 0, notPixels + "\"abc\""},
      {{{'D', ""}}, 0, 0, notPixels + "\"\""},
      {{{'D', "0"}}, 0, 0, notPixels + "\"0\""},
      {{{'D', "0.5"}}, 0, 0, notPixels + "\"0.5\""},
      {{{'D', "-3"}}, 0, 0, notPixels + "\"-3\""},
      {{{'D', ".5"}}, 0, 0, notPixels + "\".5\""},
      {{{'D', "1.5x"}}, 0, 0, notPixels + "\"1.5x\""},
      {{{'D', "1.2.3"}}, 0, 0, notPixels + "\"1.2.3\""},
      {{{'D', "99999999999999999999"}}, 0, 0, notPixels + "\"99999999999999999999\""},
      {{{'Q', "0"}}, 0, 0, notDots + "\"0\""},
      {{{'Q', "9"}}, 0, 0, notDots + "\"9\""},
      {{{'Q', "2.0"}}, 0, 0, notDots + "\"2.0\""},
      {{{'D', "120"}}, 480, 4, ""},
      {{{'D', "600"}}, 2400, 4, ""},
      {{{'D', "300"}, {'Q', "8"}}, 2400, 8, ""},
      {{{'D', "1000"}, {'Q', "8"}}, 0, 0,
       "-D 1000 -Q 8: pages drawn at 8000 dots per inch are 68000 dots wide, more than the 65535 a page may have"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& [letter, value] : c.options) shown += std::string(" -") + letter + " " + value;
    SCOPED_TRACE(shown);
    frontend::ResolutionChoice choice;
    std::string reason;
    bool taken = true;
    for (const auto& [letter, value] : c.options) {
      if (letter == 'r') taken = frontend::TakeOldResolution(value, choice);
      if (letter == 'D') taken = frontend::TakePixelsPerInch(value, choice, reason);
      if (letter == 'Q') taken = frontend::TakeDotsPerPixel(value, choice, reason);
      if (!taken) break;
    }
    Device device{};
    if (taken) taken = frontend::ChooseDevice(choice, device, reason);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(taken, c.reason.empty());
    if (!taken) continue;
    EXPECT_EQ(device.dpi, c.dpi);
    EXPECT_EQ(device.reduction, c.reduction);
  }
  frontend::ResolutionChoice choice;
  EXPECT_FALSE(frontend::TakeOldResolution("100", choice));
}

// A rules-only document through the command: at a resolution of the
// default device's dots the images are those pass two makes of today's
// stream; at another the page, its margins and the rule are counted in
// that resolution's dots, and the images say it.
class DeviceCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::DviBuilder b;
    b.maxHeight = Inches(9);
    b.maxWidth = Inches(6.5);
    b.Bop(1);
    // At the origin: an inch wide, half an inch up (a hair less, as rules
    // round up to whole dots).
    b.PutRule(Inches(0.5) - 2, Inches(1) - 2);
    b.Eop();
    dvi_ = dir_.File("rule.dvi");
    testutil::WriteFile(dvi_, b.Finish());
    command_ = testutil::MakeFrontEndTree(dir_.File("bin"));
  }

  // The RLE images the command writes with these options.
  std::string Command(const std::string& options) {
    const std::string rle = dir_.File("rule.rle");
    std::remove(rle.c_str());
    testutil::RunResult r =
        testutil::Run({"/bin/sh", "-c", "cd '" + dir_.path() + "' && " + command_ + " -q --rle " + options + " rule.dvi"},
                      "", {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return testutil::ReadFile(rle);
  }

  // The passes by hand, pass two with these options.
  std::string ByHand(const std::string& pass2) {
    testutil::RunResult r = testutil::Run(
        {"/bin/sh", "-c", std::string(PAGERAST1_BIN) + " -s '" + dvi_ + "' | " + PAGERAST2_BIN + " -s " + pass2}, "",
        {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  testutil::TempDir dir_;
  std::string dvi_;
  std::string command_;
};

TEST_F(DeviceCommand, PixelsPerInchOfTheDefaultDotsAreTodaysImages) {
  const std::pair<const char*, const char*> cases[] = {
      {"-D 60 -Q 5", "-x 5 -y 5"}, {"-D 100 -Q 3", "-x 3 -y 3"}, {"-D 75", "-x 4 -y 4"}};
  for (const auto& [options, pass2] : cases) {
    SCOPED_TRACE(options);
    EXPECT_TRUE(Command(options) == ByHand(pass2));
  }
  EXPECT_TRUE(Command("-D 60 -Q 5") == Command("-r 60"));
}

TEST_F(DeviceCommand, OtherResolutionsCountThePageInTheirDots) {
  const rledecode::Result decoded = rledecode::DecodeAll(Command("-D 120 -Q 2"));
  ASSERT_TRUE(decoded.ok) << decoded.error;
  ASSERT_EQ(decoded.images.size(), 1u);
  const rledecode::Image& image = decoded.images[0];
  // 8.5 inches across; 9 inches of text and two 1-inch margins down.
  EXPECT_EQ(image.xlen, 1020);
  EXPECT_EQ(image.ylen, 1320);
  EXPECT_EQ(image.comments,
            (std::vector<std::string>{"Creator=PAGERAST", "Note=Created from DVI file at 240 dots/inch"}));
  // The rule: an inch from the left edge, its foot an inch below the top.
  int left = image.xlen, right = -1, top = -1, bottom = image.ylen;
  for (int y = 0; y < image.ylen; ++y)
    for (int x = 0; x < image.xlen; ++x)
      if (image.Grey(x, y) != 0) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::max(top, y), bottom = std::min(bottom, y);
      }
  EXPECT_EQ(left, 120);
  EXPECT_EQ(right, 239);
  EXPECT_EQ(image.ylen - 1 - top, 60);
  EXPECT_EQ(image.ylen - 1 - bottom, 119);
}

// Pass one's -r: the stream carries the resolution, and the page and its
// margins are counted in its dots.
TEST(DeviceCommandLine, PassOneDrawsAtItsResolution) {
  testutil::DviBuilder b;
  b.maxHeight = Inches(9);
  b.maxWidth = Inches(6.5);
  b.Bop(1);
  b.Eop();
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("t.dvi"), b.Finish());
  const std::string bad = "-r wants a resolution in dots per inch from 1 to " +
                          std::to_string(budget::MaxDeviceDpi) + ", not ";
  const std::pair<const char*, std::string> refused[] = {
      {"0", bad + "\"0\""}, {"-5", bad + "\"-5\""}, {"1.5", bad + "\"1.5\""}, {"100001", bad + "\"100001\""},
      {"", bad + "\"\""}};
  for (const auto& [value, reason] : refused) {
    SCOPED_TRACE(value);
    testutil::RunResult r = testutil::Run({PAGERAST1_BIN, "-r", value, dir.File("t.dvi")}, "", {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(PAGERAST1_BIN) + ": " + reason + "\n");
  }
  testutil::RunResult r = testutil::Run({PAGERAST1_BIN, "-s", "-r", "200", dir.File("t.dvi")}, "", {"TEXFONTDESC=/dev/null"});
  ASSERT_EQ(r.status, 0) << r.err;
  const testutil::ReadBack stream = testutil::ReadStream(r.out);
  EXPECT_EQ(stream.conversion.dpi, 200);
  EXPECT_EQ(stream.pageRows, 2200);
  EXPECT_EQ(stream.pageColumns, 1700);
}

}  // namespace

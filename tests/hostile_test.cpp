// Small hand-made inputs that claim absurd sizes: stack depths, page
// sizes, glyph boxes, table counts and text lengths near the limits of
// their fields. Nothing may overflow; every allocation they drive is
// bounded or refused with a one-line message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/device.h"
#include "dvi/units.h"
#include "support/build/dvi_builder.h"
#include "base/report.h"
#include "fonts/font.h"
#include "drivers/gf.h"
#include "support/hostile.h"
#include "support/sanitizer.h"
#include "drivers/registry.h"
#include "support/build/pk_builder.h"
#include "support/build/pxl_writer.h"
#include "support/build/stream_builder.h"
#include "support/testutil.h"

namespace {

using testutil::PutBE;

std::string BE(uint32_t v, int n) {
  std::string s;
  PutBE(s, v, n);
  return s;
}

// ---- the real programs ----------------------------------------------------

struct ProgramCase {
  const char* label;
  bool secondPass;
  std::string input;
  int status;
  const char* message;  // a line standard error must hold
};

// A one-page DVI file (a rule, then `pushes` nested push/pop pairs) with
// the postamble's sizes and stack depth as given.
std::string Dvi(int32_t maxHeight, int32_t maxWidth, uint32_t maxStack, int pushes = 0) {
  testutil::DviBuilder b;
  b.maxHeight = maxHeight;
  b.maxWidth = maxWidth;
  b.maxStack = static_cast<int32_t>(maxStack);
  b.Bop(1);
  for (int i = 0; i < pushes; ++i) b.Push();
  b.SetRule(65536 * 10, 65536 * 10);
  for (int i = 0; i < pushes; ++i) b.Pop();
  b.Eop();
  return b.Finish();
}

using testutil::StreamBuilder;

// A page stream: header, font description of the declared length followed
// by `text`, the conversion block, ready for what follows.
StreamBuilder Stream(uint32_t descLength, const std::string& text) {
  return StreamBuilder().Header(false).FontDescClaiming(descLength, text).Conversion();
}

// The font of the records whose name lengths lie.
const testutil::StreamFont kCmr10 = {"cmr10"};

std::vector<ProgramCase> ProgramCases() {
  return {
      {"stack of 32767 entries", false, Dvi(65536 * 100, 65536 * 100, 32767, 32767), 0, nullptr},
      {"stack depth 65535 read as -1", false, Dvi(65536 * 100, 65536 * 100, 0xFFFF), 1,
       "for DVI stack"},
      {"page height near 2^31", false, Dvi(0x7FFFFFFF, 65536 * 100, 10), 1,
       "is too long for the page stream"},
      {"page height -2^31", false, Dvi(INT32_MIN, 65536 * 100, 10), 1, "impossible page size"},
      {"page width near 2^31", false, Dvi(65536 * 100, 0x7FFFFFFF, 10), 0, "Page too wide"},
      {"description length 2^31 - 1", true, Stream(0x7FFFFFFF, "").bytes(), 1,
       "bad page stream: font description length (2147483647)"},
      {"description length -2^31", true, Stream(0x80000000u, "").bytes(), 1,
       "bad page stream: font description length (-2147483648)"},
      {"font name length 2^31 - 2", true, Stream(0, "").FontClaiming(0x7FFFFFFE, kCmr10).bytes(), 1,
       "bad page stream: font name length (2147483646)"},
      {"font name length -1", true, Stream(0, "").FontClaiming(0xFFFFFFFFu, kCmr10).bytes(), 1,
       "bad page stream: font name length (-1)"},
      {"page rows 2^31 - 1", true, Stream(0, "").EndOfFonts().PageSize(0x7FFFFFFF, 2550).bytes(), 1,
       "bad page stream: page rows (2147483647)"},
      {"page columns -2^31", true, Stream(0, "").EndOfFonts().PageSize(3300, INT32_MIN).bytes(), 1,
       "bad page stream: page columns (-2147483648)"},
  };
}

TEST(HostileSizes, ProgramsRefuseOrBoundThem) {
  hostile::Bench bench;
  const std::string input = bench.dir() + "/hostile.in";
  for (const ProgramCase& c : ProgramCases()) {
    SCOPED_TRACE(c.label);
    testutil::WriteFile(input, c.input);
    auto o = hostile::Run({c.secondPass ? PAGERAST2_BIN : PAGERAST1_BIN, "-s", input}, "",
                          {"TEXFONTDESC=" + bench.dir() + "/plain.desc"});
    // A few megabytes at most, whatever the input claims.
    EXPECT_EQ(hostile::Judge(o, 256 * 1024), "");
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.message != nullptr) {
      EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    if (c.status == 1) {
      // The refusal is the run's last line, and it comes alone.
      std::string last = o.err.substr(o.err.rfind('\n', o.err.size() - 2) + 1);
      EXPECT_NE(last.find(c.message), std::string::npos) << o.err;
    }
  }
}

// ---- the font drivers -----------------------------------------------------

class HostileFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramName = "prog";
    ConversionSetup(&TheConversion, 300, 1000, 25400000, 473628672, 1000);
  }
  void TearDown() override { SetRunDevice(DefaultDevice); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir_.File(name);
    testutil::WriteFile(path, bytes);
    return path;
  }
  testutil::TempDir dir_;
};

// A PK file with one long-form character 65 of the given size and no
// raster data beyond a few bytes.
std::string PkClaiming(uint32_t width, uint32_t height) {
  std::string s = std::string("\xF7\x59\x00", 3) + BE(10 << 20, 4) + BE(0, 4) + BE(272046, 4) +
                  BE(272046, 4);
  std::string body = BE(1 << 19, 4) + BE(10 << 16, 4) + BE(0, 4) + BE(width, 4) + BE(height, 4) +
                     BE(0, 4) + BE(0, 4) + std::string(4, '\x88');
  s += std::string(1, '\x07') + BE(static_cast<uint32_t>(body.size()), 4) + BE(65, 4) + body;
  return s + "\xF5";
}

TEST_F(HostileFonts, PkGlyphOfSixtyThousandSquaredIsRefusedAtOpen) {
  std::string path = Write("big.300pk", PkClaiming(60000, 60000));
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        exit(pxlwrite::OpenFont(PkOps, path, true) == nullptr ? 7 : 0);
      },
      ::testing::ExitedWithCode(7),
      testutil::Exactly("prog: PK character 65 is too large (60000 by 60000 pixels)\n"
                        "prog: (are you sure " + path + " is a PK file?)\n"));
  // A negative side read from the long form is refused the same way.
  path = Write("negative.300pk", PkClaiming(0xFFFFFFF0u, 10));
  EXPECT_EQ(pxlwrite::OpenFont(PkOps, path, true), nullptr);
}

// A GF file whose character 65 has a BOC of the given box, painted with
// one long black run on its top row; the postamble's font-wide bounds are
// a square of fontSide with the same top row.
std::string GfClaiming(int32_t side, int32_t fontSide) {
  std::string s = std::string("\xF7\x83\x01x", 4);
  const auto boc = static_cast<uint32_t>(s.size());
  // Columns 0 to side - 1, rows 16 - side up to 15 (the top row).
  s += std::string(1, '\x43') + BE(65, 4) + BE(0xFFFFFFFFu, 4) + BE(0, 4) +
       BE(static_cast<uint32_t>(side - 1), 4) + BE(static_cast<uint32_t>(16 - side), 4) + BE(15, 4);
  s += std::string(1, '\0') + std::string(1, '\x42') + BE(0xFFFFFF, 3) + std::string(1, '\x45');
  const auto post = static_cast<uint32_t>(s.size());
  s += std::string(1, '\xF8') + BE(post, 4) + BE(10 << 20, 4) + BE(0, 4) + BE(0x40000, 4) +
       BE(0x40000, 4) + BE(0, 4) + BE(static_cast<uint32_t>(fontSide - 1), 4) +
       BE(static_cast<uint32_t>(16 - fontSide), 4) + BE(15, 4);
  s += std::string(1, '\xF5') + std::string(1, 'A') + BE(10 << 16, 4) + BE(0, 4) + BE(1 << 19, 4) +
       BE(boc, 4);
  s += std::string(1, '\xF9') + BE(post, 4) + std::string(1, '\x83') + std::string(4, '\xDF');
  return s + std::string(32, '\xDF');  // long enough for the driver's size check
}

TEST_F(HostileFonts, GfGlyphOfSixtyThousandSquaredIsRefusedWhenLoaded) {
  std::string path = Write("big.300gf", GfClaiming(60000, 60000));
  Font* font = pxlwrite::OpenFont(GfOps, path, true);
  ASSERT_NE(font, nullptr);
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        LoadGlyph(font, 65);
      },
      ::testing::ExitedWithCode(1),
      testutil::Exactly("prog: GF character 65 is too large (60000 by 60000 pixels)\n"
                        "prog: bad GF file \"" + path + "\"\n"));
  FreeFont(font);
}

TEST_F(HostileFonts, GfBoxIsCutToTheFontWideBounds) {
  // The same claim in a font whose bounds are 16 by 16: the run is cut to
  // the top row of the font's box (and the ink box keeps the blank column
  // past a run that reaches the box's last column).
  Font* font = pxlwrite::OpenFont(GfOps, Write("cut.300gf", GfClaiming(60000, 16)), true);
  ASSERT_NE(font, nullptr);
  Glyph* g = LoadGlyph(font, 65);
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->flags & GLYPH_VALID);
  EXPECT_EQ(g->width, 17);
  EXPECT_EQ(g->height, 1);
  EXPECT_EQ(pxlwrite::Art(g), "****************.\n");
  FreeFont(font);
  GfReleaseBuildRaster();
}

// The twelve TFM counts, then `body` bytes of zeros.
std::string Tfm(std::vector<uint32_t> counts, size_t body) {
  std::string s;
  for (uint32_t c : counts) s += BE(c, 2);
  return s + std::string(body, '\0');
}

TEST_F(HostileFonts, TfmCountsOf65535) {
  // Every count 65535 in a file that ends at once: refused, quickly, for
  // every metric-only type.
  const std::string all = Write("all.tfm", Tfm(std::vector<uint32_t>(12, 65535), 0));
  for (const FontOps* ops : {&TfmOps, &BoxOps}) {
    SCOPED_TRACE(ops->name);
    EXPECT_EQ(pxlwrite::OpenFont(*ops, all, true), nullptr);
  }
  // A whole file for codes 0 to 65535 with 65535 widths: TeX's fonts end
  // at code 255, so it is no TFM file either.
  const size_t words = 2 + 65536 + 65535 + 1 + 1;
  const std::string wide = Write(
      "wide.tfm", Tfm({static_cast<uint32_t>(6 + words), 2, 0, 65535, 65535, 1, 1, 0, 0, 0, 0, 0},
                      4 * words));
  for (const FontOps* ops : {&TfmOps, &BoxOps}) {
    SCOPED_TRACE(ops->name);
    EXPECT_EQ(pxlwrite::OpenFont(*ops, wide, true), nullptr);
  }
}

TEST_F(HostileFonts, BoxesNeverExceedThePage) {
  // Height, depth and width of 15 design sizes in a font at 100pt (about
  // 6200 dots each at 300 dpi): the box is cut to the paper's long side in
  // the device's dots (3300 at 300 dpi, 2200 at 200), in height and width
  // alike.
  std::string tfm = Tfm({6 + 2 + 1 + 2 + 2 + 2, 2, 65, 65, 2, 2, 2, 0, 0, 0, 0, 0}, 0);
  tfm += BE(0, 4) + BE(10 << 20, 4);             // header: checksum, design size
  tfm += std::string("\x01\x11\x00\x00", 4);     // char_info: width 1, height 1, depth 1
  for (int table = 0; table < 3; ++table) tfm += BE(0, 4) + BE(15 << 20, 4);
  const std::string path = Write("huge.tfm", tfm);
  for (const int32_t dpi : {300, 200}) {
    SCOPED_TRACE(dpi);
    Device device = DefaultDevice;
    device.dpi = dpi;
    SetRunDevice(device);
    ConversionSetup(&TheConversion, dpi, 1000, 25400000, 473628672, 1000);
    Font* font = pxlwrite::OpenFont(BoxOps, path, true);
    ASSERT_NE(font, nullptr);
    font->scaledSize = 100 << 16;
    Glyph* g = LoadGlyph(font, 65);
    ASSERT_TRUE(g->flags & GLYPH_VALID);
    EXPECT_EQ(g->width, 11 * dpi);
    EXPECT_EQ(g->height, 11 * dpi);
    ASSERT_NE(GetRaster(g, font, 0), nullptr);
    FreeFont(font);
  }
}

}  // namespace

namespace {

// ---- budgets ----------------------------------------------------------------

// Inputs of well under a megabyte that ask for gigabytes or minutes: every
// run must end within the deadline, on processor time too, with at most
// 256 MB resident (not measured under the address sanitizer, whose shadow
// memory counts), and with the status and line given.
struct BudgetCase {
  const char* label;
  bool secondPass;
  std::string input;   // a DVI file or a page stream
  std::string config;  // the font configuration
  std::vector<std::pair<std::string, std::string>> files;  // under the bench's directory
  int status;
  std::string message;  // the last line of standard error holds it; "" for none wanted
  std::string anywhere = "";  // a line standard error must hold besides
};

// A PK font of `count` glyphs (codes 0 up) of width by height dots, each
// one run of ink or of blank: a few bytes a glyph, however large.
std::string PkOfRuns(int count, int32_t width, int32_t height, bool black) {
  std::string s = pkhand::Preamble();
  for (int code = 0; code < count; ++code) {
    pkhand::Packet p;
    p.form = pkhand::kLong;
    p.dynF = 8;
    p.black = black;
    p.code = code;
    p.width = width;
    p.height = height;
    p.yOffset = height - 1;
    std::vector<int> nybbles;
    pkhand::PackNumber(nybbles, width * height, p.dynF);
    p.data = pkhand::Nybbles(nybbles);
    s += p.Bytes();
  }
  return s + pkhand::Post();
}

// A GF font of `count` characters whose boxes are 2048 by 16384 dots, inked
// on their top row and in one dot of their bottom row, so that the ink box
// is the whole box.
std::string GfOfTallBoxes(int count) {
  const int32_t rows = 16384;
  std::string s = std::string("\xF7\x83\x01x", 4);
  std::vector<uint32_t> bocs;
  for (int code = 0; code < count; ++code) {
    bocs.push_back(static_cast<uint32_t>(s.size()));
    s += std::string(1, '\x43') + BE(static_cast<uint32_t>(code), 4) + BE(0xFFFFFFFFu, 4) + BE(0, 4) +
         BE(2047, 4) + BE(static_cast<uint32_t>(15 - rows + 1), 4) + BE(15, 4);
    s += std::string(1, '\0') + std::string(1, '\x41') + BE(2048, 2);      // paint 2048 black
    s += std::string(1, '\x48') + BE(static_cast<uint32_t>(rows - 2), 2);  // skip to the bottom row
    s += std::string(1, '\0') + std::string(1, '\x01') + std::string(1, '\x45');
  }
  const auto post = static_cast<uint32_t>(s.size());
  s += std::string(1, '\xF8') + BE(post, 4) + BE(10 << 20, 4) + BE(0, 4) + BE(0x40000, 4) +
       BE(0x40000, 4) + BE(0, 4) + BE(2047, 4) + BE(static_cast<uint32_t>(15 - rows + 1), 4) + BE(15, 4);
  for (int code = 0; code < count; ++code)
    s += std::string(1, '\xF5') + std::string(1, static_cast<char>(code)) + BE(10 << 16, 4) + BE(0, 4) +
         BE(1 << 19, 4) + BE(bocs[static_cast<size_t>(code)], 4);
  s += std::string(1, '\xF9') + BE(post, 4) + std::string(1, '\x83') + std::string(4, '\xDF');
  return s;
}

// A page stream without a font configuration text, on the given fonts.
StreamBuilder StreamOn(std::vector<testutil::StreamFont> fonts, bool landscape = false) {
  return StreamBuilder({.landscape = landscape, .fonts = std::move(fonts)});
}

// A letter page, cmr10 defined (scaled as given).
testutil::DviBuilder LetterPage(int32_t scaled = 655360) {
  testutil::DviBuilder b;
  b.maxHeight = 42626580;  // 9in
  b.maxWidth = 30785864;   // 6.5in
  b.Define(0, "cmr10", scaled);
  return b;
}

std::vector<BudgetCase> BudgetCases(const std::string& dir) {
  const std::string fixtures = FIXTURE_DIR;
  const std::string plain = "font pk * 2 " + fixtures + "/pk/%f.%dpk\nfont tfm versatec 0 " + fixtures +
                            "/tfm/%f.tfm\n";
  const std::string pkFirst = "font pk RLE 0 " + dir + "/pk/%f.%dpk\n" + plain;
  const std::string cmr10 = dir + "/pk/cmr10.300pk";
  std::vector<BudgetCase> cases;

  {  // Full-page rules drawn over each other: 117 pieces each.
    testutil::DviBuilder b = LetterPage();
    b.Bop(1);
    b.Down(65536 * 720);  // just above the bottom of the page
    for (int i = 0; i < 9000; ++i) b.PutRule(65536 * 1000, 65536 * 1000);
    b.Eop();
    cases.push_back({"full-page rules on one page", false, b.Finish(), plain, {}, 1,
                     "page 1 has more than 1000000 objects (characters and rule pieces)"});
  }
  {  // The largest rule pieces, all on the same spot.
    StreamBuilder s = StreamOn({});
    s.Rule(3299, 0, 255, 255);
    for (int i = 0; i < 110000; ++i) s.RuleRecord(i % 9 * 255, 255, 255);
    cases.push_back({"rule pieces over each other", true, s.EndPage().bytes(), plain, {}, 0, ""});
  }
  {  // The largest halftoned rule pieces, all on the same spot, each over
     // 33 band bytes a row: painted whole every time, and charged so, they
     // stop after half a gigabyte of band bytes. (From a 1 MB DVI file of
     // grey page-sized rules, such pieces took the painter 106 s.)
    StreamBuilder s = StreamOn({});
    s.Rule(3299, 7, 255, 255);
    for (int i = 0; i < 70000; ++i)
      s.Word(pagestream::Escape)
          .Word(pagestream::EncodeRule(7 + 248 * (i % 9), 255, 255, 1 + i % pagestream::MaxShade));
    cases.push_back({"halftoned rule pieces over each other", true, s.EndPage().bytes(), plain, {}, 1,
                     "the page stream paints more than"});
  }
  {  // Advances of 32767 rows, far past 2^31 rows in all.
    StreamBuilder s = StreamOn({});
    for (int i = 0; i < 60000; ++i)
      s.Word(pagestream::Escape).Word(static_cast<uint32_t>(-32767)).Word(pagestream::Escape)
          .Word(pagestream::EncodeRule(0, 1, 1));
    cases.push_back({"advances past 2^31 rows", true, s.EndPage().bytes(), plain, {}, 0, ""});
  }
  {  // Tall glyphs kept: 64 of 2040 by 16384 dots (4 MB each).
    StreamBuilder s = StreamOn({{"cmr10"}});
    for (int code = 0; code < 64; ++code) s.Character(3299, 0, 0, code);
    cases.push_back({"tall PK glyphs", true, s.EndPage().bytes(), pkFirst,
                     {{"pk/cmr10.300pk", PkOfRuns(64, 2040, 16384, false)}}, 1,
                     "the glyph rasters of cmr10 (" + cmr10 + ") would take more than 128 MB"});
  }
  {  // A glyph past the glyph budget is refused at open, and the font with it.
    StreamBuilder s = StreamOn({{"cmr10"}});
    cases.push_back({"PK glyph of 2249 by 16384", true, s.Character(3299, 0, 0, 65).EndPage().bytes(),
                     pkFirst, {{"pk/cmr10.300pk", PkOfRuns(1, 2249, 16384, false)}}, 1,
                     "(wanted, e.g., \"" + cmr10 + "\")",
                     "PK character 0 is too large (2249 by 16384 pixels)"});
  }
  {  // One black glyph of 2040 by 2000 dots set 100000 times on one spot:
    // the painting budget stops it long before the hours it would take.
    StreamBuilder s = StreamOn({{"cmr10"}});
    s.Character(2999, 0, 0, 0);
    for (int i = 0; i < 100000; ++i) s.CharacterRecord(0, 0, 0, 0);
    cases.push_back({"one giant glyph over and over", true, s.EndPage().bytes(), pkFirst,
                     {{"pk/cmr10.300pk", PkOfRuns(1, 2040, 2000, true)}}, 1,
                     "the page stream paints more than"});
  }
  {  // Thirty black glyphs of 5792 by 5790 dots turned for a landscape page.
    StreamBuilder s = StreamOn({{"cmr10"}}, true);
    for (int code = 0; code < 30; ++code) s.Character(2549, 0, 0, code);
    cases.push_back({"large PK glyphs turned", true, s.EndPage().bytes(), pkFirst,
                     {{"pk/cmr10.300pk", PkOfRuns(30, 5792, 5790, true)}}, 0, ""});
  }
  {  // A GF font read for its metrics only.
    testutil::DviBuilder b = LetterPage();
    b.Bop(1);
    b.Font(0);
    b.SetChar(5);
    b.Eop();
    cases.push_back({"GF boxes in the first pass", false, b.Finish(),
                     "font gf versatec 0 " + dir + "/gf/%f.%dgf\n" + plain,
                     {{"gf/cmr10.300gf", GfOfTallBoxes(128)}}, 0, ""});
  }
  {  // Box fonts at 2048pt: boxes of up to 3300 by 3300 dots.
    std::vector<testutil::StreamFont> fonts;
    for (int32_t pt : {2048, 2047, 2046}) fonts.push_back({"cmr10", pt * 65536});
    StreamBuilder s = StreamOn(fonts);
    for (int font = 0; font < 3; ++font)
      for (int code = 0; code < 128; ++code) s.Character(3299, 0, font, code);
    cases.push_back({"box fonts at 2048pt", true, s.EndPage().bytes(),
                     "font pk RLE 0 " + dir + "/none/%f.%dpk\nfont box RLE 0 " + fixtures +
                         "/tfm/%f.tfm\n",
                     {}, 1,
                     "would take more than 128 MB"});
  }
  {  // A font of no size.
    testutil::DviBuilder b = LetterPage(0);
    b.Bop(1);
    b.Eop();
    cases.push_back({"scaled size 0", false, b.Finish(), plain, {}, 1,
                     "font cmr10 has an impossible size (scaled 0, design 655360)"});
  }
  {  // A PK font gives its file back once codes 1 and 9 are drawn; code 5
     // lies in the range but has no packet.
    const pkhand::Art art = {"**", "**"};
    StreamBuilder s = StreamOn({{"cmr10"}});
    s.Character(3000, 100, 0, 1).Character(2900, 100, 0, 9).Character(2800, 100, 0, 5);
    cases.push_back({"code without packet after the release", true, s.EndPage().bytes(), pkFirst,
                     {{"pk/cmr10.300pk", pkhand::Preamble() + pkhand::ArtPacket(1, art).Bytes() +
                                             pkhand::ArtPacket(9, art).Bytes() + pkhand::Post()}},
                     0, "", "there is no character 5 in " + cmr10 + "!"});
  }
  return cases;
}

TEST(HostileBudgets, RunsStayWithinTimeAndMemory) {
  hostile::Bench bench;
  const std::string input = bench.dir() + "/budget.in";
  const std::string desc = bench.dir() + "/budget.desc";
  for (const BudgetCase& c : BudgetCases(bench.dir())) {
    SCOPED_TRACE(c.label);
    ASSERT_LT(c.input.size(), 1u << 20);
    testutil::WriteFile(input, c.input);
    testutil::WriteFile(desc, c.config);
    for (const auto& [name, bytes] : c.files) testutil::WriteFile(bench.dir() + "/" + name, bytes);
    auto o = hostile::Run({c.secondPass ? PAGERAST2_BIN : PAGERAST1_BIN, "-s", input}, "",
                          {"TEXFONTDESC=" + desc});
#ifdef PAGERAST_ASAN
    const long memoryKb = 1L << 30;  // the sanitizer's shadow memory is not the program's
#else
    const long memoryKb = 256 * 1024;
#endif
    EXPECT_EQ(hostile::Judge(o, memoryKb), "");
    EXPECT_EQ(o.status, c.status) << o.err;
    if (!c.message.empty()) {
      std::string last = o.err.substr(o.err.rfind('\n', o.err.size() - 2) + 1);
      EXPECT_NE(last.find(c.message), std::string::npos) << o.err;
    }
    if (!c.anywhere.empty()) {
      EXPECT_NE(o.err.find(c.anywhere), std::string::npos) << o.err;
    }
    for (const auto& [name, bytes] : c.files) std::filesystem::remove(bench.dir() + "/" + name);
  }
}

}  // namespace

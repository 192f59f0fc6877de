// Virtual fonts: documents in virtual fonts against dvicopy's expansion of
// them into plain DVI, the VF reader's refusals, the loading of local fonts
// (sizes, sharing, nesting, limits) and the running of packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <string>
#include <tuple>
#include <vector>

#include "support/build/dvi_builder.h"
#include "support/build/stream_builder.h"
#include "support/build/tfm_builder.h"
#include "support/hostile.h"
#include "support/rledecode.h"
#include "support/testutil.h"

namespace {

using testutil::Fixture;

std::string FixtureFontDesc(testutil::TempDir& dir, const std::string& extra = "") {
  std::string desc = extra + testutil::FixtureFontDesc();
  const std::string path = dir.File("fontdesc");
  testutil::WriteFile(path, desc);
  return path;
}

// A placed object of a page: a character by its font's name and size, or
// a rule piece (font empty, code the piece's height * 256 + width).
struct Placed {
  std::string font;
  int32_t size;
  int32_t code;
  int32_t row, column;
  auto Key() const { return std::tie(font, size, code, row, column); }
  bool operator<(const Placed& o) const { return Key() < o.Key(); }
};

using Pages = std::vector<std::vector<Placed>>;

Pages Objects(const testutil::ReadBack& stream) {
  Pages pages(1);
  for (const testutil::StreamRecord& r : stream.records) {
    switch (r.kind) {
      case testutil::StreamRecord::EndOfPage: pages.emplace_back(); break;
      case testutil::StreamRecord::Extension: break;
      case testutil::StreamRecord::Rule:
        pages.back().push_back({"", 0, r.rule.height * 256 + r.rule.width, r.row, r.rule.column});
        break;
      case testutil::StreamRecord::Character: {
        const testutil::StreamFont& f = stream.fonts.at(static_cast<size_t>(r.character.font));
        pages.back().push_back({f.name, f.scaledSize, r.character.code * 64 + r.character.part, r.row,
                                r.column});
        break;
      }
    }
  }
  pages.pop_back();
  for (auto& page : pages) std::sort(page.begin(), page.end());
  return pages;
}

// The postamble's offset: the pointer before the trailer's id byte.
size_t PostambleOffset(const std::string& dvi) {
  size_t end = dvi.size();
  while (end > 0 && static_cast<uint8_t>(dvi[end - 1]) == 223) --end;
  size_t q = 0;
  for (size_t i = end - 5; i < end - 1; ++i) q = q << 8 | static_cast<uint8_t>(dvi[i]);
  return q;
}

// dvicopy writes page maxima of its own, from where the expanded pages
// reach; the first pass lays pages out by them. The copy takes the
// original's height and width (l and u), so that both lay pages out alike.
std::string WithMaximaOf(const std::string& original, std::string copy) {
  const size_t from = PostambleOffset(original) + 17, to = PostambleOffset(copy) + 17;
  copy.replace(to, 8, original.substr(from, 8));
  return copy;
}

struct Pass1Result {
  testutil::RunResult run;
  testutil::ReadBack stream;
};

Pass1Result Pass1(const std::string& fontdesc, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PAGERAST1_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  Pass1Result r{testutil::Run(argv, "", {"TEXFONTDESC=" + fontdesc}), {}};
  if (r.run.status == 0) r.stream = testutil::ReadStream(r.run.out);
  return r;
}

struct Expansion {
  const char* document;
  std::vector<std::string> options;
  int32_t apart;  // dots two placements of an object may differ by
};

std::ostream& operator<<(std::ostream& os, const Expansion& e) {
  os << e.document;
  for (const std::string& o : e.options) os << ' ' << o;
  return os;
}

class AgainstDvicopy : public ::testing::TestWithParam<Expansion> {};

// The first pass on a document in virtual fonts and on dvicopy's expansion
// of it places the same characters and rules. dvicopy advances past each
// packet with an invisible rule of the character's width, which the drift
// rules round up to whole dots where a set character's width is rounded
// to the nearest: at the default drift limit of 2 dots both stay within 2
// of the true position and so within 4 of each other; with -d 0 both are
// the true position rounded, and the records are the same to a dot. The
// second pass makes images of the same size from both.
TEST_P(AgainstDvicopy, SamePageRecords) {
  const Expansion& e = GetParam();
  testutil::TempDir dir;
  const std::string fontdesc = FixtureFontDesc(dir);
  std::vector<std::string> args = {"-s"};
  args.insert(args.end(), e.options.begin(), e.options.end());
  std::vector<std::string> ours = args, theirs = args;
  ours.push_back(Fixture(std::string("dvi/") + e.document + ".dvi"));
  const std::string expanded = dir.File("expanded.dvi");
  testutil::WriteFile(expanded,
                      WithMaximaOf(testutil::ReadFile(Fixture(std::string("dvi/") + e.document + ".dvi")),
                                   testutil::ReadFile(Fixture(std::string("dvi/") + e.document + "-dvicopy.dvi"))));
  theirs.push_back(expanded);
  const Pass1Result a = Pass1(fontdesc, ours);
  const Pass1Result b = Pass1(fontdesc, theirs);
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  ASSERT_EQ(b.run.status, 0) << b.run.err;
  EXPECT_EQ(a.stream.pageRows, b.stream.pageRows);
  EXPECT_EQ(a.stream.pageColumns, b.stream.pageColumns);

  const Pages pa = Objects(a.stream), pb = Objects(b.stream);
  ASSERT_EQ(pa.size(), pb.size());
  size_t total = 0, exact = 0;
  for (size_t page = 0; page < pa.size(); ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    ASSERT_EQ(pa[page].size(), pb[page].size());
    // Pair every object with one of the same font and code within a dot.
    std::vector<bool> used(pb[page].size());
    for (const Placed& p : pa[page]) {
      size_t best = pb[page].size();
      for (size_t i = 0; i < pb[page].size(); ++i) {
        const Placed& q = pb[page][i];
        if (used[i] || q.font != p.font || q.size != p.size || q.code != p.code) continue;
        if (std::abs(q.row - p.row) > e.apart || std::abs(q.column - p.column) > e.apart) continue;
        if (best == pb[page].size() || (q.row == p.row && q.column == p.column)) best = i;
      }
      ASSERT_LT(best, pb[page].size()) << p.font << " " << p.code << " at row " << p.row << ", column "
                                       << p.column << " has no counterpart";
      used[best] = true;
      ++total;
      if (pb[page][best].row == p.row && pb[page][best].column == p.column) ++exact;
    }
  }
  EXPECT_GT(total, 20u);
  if (e.apart <= 1) {
    EXPECT_GE(exact * 10, total * 9) << exact << " of " << total << " exact";
  }

  testutil::RunResult ia = testutil::Run({PAGERAST2_BIN, "-s"}, a.run.out, {"TEXFONTDESC=" + fontdesc});
  testutil::RunResult ib = testutil::Run({PAGERAST2_BIN, "-s"}, b.run.out, {"TEXFONTDESC=" + fontdesc});
  ASSERT_EQ(ia.status, 0) << ia.err;
  ASSERT_EQ(ib.status, 0) << ib.err;
  const rledecode::Result da = rledecode::DecodeAll(ia.out), db = rledecode::DecodeAll(ib.out);
  ASSERT_TRUE(da.ok && db.ok);
  ASSERT_EQ(da.images.size(), db.images.size());
  for (size_t i = 0; i < da.images.size(); ++i) {
    const rledecode::Image &x = da.images[i], &y = db.images[i];
    ASSERT_EQ(std::tie(x.xpos, x.ypos, x.xlen, x.ylen), std::tie(y.xpos, y.ypos, y.xlen, y.ylen));
    size_t inked = 0, differ = 0;
    for (size_t k = 0; k < x.grey.size(); ++k) {
      inked += x.grey[k] != 0 || y.grey[k] != 0;
      differ += x.grey[k] != y.grey[k];
    }
    EXPECT_GT(inked, 0u);
    if (e.apart <= 1) {
      EXPECT_LE(differ * 10, inked) << "image " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AgainstDvicopy,
    ::testing::Values(Expansion{"aefonts", {"-d", "0"}, 1}, Expansion{"aefonts", {"-d", "0", "-h"}, 1},
                      Expansion{"virtual", {"-d", "0"}, 1}, Expansion{"virtual", {"-d", "0", "-h"}, 1},
                      Expansion{"aefonts", {}, 4}, Expansion{"virtual", {"-h"}, 4}));

// ---- Virtual fonts of our own -----------------------------------------------------

std::string Be(uint32_t value, int n) {
  std::string out;
  testutil::PutBE(out, value, n);
  return out;
}
std::string Op(int opcode) { return std::string(1, static_cast<char>(opcode)); }
std::string Op(int opcode, int32_t value, int n) { return Op(opcode) + Be(static_cast<uint32_t>(value), n); }

// DVI commands for packets and pages.
std::string Push() { return Op(141); }
std::string Pop() { return Op(142); }
std::string Right(int32_t a) { return Op(146, a, 4); }
[[maybe_unused]] std::string Down(int32_t a) { return Op(160, a, 4); }
std::string Rule(int opcode, int32_t height, int32_t width) {
  return Op(opcode) + Be(static_cast<uint32_t>(height), 4) + Be(static_cast<uint32_t>(width), 4);
}

constexpr int32_t kFix1 = 1 << 20;  // a fix_word of 1.0

// Builds a VF file byte by byte: the preamble, then the calls in order.
struct VfBuilder {
  std::string bytes;
  explicit VfBuilder(int32_t designSize = 10 * kFix1) {
    bytes = Op(247) + Op(202) + Op(3) + "vf!" + Be(0, 4) + Be(static_cast<uint32_t>(designSize), 4);
  }
  VfBuilder& Def(int32_t number, const std::string& name, int32_t at = kFix1, int32_t design = 10 * kFix1) {
    bytes += Op(243, number, 1) + Be(0, 4) + Be(static_cast<uint32_t>(at), 4) +
             Be(static_cast<uint32_t>(design), 4) + Op(0) + Op(static_cast<int>(name.size())) + name;
    return *this;
  }
  VfBuilder& Char(uint32_t code, const std::string& dvi, int32_t tfm = kFix1 / 2) {
    if (dvi.size() < 242 && code < 256 && tfm >= 0 && tfm < (1 << 24))
      bytes += Op(static_cast<int>(dvi.size())) + Op(static_cast<int>(code)) + Be(static_cast<uint32_t>(tfm), 3) + dvi;
    else
      Long(code, dvi, static_cast<uint32_t>(dvi.size()), tfm);
    return *this;
  }
  VfBuilder& Long(uint32_t code, const std::string& dvi, uint32_t length, int32_t tfm = kFix1 / 2) {
    bytes += Op(242) + Be(length, 4) + Be(code, 4) + Be(static_cast<uint32_t>(tfm), 4) + dvi;
    return *this;
  }
  std::string Post() const {
    std::string out = bytes + Op(248);
    while (out.size() % 4 != 0) out += Op(248);
    return out;
  }
};

// A TFM file for a virtual font: codes 0 to 127, each `width` wide.
std::string VirtualTfm(int32_t width = kFix1 / 2) {
  testutil::TfmLayout layout;
  layout.bc = 0;
  layout.ec = 127;
  layout.widths = {0, width};
  layout.charInfo.assign(128, testutil::CharInfo(1));
  return testutil::BuildTfm(layout);
}

// A directory of virtual fonts and TFM files of our own, looked up before
// the fixtures' fonts.
class OwnFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    fontdesc_ = FixtureFontDesc(dir_, "font vf versatec 0 " + dir_.path() + "/%f.vf\n" +
                                          "font tfm versatec 0 " + dir_.path() + "/%f.tfm\n");
  }
  // NAME.vf and its TFM file.
  void Virtual(const std::string& name, const std::string& vf, const std::string& tfm = VirtualTfm()) {
    testutil::WriteFile(dir_.File(name + ".vf"), vf);
    testutil::WriteFile(dir_.File(name + ".tfm"), tfm);
  }
  // A one-page document that sets `codes` in font NAME at `size`.
  std::string Document(const std::string& name, const std::string& codes = "A", int32_t size = 655360) {
    testutil::DviBuilder dvi;
    dvi.maxHeight = 5 * 72 * 65536;
    dvi.maxWidth = 6 * 72 * 65536;
    dvi.Define(3, name, size, 655360);
    dvi.Bop(1);
    dvi.Font(3);
    for (char c : codes) dvi.SetChar(static_cast<uint8_t>(c));
    dvi.Eop();
    const std::string path = dir_.File(name + "-doc.dvi");
    testutil::WriteFile(path, dvi.Finish());
    return path;
  }
  testutil::RunResult Run(const std::string& document, std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {PAGERAST1_BIN, "-s"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(document);
    return testutil::Run(argv, "", {"TEXFONTDESC=" + fontdesc_});
  }
  testutil::TempDir dir_;
  std::string fontdesc_;
};

// Every malformed VF file is refused with one reason and the usual "are
// you sure" line, and the run stops with the missing-font complaint.
TEST_F(OwnFonts, MalformedFilesAreRefusedWithTheirReason) {
  const std::string set = Op('A');
  const VfBuilder good = std::move(VfBuilder().Def(0, "cmr10"));
  struct Case {
    const char* label;
    std::string vf;
    const char* reason;
  } cases[] = {
      {"empty", "", "VF file does not begin with its preamble"},
      {"a GF file", Op(247) + Op(131), "VF file does not begin with its preamble"},
      {"preamble cut", good.bytes.substr(0, 9), "VF file ends inside its preamble"},
      {"definition cut", good.bytes.substr(0, good.bytes.size() - 2), "VF file ends inside a font definition"},
      {"no postamble", VfBuilder(good).Char('A', set).bytes, "VF file ends before its postamble"},
      {"bytes after the postamble", VfBuilder(good).Char('A', set).Post() + "x",
       "VF file has bytes after its postamble"},
      {"packet past the file", VfBuilder(good).Long('A', set, 2).bytes, "VF character 65 runs past the end of the file"},
      {"absurd packet length", VfBuilder(good).Long('A', set, 0xFFFFFFFFu).Post(),
       "VF character 65 runs past the end of the file"},
      {"command past its packet", VfBuilder(good).Char('A', Right(5).substr(0, 3)).Post(),
       "VF character 65 runs past the end of its packet"},
      {"special past its packet", VfBuilder(good).Char('A', Op(239, 9, 1) + "abc").Post(),
       "VF character 65 runs past the end of its packet"},
      {"undefined font", VfBuilder(good).Char('A', Op(171 + 5) + set).Post(),
       "VF character 65 selects font 5, which the file does not define"},
      {"undefined font by fnt4", VfBuilder(good).Char('B', Op(238, -1, 4)).Post(),
       "VF character 66 selects font -1, which the file does not define"},
      {"pop without push", VfBuilder(good).Char('A', Push() + Pop() + Pop()).Post(),
       "VF character 65 pops more than it pushes"},
      {"bop in a packet", VfBuilder(good).Char('A', Op(139)).Post(), "VF character 65 holds opcode 139, which a packet may not use"},
      {"fnt_def in a packet", VfBuilder(good).Char('A', Op(243)).Post(), "VF character 65 holds opcode 243, which a packet may not use"},
      {"undefined opcode", VfBuilder(good).Char('A', Op(250)).Post(), "VF character 65 holds opcode 250, which a packet may not use"},
      {"code past 255", VfBuilder(good).Char(300, set).Post(), "VF character code 300 is beyond 255"},
      {"two packets", VfBuilder(good).Char('A', set).Char('A', set).Post(), "VF character 65 has two packets"},
      {"definition after a packet", VfBuilder(good).Char('A', set).Def(1, "cmr10").Post(),
       "VF font definition at byte 41 follows a character packet"},
      {"font defined twice", VfBuilder(good).Def(0, "cmbx10").Post(), "VF font 0 is defined twice"},
      {"absurd local size", VfBuilder().Def(0, "cmr10", 0x7FFFFFFF).Post(),
       "VF font 0 has an absurd size (2147483647, design size 10485760)"},
      {"zero local design size", VfBuilder().Def(0, "cmr10", kFix1, 0).Post(),
       "VF font 0 has an absurd size (1048576, design size 0)"},
      {"zero design size", VfBuilder(0).Post(), "VF design size 0 is absurd"},
      {"a move of 16 design sizes", VfBuilder(good).Char('A', Right(16 * kFix1)).Post(),
       "VF character 65 moves or draws 16 design sizes or more"},
      {"a rule of 16 design sizes", VfBuilder(good).Char('A', Rule(132, 1, -16 * kFix1 - 1)).Post(),
       "VF character 65 moves or draws 16 design sizes or more"},
      {"a byte that is no packet", VfBuilder(good).bytes + Op(249), "VF byte 35 is 249, not a packet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Virtual("pgxbad", c.vf);
    const testutil::RunResult r = Run(Document("pgxbad"));
    EXPECT_EQ(r.status, 1);
    const std::string path = dir_.File("pgxbad.vf");
    const std::string me = std::string(PAGERAST1_BIN) + ": ";
    EXPECT_EQ(r.err, me + c.reason + "\n" + me + "(are you sure " + path + " is a VF file?)\n" + me +
                         "no font for pgxbad\n" + me + "(wanted, e.g., \"" + path + "\")\n" + me +
                         "1 missing font prevents output (sorry)\n");
  }
}

// Chains of virtual fonts: one that uses itself, a loop of two, a chain
// as deep as is allowed and one a step deeper. Each failure is one fatal
// line naming the VF file where the chain closes and the fonts on it.
TEST_F(OwnFonts, NestingIsBoundedAndLoopsAreNamed) {
  const std::string set = Op('A');
  Virtual("pgxself", VfBuilder().Def(0, "pgxself").Char('A', set).Post());
  Virtual("pgxa", VfBuilder().Def(0, "pgxb").Char('A', set).Post());
  Virtual("pgxb", VfBuilder().Def(0, "cmr10").Def(1, "pgxa").Char('A', set).Post());
  // pgxd0 -> pgxd1 -> ... -> pgxd9 -> cmr10: ten virtual fonts.
  for (int i = 0; i < 10; ++i) {
    const std::string next = i < 9 ? "pgxd" + std::to_string(i + 1) : "cmr10";
    Virtual("pgxd" + std::to_string(i), VfBuilder().Def(0, next).Char('A', set).Post());
  }
  // pgxe -> pgxd0: eleven.
  Virtual("pgxe", VfBuilder().Def(0, "pgxd0").Char('A', set).Post());

  const std::string me = std::string(PAGERAST1_BIN) + ": ";
  struct Case {
    const char* font;
    std::string err;
  } cases[] = {
      {"pgxself", me + dir_.File("pgxself.vf") + ": the virtual font uses itself (pgxself -> pgxself)\n"},
      {"pgxa", me + dir_.File("pgxa.vf") + ": the virtual font uses itself (pgxa -> pgxb -> pgxa)\n"},
      {"pgxe", me + dir_.File("pgxd9.vf") +
                   ": virtual fonts nested more than 10 deep (pgxe -> pgxd0 -> pgxd1 -> pgxd2 -> pgxd3 -> "
                   "pgxd4 -> pgxd5 -> pgxd6 -> pgxd7 -> pgxd8 -> pgxd9)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    const testutil::RunResult r = Run(Document(c.font));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  const testutil::RunResult deep = Run(Document("pgxd0"));
  ASSERT_EQ(deep.status, 0) << deep.err;
  const testutil::ReadBack stream = testutil::ReadStream(deep.out);
  ASSERT_EQ(stream.fonts.size(), 1u);
  EXPECT_EQ(stream.fonts[0].name, "cmr10");
  ASSERT_EQ(stream.records.size(), 2u);  // the A and the end of the page
  EXPECT_EQ(stream.records[0].character, (pagestream::Character{0, 'A', 0}));
}

// Local fonts take the size the virtual font gives them (s scaled by the
// virtual font's size, d from points to DVI units) and become stream
// fonts in the order loaded; one met again at the same size is shared.
// A local font that is missing is reported and counted with the rest.
TEST_F(OwnFonts, LocalFontsAreSizedSharedAndCounted) {
  const std::string set = Op('A');
  Virtual("pgxsizes", VfBuilder()
                          .Def(0, "cmr10", kFix1)
                          .Def(1, "cmr10", kFix1 * 6 / 5)
                          .Def(2, "pgxinner", kFix1 / 2)
                          .Def(3, "cmr10", kFix1, 5 * kFix1)
                          .Char('A', set)
                          .Post());
  Virtual("pgxinner", VfBuilder().Def(0, "cmr10", 2 * kFix1).Def(1, "cmbx10", kFix1).Char('A', set).Post());
  const testutil::RunResult r = Run(Document("pgxsizes", "A", 1200 * 65536 / 100));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<testutil::StreamFont> expected = {
      {"cmr10", 786432, 655360, 0}, {"cmr10", 943718, 655360, 0}, {"cmbx10", 393216, 655360, 0},
      {"cmr10", 786432, 327680, 0}};
  const testutil::ReadBack stream = testutil::ReadStream(r.out);
  ASSERT_EQ(stream.fonts.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(stream.fonts[i].name, expected[i].name) << i;
    EXPECT_EQ(stream.fonts[i].scaledSize, expected[i].scaledSize) << i;
    EXPECT_EQ(stream.fonts[i].designSize, expected[i].designSize) << i;
  }

  Virtual("pgxlost", VfBuilder().Def(0, "pgxnosuch").Def(1, "pgxnotthere").Char('A', set).Post());
  const testutil::RunResult lost = Run(Document("pgxlost"));
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.err.find("no font for pgxnosuch"), std::string::npos) << lost.err;
  EXPECT_NE(lost.err.find("no font for pgxnotthere"), std::string::npos) << lost.err;
  EXPECT_NE(lost.err.find("1 missing font prevents output (sorry)"), std::string::npos) << lost.err;

  // The VF file alone, without its TFM file, gives no widths.
  Virtual("pgxnotfm", VfBuilder().Def(0, "cmr10").Char('A', set).Post());
  std::remove(dir_.File("pgxnotfm.tfm").c_str());
  const testutil::RunResult notfm = Run(Document("pgxnotfm"));
  EXPECT_EQ(notfm.status, 1);
  EXPECT_NE(notfm.err.find("no font for pgxnotfm"), std::string::npos) << notfm.err;
}

// The stream's font limit counts the local fonts; its message says so.
// Absurd sizes of a virtual font end the run naming the VF file.
TEST_F(OwnFonts, LimitsOfTheStreamAndOfSizes) {
  VfBuilder many;
  for (int i = 0; i < 101; ++i) many.Def(i, "cmr10", kFix1 / 2 + i * 1024);
  Virtual("pgxmany", many.Char('A', Op('A')).Post());
  const testutil::RunResult r = Run(Document("pgxmany"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(PAGERAST1_BIN) +
                       ": too many fonts (100) used, 100 of them by virtual fonts; the page stream holds 100\n");

  Virtual("pgxhuge", VfBuilder().Def(0, "cmr10").Char('A', Op('A')).Post());
  const testutil::RunResult huge = Run(Document("pgxhuge", "A", 1 << 27));
  EXPECT_EQ(huge.status, 1);
  EXPECT_EQ(huge.err, std::string(PAGERAST1_BIN) + ": " + dir_.File("pgxhuge.vf") +
                          ": virtual font pgxhuge at the absurd size of 134217728 DVI units\n");
}

// ---- Work without bound ----------------------------------------------------------

// Packets that set characters of virtual fonts whose packets set more: a
// few kilobytes of VF files in which one character costs 10^9 commands,
// or whose specials are long, or whose pages each put a million objects.
// Each run stops with one line naming what ran out; standard output is
// thrown away.
TEST_F(OwnFonts, PacketsOfPacketsStopWithOneLine) {
  auto times = [](const std::string& command, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += command;
    return out;
  };
  // pgxh1 -> pgxh2 -> pgxh3: a thousand characters of the next font each,
  // the last a thousand moves by w (no objects at all).
  Virtual("pgxh1", VfBuilder().Def(0, "pgxh2").Char('A', times(Op('A'), 1000)).Post());
  Virtual("pgxh2", VfBuilder().Def(0, "pgxh3").Char('A', times(Op('A'), 1000)).Post());
  Virtual("pgxh3", VfBuilder().Def(0, "cmr10").Char('A', times(Op(147), 1000)).Post());
  // pgxs1 -> pgxs2: a thousand characters of a font whose one is a long
  // special that -S passes silently: few commands, many bytes.
  Virtual("pgxs1", VfBuilder().Def(0, "pgxs2").Char('A', times(Op('A'), 1000)).Post());
  const std::string special = "header=" + std::string(100000, 'x');
  Virtual("pgxs2", VfBuilder().Def(0, "cmr10").Char('A', Op(242, static_cast<int32_t>(special.size()), 4) + special).Post());
  // pgxo1 -> pgxo2: 999 times 1000 cmr10 A's put on one spot, just within
  // a page's objects.
  Virtual("pgxo1", VfBuilder().Def(0, "pgxo2").Char('A', times(Op(133, 'A', 1), 1000)).Post());
  Virtual("pgxo2", VfBuilder().Def(0, "cmr10").Char('A', times(Op(133, 'A', 1), 999)).Post());

  const std::string me = std::string(PAGERAST1_BIN) + ": ";
  struct Case {
    const char* font;
    int pages;
    const char* ranOut;  // the VF file whose packet passes the budget, or null for the stream's
  } const cases[] = {
      {"pgxh1", 1, "pgxh3.vf"},
      // The first character of pgxs1 runs out, some 670 long specials on.
      {"pgxs1", 1, "pgxs2.vf"},
      {"pgxo1", 10, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    testutil::DviBuilder dvi;
    dvi.maxHeight = 5 * 72 * 65536;
    dvi.maxWidth = 6 * 72 * 65536;
    dvi.Define(3, c.font, 655360, 655360);
    for (int page = 1; page <= c.pages; ++page) {
      dvi.Bop(page);
      dvi.Down(72 * 65536);
      dvi.Right(72 * 65536);
      dvi.Font(3);
      for (int i = 0; i < (c.pages == 1 ? 20 : 1); ++i) dvi.SetChar('A');
      dvi.Eop();
    }
    const std::string document = dir_.File(std::string(c.font) + "-doc.dvi");
    const std::string bytes = dvi.Finish();
    testutil::WriteFile(document, bytes);
    const hostile::Outcome r =
        hostile::Run({PAGERAST1_BIN, "-s", "-S", document}, "", {"TEXFONTDESC=" + fontdesc_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(hostile::Judge(r, 256L << 10), "");
    const std::string size = std::to_string(bytes.size());
    if (c.ranOut != nullptr) {
      // 2^26 bytes of packets, and 256 more for every byte of the file.
      EXPECT_EQ(r.err, me + dir_.File(c.ranOut) + ": on page 1 the virtual fonts' packets run more than " +
                           std::to_string((1LL << 26) + 256LL * static_cast<long long>(bytes.size())) +
                           " bytes of commands for " + size + " bytes of DVI (sorry)\n");
      continue;
    }
    // 999000 objects a page: the fifth passes 2^22 and 16 a byte.
    const long long allowed = (1LL << 22) + 16LL * static_cast<long long>(bytes.size());
    EXPECT_EQ(r.err, me + "page " + std::to_string(allowed / 999000 + 1) + ": the pages make more than " +
                         std::to_string(allowed) + " objects (characters and rule pieces) from " +
                         std::to_string(bytes.size()) + " bytes of DVI (sorry)\n");
  }
}

// ---- Packets run as if written into the page ---------------------------------------

// A page in a virtual font, and the same page with every packet written
// into it: push, w x y z zeroed, the first local font, the packet, pop,
// then the character of an invisible font with the virtual font's TFM
// file, which advances exactly as a character does. The virtual font is
// used at 2^20 DVI units, where its fix_words scale to themselves, so the
// packets' bytes serve both pages. The page records must be the same.
class PacketsInline : public OwnFonts, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(PacketsInline, PlaceAsThePageWithThePacketsWrittenIn) {
  // Local fonts 0 (cmr10) and 7 (cmbx10), both at 10pt.
  const int32_t local = 655360;
  std::map<int, std::string> packets = {
      {'A', Op('A') + Right(40000) + Rule(132, 20000, 100000) + Rule(137, 50000, 9000) + Op(159, -3000, 3) +
                Op(128, 'B', 1)},
      {'B', Push() + Op(150, 30000, 3) + Op(155, -20000, 3) + Op(147) + Op(152) + Op(164, 25000, 3) +
                Op(169, -12000, 3) + Op(161) + Op(166) + Pop() + Op(147) + Op(152) + Op(161) + Op('C')},
      {'C', Op(235, 7, 1) + Op('D') + Op(171) + Op('E') + Op(239, 2, 1) + "hi" + Right(-200000) + Op('F')},
      {'D', Push() + Push() + Push() + Op('F') + Pop() + Pop() + Pop() + Op(159, 100000, 3) + Op('G') +
                Op(157, 90, 1) + Op('H')},
  };
  VfBuilder vf;
  vf.Def(0, "cmr10", local).Def(7, "cmbx10", local);
  // The packets' own widths are wrong on purpose: the TFM file's count.
  for (const auto& [code, dvi] : packets) vf.Char(static_cast<uint32_t>(code), dvi, kFix1 / 3);
  Virtual("pgxv", vf.Post(), VirtualTfm(kFix1 / 2));
  testutil::WriteFile(dir_.File("pgxvw.tfm"), VirtualTfm(kFix1 / 2));

  // The page: codes set or put ('p' puts the next code), after setting the
  // outer w, x, y and z, inside a push that fills the postamble's stack.
  const std::string page = "ABwCpDxDyAzB";
  auto document = [&](bool inlined) {
    testutil::DviBuilder dvi;
    dvi.maxHeight = 5 * 72 * 65536;
    dvi.maxWidth = 6 * 72 * 65536;
    // The page's own push; written in, the packets push 4 deeper. A
    // virtual font's packets get the room they need on top of the page's.
    dvi.maxStack = inlined ? 5 : 1;
    if (inlined) {
      dvi.Define(0, "cmr10", local, 655360);
      dvi.Define(7, "cmbx10", local, 655360);
      dvi.Define(9, "pgxvw", kFix1, 655360);
    } else {
      dvi.Define(9, "pgxv", kFix1, 655360);
    }
    dvi.Bop(1);
    dvi.Push();
    dvi.Bytes() += Op(151, 77777, 4) + Op(156, -5555, 4) + Op(165, 3333, 4) + Op(170, -2222, 4);
    dvi.Font(9);
    bool put = false;
    for (char c : page) {
      if (c == 'p') {
        put = true;
        continue;
      }
      if (c >= 'w') {
        dvi.Bytes() += Op(c == 'w' ? 147 : c == 'x' ? 152 : c == 'y' ? 161 : 166);
        continue;
      }
      if (inlined) {
        dvi.Bytes() += Push() + Op(148, 0, 1) + Op(153, 0, 1) + Op(162, 0, 1) + Op(167, 0, 1) + Op(171) +
                       packets[c] + Pop();
        dvi.Font(9);
      }
      dvi.Bytes() += put ? Op(133, static_cast<uint8_t>(c), 1) : Op(static_cast<uint8_t>(c));
      put = false;
    }
    dvi.Pop();
    dvi.Eop();
    const std::string path = dir_.File(inlined ? "inline.dvi" : "virtual.dvi");
    testutil::WriteFile(path, dvi.Finish());
    return path;
  };
  const testutil::RunResult ours = Run(document(false), GetParam());
  const testutil::RunResult theirs = Run(document(true), GetParam());
  ASSERT_EQ(ours.status, 0) << ours.err;
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  // One warning per special, as on the page; under -S the packet's special
  // is named once, with the page.
  EXPECT_EQ(ours.err, theirs.err);
  if (GetParam() == std::vector<std::string>{"-S"}) {
    EXPECT_EQ(ours.err, std::string(PAGERAST1_BIN) + ": warning: ignoring \\special \"hi\" on page 1\n");
  }
  const testutil::ReadBack a = testutil::ReadStream(ours.out), b = testutil::ReadStream(theirs.out);
  ASSERT_EQ(a.fonts.size(), 2u);
  ASSERT_EQ(b.fonts.size(), 3u);
  EXPECT_EQ(a.fonts[0], b.fonts[0]);
  EXPECT_EQ(a.fonts[1], b.fonts[1]);
  ASSERT_EQ(a.records.size(), b.records.size());
  EXPECT_GT(a.records.size(), 15u);
  for (size_t i = 0; i < a.records.size(); ++i) {
    const testutil::StreamRecord &x = a.records[i], &y = b.records[i];
    EXPECT_EQ(std::tie(x.kind, x.advance, x.row, x.column), std::tie(y.kind, y.advance, y.row, y.column)) << i;
    EXPECT_EQ(x.character, y.character) << i;
    EXPECT_EQ(x.rule, y.rule) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Orientations, PacketsInline,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-h"},
                                           std::vector<std::string>{"-d", "0"},
                                           std::vector<std::string>{"-m", "1200"},
                                           std::vector<std::string>{"-S"}));

}  // namespace

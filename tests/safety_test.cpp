// The programs against inputs meant to wear them down: FIFOs, devices and
// directories where font and configuration files belong, floods of
// warnings, and font names meant to become options of the TeX tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/budgets.h"
#include "support/build/dvi_builder.h"
#include "support/build/stream_builder.h"
#include "support/hostile.h"
#include "support/testutil.h"

namespace {

const std::string kPass1 = PAGERAST1_BIN;
const std::string kPass2 = PAGERAST2_BIN;
const std::string kFixtures = FIXTURE_DIR;
const std::string kSourceDir = PAGERAST_SOURCE_DIR;

// A directory holding a FIFO under the name `fifoName`, and a font
// configuration with the given lines (@DIR@ stands for the directory,
// @FIXTURES@ for the fixtures).
class OddFiles {
 public:
  explicit OddFiles(const std::string& fifoName) {
    fifo_ = dir_.File(fifoName);
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  std::string Config(const std::string& name, std::string lines) {
    for (size_t at; (at = lines.find("@DIR@")) != std::string::npos;) lines.replace(at, 5, dir_.path());
    for (size_t at; (at = lines.find("@FIXTURES@")) != std::string::npos;) lines.replace(at, 10, kFixtures);
    testutil::WriteFile(dir_.File(name), lines);
    return dir_.File(name);
  }
  const std::string& fifo() const { return fifo_; }
  const testutil::TempDir& dir() const { return dir_; }

 private:
  testutil::TempDir dir_;
  std::string fifo_;
};

// Runs a program with a deadline; the run must end by itself.
hostile::Outcome RunBounded(const std::vector<std::string>& argv, const std::string& input,
                            const std::vector<std::string>& env) {
  hostile::Outcome r = hostile::Run(argv, input, env, 5);
  EXPECT_FALSE(r.timedOut) << argv[0] << " waited on a FIFO";
  return r;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

TEST(OddFiles, ConfigurationFilesMustBeRegularFiles) {
  OddFiles odd("fontdesc");
  const std::string dvi = kFixtures + "/dvi/unused.dvi";
  struct Case {
    const char* name;
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"FIFO", odd.fifo(), "not a regular file"},
      {"directory", odd.dir().path(), "Is a directory"},
      {"terminal-like device", "/dev/zero", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostile::Outcome r = RunBounded({kPass1, "-s", dvi}, "", {"TEXFONTDESC=" + c.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kPass1 + ": cannot read font configuration file \"" + c.path + "\": " + c.reason + "\n");
  }

  // The path the first pass carries in the stream, read by the second.
  const std::string good = odd.Config("good", "font pk * 2 @FIXTURES@/pk/%f.%dpk\n");
  testutil::RunResult one = testutil::Run({kPass1, "-s", dvi}, "", {"TEXFONTDESC=" + good});
  ASSERT_EQ(one.status, 0) << one.err;
  std::string stream = one.out;
  const size_t at = stream.find(good);
  ASSERT_NE(at, std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("stream: ") + c.name);
    std::string s = stream;
    s.replace(at, good.size(), c.path);
    s[4] = static_cast<char>(c.path.size());  // the low byte of the text's length
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("s"), s);
    hostile::Outcome r = RunBounded({kPass2, "-s"}, dir.File("s"), {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kPass2 + ": cannot read font configuration file \"" + c.path + "\": " + c.reason + "\n");
  }

  // The null device is an empty configuration, as before.
  hostile::Outcome empty = RunBounded({kPass1, "-s", dvi}, "", {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(FirstLine(empty.err), kPass1 + ": no font for cmr10: No such device or address\n");
}

TEST(OddFiles, FontFilesMustBeRegularFiles) {
  const std::string dvi = kFixtures + "/dvi/unused.dvi";
  {
    SCOPED_TRACE("metrics of the first pass");
    OddFiles odd("cmr10.tfm");
    const std::string desc = odd.Config("desc", "font tfm * 0 @DIR@/%f.tfm\n");
    hostile::Outcome r = RunBounded({kPass1, "-s", dvi}, "", {"TEXFONTDESC=" + desc});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(FirstLine(r.err), kPass1 + ": " + odd.fifo() + ": not a regular file\n");
  }
  {
    SCOPED_TRACE("glyphs of the second pass");
    OddFiles odd("cmr10.300pk");
    const std::string desc = odd.Config("desc",
                                        "font tfm versatec 0 @FIXTURES@/tfm/%f.tfm\n"
                                        "font pk RLE 0 @DIR@/%f.%dpk\n");
    testutil::RunResult one = testutil::Run({kPass1, "-s", dvi}, "", {"TEXFONTDESC=" + desc});
    ASSERT_EQ(one.status, 0) << one.err;
    testutil::WriteFile(odd.dir().File("s"), one.out);
    hostile::Outcome r = RunBounded({kPass2, "-s"}, odd.dir().File("s"), {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(FirstLine(r.err), kPass2 + ": " + odd.fifo() + ": not a regular file\n");
  }
}

// n copies of a line, each ended by a newline.
std::string Lines(const std::string& line, long n) {
  std::string out;
  for (long i = 0; i < n; ++i) out += line + "\n";
  return out;
}

TEST(WarningFloods, TheFirstManyThenOneLineWithTheCount) {
  const long limit = budget::MaxRepeatedWarnings;
  const std::string special = kPass1 + ": warning: ignoring \\special";
  const std::string noChar = kPass1 + ": there is no character 200 in " + kFixtures + "/pk/cmr10.300pk!";
  testutil::TempDir dir;
  std::string config = testutil::FixtureFontDesc();
  testutil::WriteFile(dir.File("fontdesc"), config);

  struct Case {
    const char* name;
    long specials, missing;  // \specials, then characters cmr10 lacks, on one page
    bool fatal;              // the page then sets a character without a font
    std::string err;
  };
  const std::vector<Case> cases = {
      {"specials up to the limit", limit, 0, false, "[1" + Lines(special, limit) + "]"},
      {"specials past it", limit + 5, 0, false,
       "[1" + Lines(special, limit) + "]" + kPass1 + ": 5 more warnings like \"warning: ignoring \\special\" not shown\n"},
      {"one past it, then a fatal error", limit + 1, 0, true,
       "[1" + Lines(special, limit) + kPass1 + ": bad DVI file: char without setfont\n" + kPass1 +
           ": 1 more warning like \"warning: ignoring \\special\" not shown\n"},
      {"both kinds, counted apart", limit + 2, limit + 3, false,
       "[1" + Lines(special, limit) + Lines(noChar, limit) + "]" + kPass1 +
           ": 2 more warnings like \"warning: ignoring \\special\" not shown\n" + kPass1 +
           ": 3 more warnings like \"there is no character ... in ...!\" not shown\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::DviBuilder dvi;
    dvi.Define(0, "cmr10");
    dvi.Bop(1);
    for (long i = 0; i < c.specials; ++i) dvi.Special("x");
    if (c.missing > 0) dvi.Font(0);
    for (long i = 0; i < c.missing; ++i) dvi.Put1(200);
    if (c.fatal) dvi.SetChar(65);
    dvi.Eop();
    testutil::WriteFile(dir.File("flood.dvi"), dvi.Finish());
    testutil::RunResult r = testutil::Run({kPass1, dir.File("flood.dvi")}, "", {"TEXFONTDESC=" + dir.File("fontdesc")});
    EXPECT_EQ(r.status, c.fatal ? 1 : 0);
    // The fatal error's follow-up line is left out of the comparison: the
    // count comes before it, the last line.
    std::string err = r.err;
    if (c.fatal) err = err.substr(0, err.rfind(kPass1 + ": (try"));
    // Compared as a whole only when it differs in size, for a short report.
    EXPECT_EQ(err.size(), c.err.size());
    if (err.size() == c.err.size()) {
      EXPECT_TRUE(err == c.err) << err.substr(err.size() - 300);
    }
  }
}

// The per-object warnings of the character path are held back the same
// way: codes too big in the first pass, skipped glyph parts in the second.
TEST(WarningFloods, CharacterWarningsAreCountedToo) {
  const long limit = budget::MaxRepeatedWarnings;
  testutil::TempDir dir;
  std::string config = testutil::FixtureFontDesc();
  testutil::WriteFile(dir.File("fontdesc"), config);
  const std::vector<std::string> env = {"TEXFONTDESC=" + dir.File("fontdesc")};

  testutil::DviBuilder dvi;
  dvi.Define(0, "cmr10");
  dvi.Bop(1);
  dvi.Font(0);
  for (long i = 0; i < limit + 4; ++i) dvi.OpArg(129, 300, 2);  // set2 300
  dvi.Eop();
  testutil::WriteFile(dir.File("big.dvi"), dvi.Finish());
  testutil::RunResult one = testutil::Run({kPass1, "-s", dir.File("big.dvi")}, "", env);
  EXPECT_EQ(one.status, 0);
  const std::string warning = kPass1 + ": Warning: character code 300 too big\n" + kPass1 +
                              ": (font cmr10, page 1; the command is skipped)\n";
  std::string expected;
  for (long i = 0; i < limit; ++i) expected += warning;
  expected += kPass1 + ": 4 more warnings like \"Warning: character code ... too big\" not shown\n";
  EXPECT_EQ(one.err.size(), expected.size());
  EXPECT_TRUE(one.err == expected) << one.err.substr(one.err.size() - 300);

  testutil::StreamHead head;
  head.fonts = {{"cmr10"}};
  testutil::StreamBuilder stream(head);
  for (long i = 0; i < limit + 3; ++i) stream.CharacterRecord(i == 0 ? 100 : 0, 300, 0, 'A', 1);
  stream.EndPage();
  testutil::RunResult two = testutil::Run({kPass2, "-s"}, stream.bytes(), env);
  EXPECT_EQ(two.status, 0);
  const std::string part =
      kPass2 + ": part code not implemented; skipping char 65 in " + kFixtures + "/pk/cmr10.300pk\n";
  expected.clear();
  for (long i = 0; i < limit; ++i) expected += part;
  expected += kPass2 + ": 3 more warnings like \"part code not implemented; skipping char ...\" not shown\n";
  EXPECT_EQ(two.err.size(), expected.size());
  EXPECT_TRUE(two.err == expected) << two.err.substr(two.err.size() - 300);
}

TEST(MkFonts, OnlyTeXFontNamesReachTheTeXTools) {
  // Stand-ins for kpsewhich and mktexpk log every argument on a line of
  // its own; a name becoming an option or splitting into two would show.
  testutil::TempDir dir;
  const std::string log = dir.File("args");
  const std::string tool = "#!/bin/sh\nfor a in \"$@\"; do printf '%s|%s\\n' \"${0##*/}\" \"$a\" >> '" + log +
                           "'; done\ncase \"$*\" in *.tfm*) exit 0 ;; esac\nexit 1\n";
  for (const char* name : {"kpsewhich", "mktexpk"}) {
    testutil::WriteFile(dir.File(name), tool);
    chmod(dir.File(name).c_str(), 0755);
  }
  testutil::DviBuilder dvi;
  dvi.Define(0, "cmr10");
  dvi.Define(1, "-expand-var=$HOME");
  dvi.Define(2, "cmr\n--version");
  dvi.Define(3, "a b");
  dvi.Bop(1);
  dvi.Eop();
  testutil::WriteFile(dir.File("names.dvi"), dvi.Finish());
  const char* path = getenv("PATH");
  testutil::RunResult r = testutil::Run({kSourceDir + "/tools/pagerast-mkfonts", dir.File("names.dvi")}, "",
                                        {"PATH=" + dir.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                                         "PAGERAST_PKPATH"});
  EXPECT_EQ(r.status, 1);
  const std::string refuse = "pagerast-mkfonts: refusing the font name '";
  const std::string why = "' (not a TeX font name: letters, digits and _ . + - only)\n";
  for (const char* shown : {"-expand-var=$HOME", "cmr?--version", "a b"})
    EXPECT_NE(r.err.find(refuse + shown + why), std::string::npos) << shown << "\n" << r.err;
  EXPECT_NE(r.err.find("pagerast-mkfonts: 0 font file(s) made, 4 missing\n"), std::string::npos) << r.err;
  // cmr10 alone was asked for, each name after "--" where the tool takes it:
  // whether it has a METAFONT source or an outline (the map, looked up
  // once), its PK file, its TFM file.
  EXPECT_EQ(testutil::ReadFile(log),
            "kpsewhich|--\nkpsewhich|cmr10.mf\nkpsewhich|--\nkpsewhich|cmr10.tfm\n"
            "kpsewhich|--\nkpsewhich|psfonts.map\n"
            "kpsewhich|-mode=cx\nkpsewhich|-dpi=300\nkpsewhich|--\nkpsewhich|cmr10.pk\n"
            "kpsewhich|--\nkpsewhich|cmr10.tfm\n"
            "mktexpk|--mfmode\nmktexpk|cx\nmktexpk|--bdpi\nmktexpk|300\nmktexpk|--mag\nmktexpk|1+0/300\n"
            "mktexpk|--dpi\nmktexpk|300\nmktexpk|cmr10\n");
}

}  // namespace

// The second pass's reading of the page stream head and its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/budgets.h"
#include "pagestream/format.h"
#include "support/build/stream_builder.h"
#include "support/testutil.h"

namespace {

// Runs the second-pass program as a child process on byte streams built in memory and compares its
// exit status, standard error and, where it matters, standard output with exact expected text. The
// stream tests start from a head made by StreamHead or WideHead, append records or cut the bytes
// short, and keep their inputs in tables that a loop runs case by case. The command line tests
// mostly feed one valid empty page, so that the arguments alone decide the result. Err builds the
// expected diagnostics, which begin with the path the program was started by.
const std::string kProgram = PAGERAST2_BIN;

using testutil::StreamBuilder;

// A page stream head: header byte, font description, conversion block,
// no fonts, the page size.
StreamBuilder StreamHead(int header = 4, const std::string& fontDesc = "", int32_t rows = 3300,
                         int32_t columns = 2550) {
  // The order of the calls is the order of the bytes. Half the header byte, rounded down, is the
  // version: the default 4 gives version 2, while the cases below use 8 for version 4 and 3 for
  // version 1.
  return StreamBuilder().Byte(header).FontDesc(fontDesc).Conversion().EndOfFonts().PageSize(rows, columns);
}

// A stream of one empty page.
std::string OneEmptyPage() { return StreamHead().EndPage().bytes(); }

// A version 3 head: its device block as given (mode length claimed, mode,
// base resolution, column limit), no fonts, the page size.
StreamBuilder WideHead(uint32_t modeLength, const std::string& mode, int32_t modeDpi, int32_t limit,
                       int32_t columns, bool landscape = false) {
  // The claimed mode length is passed apart from the mode itself, so a case can make the two
  // disagree, as with a claim of 0x80000000 before an empty mode.
  return StreamBuilder()
      .Header(pagestream::WideVersion, landscape)
      .FontDesc("")
      .Conversion()
      .DeviceBlockClaiming(modeLength, mode, modeDpi, limit)
      .EndOfFonts()
      .PageSize(3300, columns);
}
// Two plain numbers select this overload: the limit comes first, then the page's columns. Both
// default to 20400, so a case that lowers the limit must lower the columns too, unless a page
// wider than its limit is what it wants.
StreamBuilder WideHead(int32_t limit = 20400, int32_t columns = 20400) {
  return WideHead(6, "ljfour", 600, limit, columns);
}

// Comparisons are for equality, so the prefix and the newline count, and any further line on
// standard error fails the test.
std::string Err(const std::string& message) { return kProgram + ": " + message + "\n"; }

// An empty err stands for a stream that must be accepted; the device block test derives the
// expected exit status from it.
struct StreamCase {
  const char* name;
  std::string input;
  std::string err;
};

TEST(Pass2StreamHead, RejectsWhatTheStreamMayNotCarry) {
  // A complete, valid head to take prefixes of. Its first 12 bytes are the header byte, the 4-byte
  // description length and 7 of the 20 conversion bytes; dropping the last 2 bytes ends it inside
  // the page size.
  const std::string cut = StreamHead().bytes();
  std::vector<StreamCase> cases = {
      {"empty input", "", Err("input file is not version 2")},
      {"version 4", StreamHead(8).bytes(), Err("input file is not version 2")},
      {"version 1", StreamHead(3).bytes(), Err("input file is not version 2")},
      {"cut in the description", StreamBuilder().Header(false).FontDescClaiming(5, "ab").bytes(),
       Err("unexpected EOF, help")},
      {"cut in the conversion", cut.substr(0, 12), Err("unexpected EOF, help")},
      {"cut in the page size", cut.substr(0, cut.size() - 2), Err("unexpected EOF, help")},
      {"long description", StreamHead(4, std::string(256, 'a')).bytes(),
       Err("bad page stream: font description length (256)")},
      {"zero rows", StreamHead(4, "", 0).bytes(), Err("bad page stream: page rows (0)")},
      {"too many rows", StreamHead(4, "", 32768).bytes(), Err("bad page stream: page rows (32768)")},
      {"too many columns", StreamHead(4, "", 3300, 2551).bytes(), Err("bad page stream: page columns (2551)")},
      {"no columns", StreamHead(4, "", 3300, 0).bytes(), Err("bad page stream: page columns (0)")},
      {"no resolution", StreamBuilder().Byte(4).FontDesc("").Conversion({0, 1000, 25400000, 473628672, 1000}).bytes(),
       Err("bad page stream: unit conversion (0)")},
      {"a resolution past the budget",
       StreamBuilder().Byte(4).FontDesc("").Conversion({budget::MaxDeviceDpi + 1, 1000, 25400000, 473628672, 1000})
           .bytes(),
       Err("bad page stream: unit conversion (" + std::to_string(budget::MaxDeviceDpi + 1) + ")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without -s the font list and page marks would also go to standard error and spoil the exact
    // comparison.
    auto r = testutil::Run({kProgram, "-s"}, c.input, {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

// Version 3's device block is read whole and checked; a stream that
// holds nothing wrong is read to its end, landscape or not.
TEST(Pass2StreamHead, ReadsAndChecksTheDeviceBlock) {
  // The longest mode allowed. The table claims its length as the literal 63, and 64 for one
  // character more, so a change of the constant needs both literals changed.
  const std::string longMode(pagestream::MaxModeLength, 'm');
  // Lengths are expected to be refused before the mode is read: a claim of 0x80000000 is reported
  // as the signed number -2147483648, not as an unexpected end. Characters are reported by code,
  // 32 for a space and 45 for '-'. The cut case keeps 1 + 4 + 20 + 4 + 6 + 2 = 37 bytes, which
  // ends two bytes into the base resolution.
  std::vector<StreamCase> cases = {
      {"a wide page", WideHead().EndPage().bytes(), ""},
      {"landscape", WideHead(6, "ljfour", 600, 20400, 20400, true).EndPage().bytes(), ""},
      {"the longest mode, the widest page", WideHead(63, longMode, 600, 65535, 65535).EndPage().bytes(), ""},
      {"a mode of digits, '_' and '-'", WideHead(6, "9_a-b0", 300, 2550, 2550).EndPage().bytes(), ""},
      {"no mode", WideHead(0, "", 600, 20400, 20400).bytes(), Err("bad page stream: METAFONT mode length (0)")},
      {"a mode too long", WideHead(64, longMode + "m", 600, 20400, 20400).bytes(),
       Err("bad page stream: METAFONT mode length (64)")},
      {"a mode length past the stream", WideHead(0x80000000u, "", 600, 20400, 20400).bytes(),
       Err("bad page stream: METAFONT mode length (-2147483648)")},
      {"a space in the mode", WideHead(3, "a b", 600, 20400, 20400).bytes(),
       Err("bad page stream: METAFONT mode character (32)")},
      {"a mode that starts with '-'", WideHead(3, "-ab", 600, 20400, 20400).bytes(),
       Err("bad page stream: METAFONT mode character (45)")},
      {"no base resolution", WideHead(2, "cx", 0, 20400, 20400).bytes(),
       Err("bad page stream: METAFONT mode resolution (0)")},
      {"a base resolution past the budget", WideHead(2, "cx", budget::MaxDeviceDpi + 1, 20400, 20400).bytes(),
       Err("bad page stream: METAFONT mode resolution (" + std::to_string(budget::MaxDeviceDpi + 1) + ")")},
      {"no column limit", WideHead(0, 1).bytes(), Err("bad page stream: column limit (0)")},
      {"a column limit past the widest", WideHead(65536, 1).bytes(), Err("bad page stream: column limit (65536)")},
      {"a page wider than its limit", WideHead(6000, 6001).bytes(), Err("bad page stream: page columns (6001)")},
      {"cut in the device block", WideHead().bytes().substr(0, 1 + 4 + 20 + 4 + 6 + 2),
       Err("unexpected EOF, help")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Some of these streams are valid pages, so -d discards what they would draw.
    auto r = testutil::Run({kProgram, "-s", "-d"}, c.input, {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Pass2StreamHead, RejectsBadPageRecords) {
  // Columns count from 0, so on a page of 2550 columns the column 2550 is already outside. Words
  // are reported as signed numbers: 0x80010101 appears as -2147417855. The last case expects both
  // of its rules to be accepted, column 4095 lying below the limit of 6000; its error comes from
  // the missing end of page.
  std::vector<StreamCase> cases = {
      {"font without record", StreamHead().CharacterRecord(10, 300, 0, 0).bytes(),
       Err("bad page stream: font without a font record (0)")},
      {"negative advance", StreamHead().CharacterRecord(-1, 300, 0, 0).bytes(),
       Err("bad page stream: negative advance (-1)")},
      {"column beyond the page", StreamHead().RuleRecord(2550, 1, 1).bytes(),
       Err("bad page stream: column beyond the page (2550)")},
      // Version 2 knows no wide rules: such a word names no font.
      {"a wide rule in version 2", StreamHead().WideRuleRecord(0, 300, 1, 1).bytes(),
       Err("bad page stream: font without a font record (-131072)")},
      {"a wide rule beyond the column limit", WideHead(6000, 6000).WideRuleRecord(0, 6000, 1, 1).bytes(),
       Err("bad page stream: column beyond the page (6000)")},
      {"a wide rule with column bits in its word",
       WideHead().Word(pagestream::EncodeYx(0, 5000)).Word(0x80010101u).bytes(),
       Err("bad page stream: rule record (-2147417855)")},
      {"a wide rule with a negative advance", WideHead().WideRuleRecord(-1, 5000, 1, 1).bytes(),
       Err("bad page stream: negative advance (-1)")},
      {"the narrow rule form past its column field in version 3",
       WideHead(6000, 6000).RuleRecord(2549, 1, 1).RuleRecord(4095, 1, 1).bytes(),
       Err("page stream cut short: it ends inside a page (did the first pass stop early?)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testutil::Run({kProgram, "-s"}, c.input, {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Pass2CommandLine, UsageForBadOptionsAndFactors) {
  // The usage line names the program by the path it was run with.
  const std::string usage = "Usage: " + kProgram + " [-d] [-s] [-t] [file]\n";
  struct Case {
    std::vector<std::string> args;
    std::string before;  // the line before the usage line
  };
  // In "-sq" the s is taken and the q is reported, so letters may share a dash. A missing value is
  // reported by option, but a factor out of range gets the usage line alone. In the last case -1
  // is taken as the value of -x, not as an unknown option.
  const Case cases[] = {
      {{"-q"}, Err("unknown option -q")},
      {{"-sq"}, Err("unknown option -q")},
      {{"--quiet"}, Err("unknown option --quiet")},
      {{"--help=all"}, Err("unknown option --help=all")},
      {{"-x"}, Err("option -x wants a value")},
      {{"-s", "-j"}, Err("option -j wants a value")},
      {{"-o"}, Err("option -o wants a value")},
      {{"-x", "0"}, ""},
      {{"-x", "9"}, ""},
      {{"-y", "0"}, ""},
      {{"-x", "8", "-y", "32"}, ""},
      {{"-x", "-1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The input is a valid page, so a failure here comes from the arguments.
    auto r = testutil::Run(argv, OneEmptyPage());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.before + usage);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Pass2CommandLine, HelpListsEveryOption) {
  auto r = testutil::Run({kProgram, "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Searching backwards from position 0 can match at the start alone, so this checks that the help
  // begins with the usage line. Help asked for goes to standard output with status 0, unlike the
  // usage after an error.
  EXPECT_EQ(r.out.rfind("Usage: " + kProgram + " [-d] [-s] [-t] [file]\n", 0), 0u);
  // The newline and two spaces before the option tie the match to the start of a help line, so a
  // mention inside another option's text does not count.
  for (const char* option : {"-x n", "-y n", "-o prefix", "-j n", "-d ", "-s ", "-F ", "-t ", "-D ", "--help"})
    EXPECT_NE(r.out.find(std::string("\n  ") + option), std::string::npos) << option;
}

TEST(Pass2CommandLine, TapeWarnsAndContinues) {
  // Two -t options must give two warnings, which -s does not silence, and the page is still
  // processed with status 0.
  auto r = testutil::Run({kProgram, "-s", "-t", "-t"}, OneEmptyPage(), {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, Err("tape option not yet implemented") + Err("tape option not yet implemented"));
}

TEST(Pass2CommandLine, CannotOpenNamesTheFileWithoutReason) {
  auto r = testutil::Run({kProgram, "/no/such/stream"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Err("can't open /no/such/stream"));
}

TEST(Pass2CommandLine, DiscardWritesNothing) {
  auto r = testutil::Run({kProgram, "-d"}, OneEmptyPage(), {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // An empty font list, the notice, then one dot for the one page.
  EXPECT_EQ(r.err, "[fonts:\n]\nOutput will be discarded\n.\n");
  // Silent means silent: not even the discarding is announced.
  r = testutil::Run({kProgram, "-s", "-d"}, OneEmptyPage(), {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(Pass2CommandLine, NoFontListKeepsMarksAndWarnings) {
  const std::string twoPages = StreamHead().EndPage().EndPage().bytes();
  auto r = testutil::Run({kProgram, "-F", "-t"}, twoPages, {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(r.status, 0);
  // The list's brackets are gone, while the warning and a dot for each of the two pages remain.
  EXPECT_EQ(r.err, Err("tape option not yet implemented") + "..\n");
  auto plain = testutil::Run({kProgram}, twoPages, {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(plain.err, "[fonts:\n]\n..\n");
  // Neither -F nor -t may change the page output itself.
  EXPECT_EQ(r.out, plain.out);
}

TEST(Pass2CommandLine, ReadsAFileOperand) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("s"), OneEmptyPage());
  // Standard input is empty here, and empty input is refused as not version 2, so success shows
  // that the operand was read.
  auto viaFile = testutil::Run({kProgram, "-s", dir.File("s")}, "", {"TEXFONTDESC=/dev/null"});
  auto viaPipe = testutil::Run({kProgram, "-s"}, OneEmptyPage(), {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(viaFile.status, 0);
  EXPECT_EQ(viaFile.out, viaPipe.out);
  // Two empty outputs would also compare equal, so the page must have produced something.
  EXPECT_FALSE(viaFile.out.empty());
}

}  // namespace

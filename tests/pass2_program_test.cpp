// The second pass's reading of the page stream head and its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/budgets.h"
#include "support/build/stream_builder.h"
#include "support/testutil.h"

namespace {

const std::string kProgram = PAGERAST2_BIN;

using testutil::StreamBuilder;

// A page stream head: header byte, font description, conversion block,
// no fonts, the page size.
StreamBuilder StreamHead(int header = 4, const std::string& fontDesc = "", int32_t rows = 3300,
                         int32_t columns = 2550) {
  return StreamBuilder().Byte(header).FontDesc(fontDesc).Conversion().EndOfFonts().PageSize(rows, columns);
}

// A stream of one empty page.
std::string OneEmptyPage() { return StreamHead().EndPage().bytes(); }

std::string Err(const std::string& message) { return kProgram + ": " + message + "\n"; }

struct StreamCase {
  const char* name;
  std::string input;
  std::string err;
};

TEST(Pass2StreamHead, RejectsWhatTheStreamMayNotCarry) {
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
    auto r = testutil::Run({kProgram, "-s"}, c.input, {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Pass2StreamHead, RejectsBadPageRecords) {
  std::vector<StreamCase> cases = {
      {"font without record", StreamHead().CharacterRecord(10, 300, 0, 0).bytes(),
       Err("bad page stream: font without a font record (0)")},
      {"negative advance", StreamHead().CharacterRecord(-1, 300, 0, 0).bytes(),
       Err("bad page stream: negative advance (-1)")},
      {"column beyond the page", StreamHead().RuleRecord(2550, 1, 1).bytes(),
       Err("bad page stream: column beyond the page (2550)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testutil::Run({kProgram, "-s"}, c.input, {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Pass2CommandLine, UsageForBadOptionsAndFactors) {
  const std::string usage = "Usage: " + kProgram + " [-d] [-s] [-t] [file]\n";
  struct Case {
    std::vector<std::string> args;
    std::string before;  // the line before the usage line
  };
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
  EXPECT_EQ(r.out.rfind("Usage: " + kProgram + " [-d] [-s] [-t] [file]\n", 0), 0u);
  for (const char* option : {"-x n", "-y n", "-o prefix", "-j n", "-d ", "-s ", "-F ", "-t ", "-D ", "--help"})
    EXPECT_NE(r.out.find(std::string("\n  ") + option), std::string::npos) << option;
}

TEST(Pass2CommandLine, TapeWarnsAndContinues) {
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
  EXPECT_EQ(r.err, Err("tape option not yet implemented") + "..\n");
  auto plain = testutil::Run({kProgram}, twoPages, {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(plain.err, "[fonts:\n]\n..\n");
  EXPECT_EQ(r.out, plain.out);
}

TEST(Pass2CommandLine, ReadsAFileOperand) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("s"), OneEmptyPage());
  auto viaFile = testutil::Run({kProgram, "-s", dir.File("s")}, "", {"TEXFONTDESC=/dev/null"});
  auto viaPipe = testutil::Run({kProgram, "-s"}, OneEmptyPage(), {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(viaFile.status, 0);
  EXPECT_EQ(viaFile.out, viaPipe.out);
  EXPECT_FALSE(viaFile.out.empty());
}

}  // namespace

// The second pass's reading of the page stream head and its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil.h"

using testutil::PutBE;


namespace {

const std::string kProgram = PAGERAST2_BIN;

// A page stream head: header byte, font description, conversion block,
// no fonts, the page size.
std::string StreamHead(int header = 4, const std::string& fontDesc = "", int32_t rows = 3300,
                       int32_t columns = 2550) {
  std::string s;
  s += static_cast<char>(header);
  PutBE(s, static_cast<uint32_t>(fontDesc.size()), 4);
  s += fontDesc;
  for (uint32_t v : {300u, 1000u, 25400000u, 473628672u, 1000u}) PutBE(s, v, 4);
  s += '\0';
  PutBE(s, static_cast<uint32_t>(rows), 4);
  PutBE(s, static_cast<uint32_t>(columns), 4);
  return s;
}

std::string EmptyPage(int32_t rows = 3300) {
  std::string s;
  PutBE(s, 0xFFFFFFFFu, 4);
  PutBE(s, static_cast<uint32_t>(-rows), 4);
  PutBE(s, 0xFFFFFFFFu, 4);
  PutBE(s, 0, 4);
  return s;
}

std::string Err(const std::string& message) { return kProgram + ": " + message + "\n"; }

struct StreamCase {
  const char* name;
  std::string input;
  std::string err;
};

TEST(Pass2StreamHead, RejectsWhatTheStreamMayNotCarry) {
  std::string cut = StreamHead();
  std::vector<StreamCase> cases = {
      {"empty input", "", Err("input file is not version 2")},
      {"version 3", StreamHead(6), Err("input file is not version 2")},
      {"version 1", StreamHead(3), Err("input file is not version 2")},
      {"cut in the description", std::string("\4\0\0\0\5ab", 7), Err("unexpected EOF, help")},
      {"cut in the conversion", cut.substr(0, 12), Err("unexpected EOF, help")},
      {"cut in the page size", cut.substr(0, cut.size() - 2), Err("unexpected EOF, help")},
      {"long description", StreamHead(4, std::string(256, 'a')),
       Err("bad page stream: font description length (256)")},
      {"zero rows", StreamHead(4, "", 0), Err("bad page stream: page rows (0)")},
      {"too many rows", StreamHead(4, "", 32768), Err("bad page stream: page rows (32768)")},
      {"too many columns", StreamHead(4, "", 3300, 2551), Err("bad page stream: page columns (2551)")},
      {"no columns", StreamHead(4, "", 3300, 0), Err("bad page stream: page columns (0)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testutil::Run({kProgram, "-s"}, c.input, {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Pass2StreamHead, RejectsBadPageRecords) {
  auto withRecords = [](std::vector<uint32_t> words) {
    std::string s = StreamHead();
    for (uint32_t w : words) PutBE(s, w, 4);
    return s;
  };
  std::vector<StreamCase> cases = {
      {"font without record", withRecords({(10u << 16) | 300u, 0u << 14}),
       Err("bad page stream: font without a font record (0)")},
      {"negative advance", withRecords({0xFFFF0000u | 300u, 0}), Err("bad page stream: negative advance (-1)")},
      {"column beyond the page", withRecords({0xFFFFFFFFu, (2550u << 16) | 0x0101u}),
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
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-q"}, {"-x"}, {"-x", "0"}, {"-x", "9"}, {"-y", "0"}, {"-x", "8", "-y", "32"}, {"-x", "-1"}}) {
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testutil::Run(argv, StreamHead() + EmptyPage());
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, usage) << args[0];
    EXPECT_EQ(r.out, "");
  }
}

TEST(Pass2CommandLine, TapeWarnsAndContinues) {
  auto r = testutil::Run({kProgram, "-s", "-t", "-t"}, StreamHead() + EmptyPage(), {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, Err("tape option not yet implemented") + Err("tape option not yet implemented"));
}

TEST(Pass2CommandLine, CannotOpenNamesTheFileWithoutReason) {
  auto r = testutil::Run({kProgram, "/no/such/stream"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Err("can't open /no/such/stream"));
}

TEST(Pass2CommandLine, DiscardWritesNothing) {
  auto r = testutil::Run({kProgram, "-d"}, StreamHead() + EmptyPage(), {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "[fonts:\n]\nOutput will be discarded\n.\n");
}

TEST(Pass2CommandLine, ReadsAFileOperand) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("s"), StreamHead() + EmptyPage());
  auto viaFile = testutil::Run({kProgram, "-s", dir.File("s")}, "", {"TEXFONTDESC=/dev/null"});
  auto viaPipe = testutil::Run({kProgram, "-s"}, StreamHead() + EmptyPage(), {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(viaFile.status, 0);
  EXPECT_EQ(viaFile.out, viaPipe.out);
  EXPECT_FALSE(viaFile.out.empty());
}

}  // namespace

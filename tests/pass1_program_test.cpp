// The first pass as a program: its command line, the stream header, the
// page geometry and the bytes it writes, run as the real binary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/build/dvi_builder.h"
#include "base/report.h"
#include "pagerast1/pass_one.h"
#include "support/testutil.h"

using testutil::DviBuilder;
using testutil::Exactly;
using testutil::RunResult;
using testutil::TempDir;

namespace {

const std::string kBin = PAGERAST1_BIN;

int32_t Inches(double in) { return static_cast<int32_t>(std::llround(in * 4736286.72)); }
// Units just under `dots` dots: they round, and round up, to exactly that.
int32_t Dots(int32_t dots) { return static_cast<int32_t>(std::floor(dots * 15787.6224)); }

uint32_t WordAt(const std::string& s, size_t at) {
  uint32_t w = 0;
  for (size_t k = 0; k < 4; ++k) w = (w << 8) | static_cast<uint8_t>(s.at(at + k));
  return w;
}

// A document without fonts: one empty page, sizes as given.
std::string EmptyDocument(int32_t maxHeight, int32_t maxWidth) {
  DviBuilder b;
  b.maxHeight = maxHeight;
  b.maxWidth = maxWidth;
  b.Bop(1);
  b.Eop();
  return b.Finish();
}

// Runs pass one on the bytes given as a file, with TEXFONTDESC unset.
RunResult RunOn(const std::string& dvi, std::vector<std::string> options = {}) {
  TempDir dir;
  testutil::WriteFile(dir.File("t.dvi"), dvi);
  std::vector<std::string> argv = {kBin, "-s"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(dir.File("t.dvi"));
  return testutil::Run(argv, "", {"TEXFONTDESC"});
}

TEST(PassOneProgram, BadCommandLinesPrintTheUsageLine) {
  const std::string usage = "Usage: " + kBin + " [-c] [-h] [-m mag] [-s] [file]\n";
  for (std::vector<std::string> args : {std::vector<std::string>{"-x"}, {"-m"}, {"-d"}, {"-s", "-q", "a.dvi"}}) {
    SCOPED_TRACE(args[0]);
    args.insert(args.begin(), kBin);
    RunResult r = testutil::Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage);
    EXPECT_EQ(r.out, "");
  }
}

TEST(PassOneProgram, UnreadableInputIsReportedWithTheSystemsReason) {
  RunResult r = testutil::Run({kBin, "/nonexistent/dir/paper.dvi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kBin + ": can't open /nonexistent/dir/paper.dvi: " + strerror(ENOENT) + "\n");
  EXPECT_EQ(r.out, "");
}

TEST(PassOneProgram, StandardInputIsNamedInComplaints) {
  RunResult r = testutil::Run({kBin}, "not a DVI file at all", {"TEXFONTDESC"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kBin + ": cannot find postamble\n" + kBin + ": (are you sure `stdin' is a DVI file?)\n");
}

TEST(PassOneProgram, PipedInputGivesTheSameStreamAsAFile) {
  DviBuilder b;
  b.maxHeight = Inches(9);
  b.maxWidth = Inches(6.5);
  b.Bop(7);
  b.PutRule(Dots(3), Dots(4));
  b.Eop();
  std::string dvi = b.Finish(700);
  RunResult fromFile = RunOn(dvi, {});
  RunResult fromPipe = testutil::Run({kBin}, dvi, {"TEXFONTDESC"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
  EXPECT_EQ(fromPipe.out, fromFile.out);
  EXPECT_EQ(fromPipe.err, "[7]");
}

TEST(PassOneProgram, FontDescriptionGoesIntoTheHeader) {
  const std::string empty = EmptyDocument(Inches(9), Inches(6.5));
  TempDir dir;
  testutil::WriteFile(dir.File("t.dvi"), empty);
  struct Case {
    std::vector<std::string> env;
    std::string header;
  };
  const std::string desc255(255, 'd');
  const Case cases[] = {
      {{"TEXFONTDESC"}, std::string("\4\0\0\0\0", 5)},
      {{"TEXFONTDESC=/etc/fd"}, std::string("\4\0\0\0\7/etc/fd", 12)},
      {{"TEXFONTDESC=" + desc255}, std::string("\4\0\0\0\xFF", 5) + desc255},
  };
  for (const Case& c : cases) {
    RunResult r = testutil::Run({kBin, "-s", dir.File("t.dvi")}, "", c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, c.header.size()), c.header);
    // The conversion block follows at once: no fonts in this document.
    EXPECT_EQ(WordAt(r.out, c.header.size()), 300u);
  }
  RunResult tooLong = testutil::Run({kBin, dir.File("t.dvi")}, "", {"TEXFONTDESC=" + std::string(256, 'd')});
  EXPECT_EQ(tooLong.status, 1);
  EXPECT_EQ(tooLong.out, "");
  EXPECT_EQ(tooLong.err, kBin + ": TEXFONTDESC is 256 bytes long; the second pass takes at most 255\n");
}

TEST(PassOneProgram, StreamOfARulesOnlyPageByteForByte) {
  // One 10 by 2 dot rule with its bottom row at 3000 and its left column
  // at 300, on a 9 by 6.5 inch document without fonts.
  DviBuilder b;
  b.maxHeight = Inches(9);
  b.maxWidth = Inches(6.5);
  b.Bop(1);
  b.Down(Inches(9));
  b.PutRule(157876, 31575);
  b.Eop();
  RunResult r = RunOn(b.Finish());
  ASSERT_EQ(r.status, 0) << r.err;
  const unsigned char expected[] = {
      0x04, 0, 0, 0, 0,                                             // header, no font description
      0, 0, 0x01, 0x2C, 0, 0, 0x03, 0xE8, 0x01, 0x83, 0x92, 0xC0,  // 300, 1000, num
      0x1C, 0x3B, 0, 0, 0, 0, 0x03, 0xE8,                           // den, mag
      0,                                                            // no fonts
      0, 0, 0x0C, 0xE4, 0, 0, 0x09, 0xF6,                           // 3300 rows, 2550 columns
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xD4,               // up 300
      0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x2C, 0x0A, 0x02,               // rule: column 300, 10 x 2
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF3, 0x1C,               // end of page
      0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  EXPECT_EQ(r.out, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST(PassOneProgram, PageGeometry) {
  const std::string flushLeft = "pagerast1: cannot center (page too wide); placing flush left instead\n";
  struct Case {
    const char* what;
    int32_t maxHeight, maxWidth;
    std::vector<std::string> options;
    uint32_t rows, columns;
    int32_t originColumn, originRow;  // where a rule at the DVI origin lands
    std::string err;
  };
  const Case cases[] = {
      {"portrait letter", Inches(9), Inches(6.5), {}, 3300, 2550, 300, 300, ""},
      {"centred", Inches(9), Inches(6.5), {"-c"}, 3300, 2550, 300, 300, ""},
      {"centred, 2520 dots wide: margin 15", Inches(9), Dots(2520), {"-c"}, 3300, 2550, 15, 300,
       "Page too wide (3120 bits), truncated to 2550 bits\n"},
      {"centred, 2530 dots wide: flush left", Inches(9), Dots(2530), {"-c", "-c"}, 3300, 2550, 15,
       300, flushLeft + "Page too wide (3130 bits), truncated to 2550 bits\n"},
      {"portrait too wide", Inches(9), Inches(8), {}, 3300, 2550, 300, 300,
       "Page too wide (3000 bits), truncated to 2550 bits\n"},
      {"landscape of a portrait document", Inches(9), Inches(6.5), {"-h"}, 3300, 2550, 300, 675,
       "Page too high (4050 bits), truncated to 2550 bits\n"},
      {"landscape document", Inches(6.5), Inches(9), {"-h", "-h"}, 3300, 2550, 300, 300, ""},
      {"landscape wider than 11 in", Inches(6.5), Inches(12), {"-h"}, 3600, 1950, 300, 0, ""},
      {"magnified twice", Inches(4), Inches(3), {"-m", "2000"}, 3000, 2400, 300, 300, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DviBuilder b;
    b.maxHeight = c.maxHeight;
    b.maxWidth = c.maxWidth;
    b.Bop(1);
    b.PutRule(Dots(1), Dots(1));
    b.Eop();
    std::vector<std::string> argv = {"pagerast1", "-s"};
    TempDir dir;
    testutil::WriteFile(dir.File("t.dvi"), b.Finish());
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(dir.File("t.dvi"));
    // argv[0] is the program name in messages; run the binary under it.
    std::vector<std::string> run = argv;
    run[0] = kBin;
    RunResult r = testutil::Run(run, "", {"TEXFONTDESC"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string err = r.err;
    const std::string prefix = kBin + ":";
    for (size_t at; (at = err.find(prefix)) != std::string::npos;) err.replace(at, prefix.size(), "pagerast1:");
    EXPECT_EQ(err, c.err);
    ASSERT_GE(r.out.size(), 34u);
    const uint32_t userMag = WordAt(r.out, 9);
    EXPECT_EQ(userMag, c.options.size() == 2 && c.options[0] == "-m" ? 2000u : 1000u);
    EXPECT_EQ(WordAt(r.out, 26), c.rows);
    EXPECT_EQ(WordAt(r.out, 30), c.columns);
    // The page: an advance to the rule's row, the rule, the end records.
    ASSERT_EQ(r.out.size(), 34u + 32u);
    int32_t row = static_cast<int32_t>(c.rows) + static_cast<int32_t>(WordAt(r.out, 38));
    uint32_t rule = WordAt(r.out, 46);
    if (c.options.empty() || c.options[0] != "-h") {
      EXPECT_EQ(row, c.originRow);
      EXPECT_EQ(static_cast<int32_t>(rule >> 16), c.originColumn);
    } else {
      // Landscape: rows run along the DVI page's width, columns from the
      // right edge leftwards along its height.
      EXPECT_EQ(row, c.originColumn + 1);
      EXPECT_EQ(static_cast<int32_t>(rule >> 16), 2549 - c.originRow);
    }
  }
}

TEST(PassOneProgram, PagesTheStreamCannotCarryAreRefused) {
  struct Case {
    int32_t maxHeight, maxWidth;
    std::vector<std::string> options;
    std::string err;
  };
  const Case cases[] = {
      {Dots(32167), Inches(6.5), {}, ""},  // 32767 rows exactly
      {Dots(32168), Inches(6.5), {}, ": page of 32768 rows is too long for the page stream (at most 32767)\n"},
      {0x7FFFFFFF, Inches(6.5), {}, ": page of 136623 rows is too long for the page stream (at most 32767)\n"},
      {Inches(100), Inches(3), {"-m", "2000"},
       ": page of 60600 rows is too long for the page stream (at most 32767)\n"},
      {-Dots(700), Inches(6.5), {}, ": impossible page size (-100 rows, 2550 columns) from the postamble\n"},
      {-Dots(700), Inches(9), {"-h"}, ": impossible page size (3300 rows, -100 columns) from the postamble\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxHeight);
    RunResult r = RunOn(EmptyDocument(c.maxHeight, c.maxWidth), c.options);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err.empty() ? "" : kBin + c.err);
    // What was written before the refusal stays: the header, the
    // conversion block and the end of the fonts.
    EXPECT_EQ(r.out.size(), c.err.empty() ? 34u + 16u : 26u);
  }
}

TEST(PassOneProgram, RulesFixtureAndProgressMarks) {
  RunResult r = testutil::Run({kBin, testutil::Fixture("dvi/rules.dvi")}, "", {"TEXFONTDESC"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "[1] [2]");
  // Walk the pages: every advance is upward and every rule fits a chunk.
  size_t at = 34;
  int pages = 0;
  const int32_t rows = static_cast<int32_t>(WordAt(r.out, 26));
  int32_t current = rows;
  while (at + 8 <= r.out.size()) {
    uint32_t yx = WordAt(r.out, at), fcp = WordAt(r.out, at + 4);
    at += 8;
    ASSERT_EQ(yx, 0xFFFFFFFFu) << "rules only";
    if (static_cast<int32_t>(fcp) < 0) {
      uint32_t next = WordAt(r.out, at + 4);
      at += 8;
      if (next == 0) {
        EXPECT_EQ(-static_cast<int32_t>(fcp), rows);
        ++pages;
        current = rows;
        continue;
      }
      current += static_cast<int32_t>(fcp);
      ASSERT_GE(current, 0);
      fcp = next;
    }
    EXPECT_GE((fcp >> 8) & 0xFF, 1u);
    EXPECT_GE(fcp & 0xFF, 1u);
    EXPECT_LE((fcp >> 16) + (fcp & 0xFF), 2550u);
  }
  EXPECT_EQ(at, r.out.size());
  EXPECT_EQ(pages, 2);
}

TEST(PassOneLoader, TheHundredAndFirstFontIsTooMany) {
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        pass1::fontCount = 100;
        pass1::DefineStreamFont("cmr10", 655360, 655360);
      },
      ::testing::ExitedWithCode(1), Exactly("prog: too many fonts (100) used\n"));
}

}  // namespace

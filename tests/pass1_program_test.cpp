// The first pass as a program: its command line, the stream header, the
// page geometry and the bytes it writes, run as the real binary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/build/dvi_builder.h"
#include "support/build/stream_builder.h"
#include "support/hostile.h"
#include "base/report.h"
#include "pagerast1/pass_one.h"
#include "support/testutil.h"

using testutil::DviBuilder;
using testutil::Exactly;
using testutil::ReadStream;
using testutil::RunResult;
using testutil::StreamRecord;
using testutil::TempDir;

namespace {

// Runs the pass-one binary on small documents and checks its exit status, its standard error and
// the page stream on standard output. A test typically builds DVI bytes with the builder, hands
// them over as a file or through a pipe, and compares the result either as raw bytes or after
// ReadStream has parsed it. The expected figures assume 300 dots per inch and a margin of 300 dots
// unless centring or landscape changes it. The last test calls the font loader directly, in a
// child process, since it needs a font count that is already at its limit.
const std::string kBin = PAGERAST1_BIN;

// An inch is 72.27 points of 65536 units. Nine inches are 42626580.48 units, kept as 42626580, a
// hair under 2700 dots. Six and a half inches become 30785864, a hair over 1950 dots, so the 2550
// columns expected below also rule out a width that is rounded up.
int32_t Inches(double in) { return static_cast<int32_t>(std::llround(in * 4736286.72)); }
// Units just under `dots` dots: they round, and round up, to exactly that.
int32_t Dots(int32_t dots) { return static_cast<int32_t>(std::floor(dots * 15787.6224)); }

// A document without fonts: one empty page, sizes as given.
std::string EmptyDocument(int32_t maxHeight, int32_t maxWidth) {
  // The page geometry comes from the postamble's two sizes, so the page itself can stay empty and
  // the sizes may be absurd or negative.
  DviBuilder b;
  b.maxHeight = maxHeight;
  b.maxWidth = maxWidth;
  b.Bop(1);
  b.Eop();
  return b.Finish();
}

// Runs pass one on the bytes given as a file, with TEXFONTDESC unset.
RunResult RunOn(const std::string& dvi, std::vector<std::string> options = {}) {
  // The directory must outlive the run, because the program opens the file by its path; the result
  // keeps the output after the directory has gone.
  TempDir dir;
  testutil::WriteFile(dir.File("t.dvi"), dvi);
  std::vector<std::string> argv = {kBin, "-s"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(dir.File("t.dvi"));
  // An environment entry without an equals sign removes the variable, so a setting in the
  // developer's shell cannot leak into the header.
  return testutil::Run(argv, "", {"TEXFONTDESC"});
}

// A bad command line names what is wrong in one line, then the usage line,
// and nothing reaches the stream.
TEST(PassOneProgram, BadCommandLinesNameTheOptionThenPrintTheUsageLine) {
  const std::string usage = "Usage: " + kBin + " [-c] [-h] [-m mag] [-s] [file]\n";
  const std::string me = kBin + ": ";
  struct Case {
    std::vector<std::string> args;
    std::string first;
  } const cases[] = {
      {{"-x"}, "unknown option -x"},
      {{"-s", "-q", "a.dvi"}, "unknown option -q"},
      {{"-sx"}, "unknown option -x"},
      {{"-m"}, "option -m wants a value"},
      {{"-d"}, "option -d wants a value"},
      {{"-s", "-L"}, "option -L wants a value"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"a.dvi", "--verbose=2"}, "unknown option --verbose=2"},
      {{"--help=yes"}, "unknown option --help=yes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = c.args;
    SCOPED_TRACE(argv.back());
    argv.insert(argv.begin(), kBin);
    RunResult r = testutil::Run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, me + c.first + "\n" + usage);
    EXPECT_EQ(r.out, "");
  }
}

// --help lists every option the program takes and ends well; the usage
// line is its first.
TEST(PassOneProgram, HelpListsEveryOption) {
  RunResult r = testutil::Run({kBin, "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Usage: " + kBin + " [-c] [-h] [-m mag] [-s] [file]\n");
  for (const char* option : {"-c ", "-e ", "-h ", "-m mag", "-s ", "-d drift", "-D ", "-p page", "-l page", "-P pages",
                             "-S ", "-L fd", "--help"}) {
    EXPECT_NE(r.out.find(std::string("\n  ") + option), std::string::npos) << option;
  }
}

TEST(PassOneProgram, UnreadableInputIsReportedWithTheSystemsReason) {
  RunResult r = testutil::Run({kBin, "/nonexistent/dir/paper.dvi"});
  EXPECT_EQ(r.status, 1);
  // The reason is taken from strerror, so the test does not depend on the C library's wording.
  EXPECT_EQ(r.err, kBin + ": can't open /nonexistent/dir/paper.dvi: " + strerror(ENOENT) + "\n");
  EXPECT_EQ(r.out, "");
}

TEST(PassOneProgram, StandardInputIsNamedInComplaints) {
  // Without a file operand the program reads standard input, and the complaint has to call it
  // `stdin' for want of a path.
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
  // RunOn passes -s and the piped run does not. The streams must still be equal, and only the
  // piped run reports progress: [7], the number given to Bop.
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
  // The longest description accepted: its length, 255, still fits the last of the four length
  // bytes as 0xFF.
  const std::string desc255(255, 'd');
  // The headers hold zero bytes, so the strings are built with explicit lengths: one version byte
  // and four length bytes make 5, and the 7 characters of /etc/fd make 12.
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
    EXPECT_EQ(ReadStream(r.out).conversion.dpi, 300);
  }
  // One byte over the limit. Standard output must stay empty, so the length has to be checked
  // before the header is written.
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
  // Nine inches down are 2700 dots, and the top margin of 300 brings the rule to row 3000. On a
  // page of 3300 rows that is the advance of 300 in the expected bytes, stored negated as
  // 0xFFFFFED4.
  b.Down(Inches(9));
  // Height comes first, then width. Ten dots are 157876.224 units and two are 31575.2448, so both
  // values lie just below a whole number of dots and give exactly 10 and 2.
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
  // The length is passed explicitly because the array is full of zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(r.out, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST(PassOneProgram, PageGeometry) {
  // Written with the short program name, to which the test reduces the real path before it
  // compares messages.
  const std::string flushLeft = "pagerast1: cannot center (page too wide); placing flush left instead\n";
  struct Case {
    const char* what;
    int32_t maxHeight, maxWidth;
    std::vector<std::string> options;
    uint32_t rows, columns;
    int32_t originColumn, originRow;  // where a rule at the DVI origin lands
    std::string err;
  };
  // Portrait sizes are the text plus two margins: 2700 + 600 rows, 1950 + 600 columns. Centring
  // 2520 dots leaves (2550 - 2520) / 2 = 15 on each side, which is accepted; 2530 would leave 10,
  // so the page goes flush left at 15. In the landscape case of a portrait document, 675 is half
  // of 3300 - 1950, and 2700 + 2 * 675 gives the 4050 in the message. Magnification 2000 doubles 4
  // by 3 inches to 2400 by 1800 dots before the margins are added.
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
    // A run may print several messages, so the path is replaced wherever it occurs, not just at
    // the start.
    for (size_t at; (at = err.find(prefix)) != std::string::npos;) err.replace(at, prefix.size(), "pagerast1:");
    EXPECT_EQ(err, c.err);
    const testutil::ReadBack stream = ReadStream(r.out);
    // Looking at the number of options is not enough, since -c and -h are also given twice; it
    // does protect the access to the first option when there is none.
    EXPECT_EQ(stream.conversion.userMag, c.options.size() == 2 && c.options[0] == "-m" ? 2000 : 1000);
    EXPECT_EQ(stream.pageRows, static_cast<int32_t>(c.rows));
    EXPECT_EQ(stream.pageColumns, static_cast<int32_t>(c.columns));
    // The page: an advance to the rule's row, the rule, the end records.
    ASSERT_EQ(r.out.size() - stream.headSize, 32u);
    // The advance is folded into the rule's record by ReadStream, so the page yields two records:
    // the rule and the end of the page.
    ASSERT_EQ(stream.records.size(), 2u);
    ASSERT_EQ(stream.records[0].kind, StreamRecord::Rule);
    const int32_t row = stream.records[0].row;
    const int32_t column = stream.records[0].rule.column;
    if (c.options.empty() || c.options[0] != "-h") {
      EXPECT_EQ(row, c.originRow);
      EXPECT_EQ(column, c.originColumn);
    } else {
      // Landscape: rows run along the DVI page's width, columns from the
      // right edge leftwards along its height.
      EXPECT_EQ(row, c.originColumn + 1);
      // Columns count from 0, so 2549 is the rightmost of 2550. An origin row of 675 lands in
      // column 1874. The base stays 2549 even where the page has only 1950 columns.
      EXPECT_EQ(column, 2549 - c.originRow);
    }
  }
}

TEST(PassOneProgram, PagesTheStreamCannotCarryAreRefused) {
  struct Case {
    int32_t maxHeight, maxWidth;
    std::vector<std::string> options;
    std::string err;
  };
  // The sizes sit on both sides of each limit after the 600 dots of margins: 32167 gives 32767
  // rows and passes, 32168 gives one too many. At the low end -599 leaves one row and passes,
  // while -600 leaves none. The largest 32-bit height is 136023 dots, hence 136623 rows.
  const Case cases[] = {
      {Dots(32167), Inches(6.5), {}, ""},  // 32767 rows exactly
      {Dots(32168), Inches(6.5), {}, ": page of 32768 rows is too long for the page stream (at most 32767)\n"},
      {0x7FFFFFFF, Inches(6.5), {}, ": page of 136623 rows is too long for the page stream (at most 32767)\n"},
      {Inches(100), Inches(3), {"-m", "2000"},
       ": page of 60600 rows is too long for the page stream (at most 32767)\n"},
      {-Dots(700), Inches(6.5), {}, ": impossible page size (-100 rows, 2550 columns) from the postamble\n"},
      {-Dots(700), Inches(9), {"-h"}, ": impossible page size (3300 rows, -100 columns) from the postamble\n"},
      // A page needs at least one row and one column.
      {-Dots(599), Inches(6.5), {}, ""},
      {-Dots(600), Inches(6.5), {}, ": impossible page size (0 rows, 2550 columns) from the postamble\n"},
      {Inches(9), -Dots(600), {}, ": impossible page size (3300 rows, 0 columns) from the postamble\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxHeight);
    RunResult r = RunOn(EmptyDocument(c.maxHeight, c.maxWidth), c.options);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err.empty() ? "" : kBin + c.err);
    // What was written before the refusal stays: the header, the
    // conversion block and the end of the fonts.
    const size_t fontsEnd =
        testutil::StreamBuilder().Header(false).FontDesc("").Conversion().EndOfFonts().bytes().size();
    const size_t emptyPage = testutil::StreamBuilder(testutil::StreamHead{}).EndPage().bytes().size();
    // Only sizes are compared. A refused page ends the output right after the font list, before
    // the page size is written.
    EXPECT_EQ(r.out.size(), c.err.empty() ? emptyPage : fontsEnd);
  }
}

TEST(PassOneProgram, RulesFixtureAndProgressMarks) {
  RunResult r = testutil::Run({kBin, testutil::Fixture("dvi/rules.dvi")}, "", {"TEXFONTDESC"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "[1] [2]");
  // Walk the pages: every advance is upward and every rule fits a chunk.
  const testutil::ReadBack stream = ReadStream(r.out);
  int pages = 0;
  for (const StreamRecord& record : stream.records) {
    // Fatal, because the checks below read the rule fields, which mean nothing for a character.
    ASSERT_NE(record.kind, StreamRecord::Character) << "rules only";
    if (record.kind == StreamRecord::EndOfPage) {
      // The end-of-page record advances to the full page height, wherever the last rule stood.
      EXPECT_EQ(record.row, stream.pageRows);
      ++pages;
      continue;
    }
    EXPECT_GE(record.advance, 0);
    ASSERT_GE(record.row, 0);
    EXPECT_GE(record.rule.height, 1);
    EXPECT_GE(record.rule.width, 1);
    EXPECT_LE(record.rule.column + record.rule.width, 2550);
  }
  // Parsing must have used up the output exactly, with no bytes left over after the end of the
  // stream.
  EXPECT_EQ(stream.end, r.out.size());
  EXPECT_EQ(pages, 2);
}

TEST(PassOneLoader, OneFontMoreThanTheStreamHoldsIsTooMany) {
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        pass1::fontCount = pagestream::MaxFonts;
        pass1::DefineStreamFont("cmr10", 655360, 655360);
      },
      ::testing::ExitedWithCode(1), Exactly("prog: too many fonts (1024) used\n"));
}

}  // namespace

namespace {

// Runs pass one without -s on the document, with the options given.
RunResult RunLoud(const std::string& dvi, const std::vector<std::string>& options) {
  TempDir dir;
  testutil::WriteFile(dir.File("t.dvi"), dvi);
  std::vector<std::string> argv = {kBin};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(dir.File("t.dvi"));
  return testutil::Run(argv, "", {"TEXFONTDESC"});
}

// Pages of specials, and a code no font has, on rules-only pages.
std::string SpecialsDocument() {
  DviBuilder b;
  b.maxHeight = Inches(9);
  b.maxWidth = Inches(6.5);
  b.Bop(1);
  for (const char* special : {"header=tex.pro", "papersize=8.5in,11in", "!userdict begin", "src:12 a.tex",
                              "html:<a href=\"x\">", "  header=blank.pro", "color push gray 0.5", "ps: gsave",
                              "color pop", "ps: gsave", "em:line 1,2", "ps::-32891 -32891 32891 32891 533465 225995 1911107",
                              "ps:: 1 2 3"})
    b.Special(special);
  b.PutRule(Dots(3), Dots(4));
  b.OpArg(239 + 1, 2000, 2);  // xxx2: longer than a special is read whole
  b.Bytes() += "ps: " + std::string(1996, 'y');
  b.Special(std::string("pdf:\nline\x01\xe9", 11));
  b.Eop();
  b.Bop(-2);
  b.Special("ps: gsave");
  b.Eop();
  b.Bop(3);
  b.OpArg(129, 300, 2);  // set2 300: too big, and no font
  b.Eop();
  b.Bop(4);
  b.Eop();
  return b.Finish();
}

}  // namespace

// Under -S the specials that change nothing on the image pass silently,
// every other is named once a page with its first 60 bytes, and every
// message starts on a line of its own; without it each special not
// understood gives the plain warning, inside the progress marks.
TEST(PassOneProgram, SpecialsAreNamedByPageUnderS) {
  const std::string me = kBin + ": ";
  const std::string named = me + "warning: ignoring \\special \"";
  const RunResult r = RunLoud(SpecialsDocument(), {"-S"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "[1\n" + named + "ps: gsave\" on page 1\n" + named + "em:line 1,2\" on page 1\n" + named +
                       "ps:: 1 2 3\" on page 1\n" + named +
                       "ps: " + std::string(56, 'y') + "\" on page 1\n" + named +
                       "pdf:\\x0aline\\x01\\xe9\" on page 1\n] [-2\n" + named + "ps: gsave\" on page -2\n] [3\n" +
                       me + "Warning: character code 300 too big\n" + me +
                       "(no font selected, page 3; the command is skipped)\n] [4]");

  const std::string plain = me + "warning: ignoring \\special\n";
  std::string thirteen;
  for (int i = 0; i < 13; ++i) thirteen += plain;
  const RunResult before = RunLoud(SpecialsDocument(), {});
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(before.err, "[1" + thirteen + "] [-2" + plain + "] [3" + me + "Warning: character code 300 too big\n" +
                            me + "(no font selected, page 3; the command is skipped)\n] [4]");
  // The stream is the same either way.
  EXPECT_EQ(r.out, before.out);
  // Pages left out name nothing.
  const RunResult chosen = RunLoud(SpecialsDocument(), {"-S", "-p", "4"});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.err, "[4]");
}

// -L FD tells the caller each written page's place in the file, counting
// the pages left out; the stream stays as it is.
TEST(PassOneProgram, PagePlacesGoToTheDescriptorGiven) {
  DviBuilder b;
  b.maxHeight = Inches(9);
  b.maxWidth = Inches(6.5);
  for (int32_t count0 : {10, 20, 30, 20, 50}) {
    b.Bop(count0);
    b.PutRule(Dots(3), Dots(count0));
    b.Eop();
  }
  const std::string dvi = b.Finish();
  struct Case {
    std::vector<std::string> options;
    std::string places;
  } const cases[] = {
      {{}, "1\n2\n3\n4\n5\n"},
      {{"-p", "20"}, "2\n3\n4\n5\n"},
      {{"-P", "20"}, "2\n4\n"},
      {{"-p", "=3", "-l", "20"}, "3\n4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.places);
    std::vector<std::string> options = c.options;
    const RunResult plain = RunOn(dvi, options);
    options.insert(options.end(), {"-L", "2"});
    const RunResult r = RunOn(dvi, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.places);
    EXPECT_EQ(r.out, plain.out);
  }

  // A descriptor of the caller's own, here opened by a shell; one not open
  // for writing, and the stream's own, are refused.
  TempDir dir;
  testutil::WriteFile(dir.File("t.dvi"), dvi);
  const RunResult viaShell = testutil::Run(
      {"/bin/sh", "-c", "exec \"$0\" -s -P 30,50 -L 3 \"$1\" 3>\"$2\"", kBin, dir.File("t.dvi"), dir.File("places")},
      "", {"TEXFONTDESC"});
  ASSERT_EQ(viaShell.status, 0) << viaShell.err;
  EXPECT_EQ(testutil::ReadFile(dir.File("places")), "3\n5\n");
  const std::string me = kBin + ": -L ";
  const struct {
    std::vector<std::string> argv;
    std::string err;
  } refusals[] = {
      {{kBin, "-L", "x", dir.File("t.dvi")}, me + "x: not a file descriptor number\n"},
      {{kBin, "-L", "-3", dir.File("t.dvi")}, me + "-3: not a file descriptor number\n"},
      {{kBin, "-L", "1", dir.File("t.dvi")}, me + "1: standard output carries the page stream\n"},
      {{kBin, "-L", "0", dir.File("t.dvi")}, me + "0: standard input is no place to write\n"},
      {{kBin, "-L", "9", dir.File("t.dvi")}, me + "9: not a file descriptor open for writing\n"},
      {{"/bin/sh", "-c", "exec \"$0\" -L 3 \"$1\" 3<\"$1\"", kBin, dir.File("t.dvi")},
       me + "3: not a file descriptor open for writing\n"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.err);
    const RunResult r = testutil::Run(c.argv, "", {"TEXFONTDESC"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Pages of rules as tall as the stream allows, each cut into just under a
// million pieces: the run's pages may make 2^22 objects and 16 more for
// every byte of the file, and the page that passes that ends the run.
TEST(PassOneProgram, ObjectsOfTheRunAreBounded) {
  DviBuilder b;
  b.maxHeight = Dots(32167);  // 32767 rows
  b.maxWidth = Inches(6.5);
  constexpr int kRules = 880;  // 126 by 9 pieces each
  for (int page = 1; page <= 10; ++page) {
    b.Bop(page);
    b.Down(Dots(32000));
    for (int i = 0; i < kRules; ++i) b.PutRule(Dots(32000), Dots(2250));
    b.Eop();
  }
  TempDir dir;
  const std::string dvi = b.Finish();
  testutil::WriteFile(dir.File("t.dvi"), dvi);
  const hostile::Outcome r = hostile::Run({kBin, "-s", dir.File("t.dvi")}, "", {"TEXFONTDESC"});
  EXPECT_EQ(hostile::Judge(r, 256L << 10), "");
  const long long allowed = (1LL << 22) + 16LL * static_cast<long long>(dvi.size());
  const long long perPage = 126LL * 9 * kRules;
  EXPECT_EQ(r.err, kBin + ": page " + std::to_string(allowed / perPage + 1) + ": the pages make more than " +
                       std::to_string(allowed) + " objects (characters and rule pieces) from " +
                       std::to_string(dvi.size()) + " bytes of DVI (sorry)\n");
}

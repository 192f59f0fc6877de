// ReportError, Panic and the standard complaints: exact lines, statuses and
// whether they return.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/report.h"
#include "fonts/font.h"
#include "fonts/font_search.h"
#include "base/complaints.h"
#include "dvi/dvi_complaints.h"
#include "support/testutil.h"

using testutil::Exactly;
using ::testing::ExitedWithCode;

namespace {

// Pins down what the reporting functions print on stderr and how they end: by returning, by
// exiting with a status or by aborting. Nearly all calls run in a death-test child that first sets
// ProgramName, and where it matters errno and InputName, so those settings never reach the parent.
// The expected text is matched in full, which also proves that nothing extra, such as system error
// text, was added. Text supplies the system's own wording, so the expectations do not depend on
// how a platform phrases its errors.
std::string Text(int errnum) { return strerror(errnum); }

// Runs a warning-level call in the child and then exits 0 with a marker
// line, so the expected text also proves that the call returned.
#define EXPECT_RETURNS_WITH(stmt, text)                                              \
  EXPECT_EXIT(                                                                       \
      {                                                                              \
        ProgramName = "prog";                                                        \
        stmt;                                                                        \
        fputs("returned\n", stderr);                                                 \
        exit(0);                                                                     \
      },                                                                             \
      ExitedWithCode(0), Exactly(std::string(text) + "returned\n"))

TEST(ReportError, ErrorNumberSuffix) {
  struct Case {
    int errnum;
    int errnoValue;  // errno at the time of the call
    std::string expected;
  };
  // A positive errnum is used as given, any negative one means the current errno, and 0 means no
  // suffix. A negative errnum with errno 0 therefore adds nothing either. Numbers the system does
  // not know get a fixed wording with the number, whichever way they arrived.
  const Case cases[] = {
      {0, ENOENT, "prog: opening x.tfm\n"},  // 0 never looks at errno
      {ENOENT, 0, "prog: opening x.tfm: " + Text(ENOENT) + "\n"},
      {-1, EACCES, "prog: opening x.tfm: " + Text(EACCES) + "\n"},
      {-1, 0, "prog: opening x.tfm\n"},
      {-5, ENOSPC, "prog: opening x.tfm: " + Text(ENOSPC) + "\n"},
      {100000, 0, "prog: opening x.tfm: Unknown error code 100000\n"},
      {-1, 4242, "prog: opening x.tfm: Unknown error code 4242\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // errno is set inside the child, directly before the call, so nothing in between can change
    // it. The outer parentheses stop the preprocessor from splitting the statement at its commas.
    EXPECT_RETURNS_WITH((errno = c.errnoValue, ReportError(0, c.errnum, "opening %s", "x.tfm")),
                        c.expected);
  }
}

TEST(ReportError, FormatsArguments) {
  // The %lo argument 8 prints as octal 10, and the closing bar shows that the message ends exactly
  // where the format does.
  EXPECT_RETURNS_WITH(ReportError(0, 0, "%d %ld %lo %s|", -7, 123456789L, 8UL, "str"),
                      "prog: -7 123456789 10 str|\n");
}

TEST(ReportError, WarningReturnsAndNeverAddsSystemText) {
  // errno is set on purpose: the missing suffix shows that ReportWarning ignores it.
  EXPECT_RETURNS_WITH((errno = ENOENT, ReportWarning("no %s for %d", "glyph", 65)),
                      "prog: no glyph for 65\n");
}

TEST(ReportError, NonzeroStatusExitsWithIt) {
  EXPECT_EXIT((ProgramName = "prog", ReportError(1, 0, "fatal %d", 1)), ExitedWithCode(1),
              Exactly("prog: fatal 1\n"));
  // The status is passed through unchanged, here 3, whereas ReportFatal below takes no status and
  // exits with 1. Its first argument is the error number, with -1 again meaning the current errno.
  EXPECT_EXIT((ProgramName = "prog", ReportError(3, EIO, "odd")), ExitedWithCode(3),
              Exactly("prog: odd: " + Text(EIO) + "\n"));
  EXPECT_EXIT((ProgramName = "prog", errno = EPERM, ReportFatal(-1, "via %s", "fatal")),
              ExitedWithCode(1), Exactly("prog: via fatal: " + Text(EPERM) + "\n"));
}

TEST(ReportError, EarlierStderrOutputComesFirst) {
  // The earlier text has no newline, so the expected line shows both the order and that the
  // message does not start a new line of its own.
  EXPECT_RETURNS_WITH((fputs("[1]", stderr), ReportError(0, 0, "w")), "[1]prog: w\n");
}

TEST(Panic, PrintsOneLineAndAborts) {
  // A panic ends by SIGABRT instead of an exit status, and the ENOENT in errno leaves no trace in
  // the line.
  EXPECT_EXIT((ProgramName = "prog", errno = ENOENT, Panic("DVI_DT(%d) = %d", 250, 99)),
              ::testing::KilledBySignal(SIGABRT), Exactly("prog: panic: DVI_DT(250) = 99\n"));
}

TEST(InputDisplayName, FallsBackWhenUnset) {
  // This test runs in the parent, so the global has to be put back for later tests. The EXPECT
  // checks carry on after a failure, so the restoring line is still reached.
  const char* saved = InputName;
  InputName = nullptr;
  EXPECT_STREQ(InputDisplayName(), "the input");
  InputName = "a.dvi";
  EXPECT_STREQ(InputDisplayName(), "a.dvi");
  InputName = saved;
}

TEST(Complaints, NoMemoryIsFatalWithSystemText) {
  // No error number is passed in; the system text comes from the errno that the failed allocation
  // would leave behind.
  EXPECT_EXIT((ProgramName = "prog", errno = ENOMEM, ComplainNoMemory(96, "DVI stack")),
              ExitedWithCode(1),
              Exactly("prog: ran out of memory allocating 96 bytes for DVI stack: " +
                      Text(ENOMEM) + "\n"));
}

// With an example path the complaint is a mere warning, and the engine name "RLE" does not appear
// in it.
TEST(Complaints, NoFontWithExampleWarnsAndReturns) {
  // The first line carries the current errno; the example line never does.
  EXPECT_RETURNS_WITH((errno = ENOENT, ComplainNoFont("cmr10", 655360, 655360, "RLE",
                                                      "/fonts/cmr10.300pk")),
                      "prog: no font for cmr10: " + Text(ENOENT) +
                          "\n"
                          "prog: (wanted, e.g., \"/fonts/cmr10.300pk\")\n");
}

TEST(Complaints, NoFontSizeSuffix) {
  struct Case {
    int32_t scaled, design;
    const char* suffix;
  };
  // The suffix is scaled / design * 1000 + 0.5, truncated: 786432 / 655360 is 1.2, which gives
  // 1200. It is left out when the two sizes are equal, not when the result happens to be 1000, so
  // 655361 against 655360 still prints it.
  const Case cases[] = {
      {655360, 655360, ""},
      {786432, 655360, " scaled 1200"},  // 1.2 times
      {1310720, 655360, " scaled 2000"},
      {327680, 655360, " scaled 500"},
      {655361, 655360, " scaled 1000"},  // different sizes, rounds to 1000: still printed
      {1000, 3000, " scaled 333"},       // 333.33 + 0.5 truncates to 333
      {1, 16, " scaled 63"},             // exactly 62.5, + 0.5 = 63
      {655360, 0, " scaled 2147483647"},  // broken design size saturates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    // With errno at 0 the first line has no system text, so the suffix is the one part that varies
    // between cases.
    EXPECT_RETURNS_WITH((errno = 0, ComplainNoFont("cmr10", c.scaled, c.design, nullptr, "e")),
                        std::string("prog: no font for cmr10") + c.suffix +
                            "\nprog: (wanted, e.g., \"e\")\n");
  }
}

TEST(Complaints, NoFontWithoutExampleEndsTheRun) {
  // A null example means there is nothing to suggest, and the complaint becomes fatal with status
  // 1. The second line then names the engine if one was given and otherwise, as in the next check,
  // speaks of fonts in general.
  EXPECT_EXIT((ProgramName = "prog", errno = ENOENT,
               ComplainNoFont("cmr10", 786432, 655360, "versatec", nullptr)),
              ExitedWithCode(1),
              Exactly("prog: no font for cmr10 scaled 1200: " + Text(ENOENT) +
                      "\n"
                      "prog: (there are no fonts for the versatec engine!)\n"));
  EXPECT_EXIT((ProgramName = "prog", errno = 0,
               ComplainNoFont("cmr10", 655360, 655360, nullptr, nullptr)),
              ExitedWithCode(1),
              Exactly("prog: no font for cmr10\nprog: (I cannot find any fonts!)\n"));
}

TEST(Complaints, ChecksumWarningInOctal) {
  // The TFM checksum comes first: 8 prints as 010. The -1 must print as an unsigned 32-bit value,
  // 037777777777; widened to 64 bits with its sign it would have twice as many digits.
  EXPECT_RETURNS_WITH((errno = ENOENT, ComplainChecksum("/f/cmr10.tfm", 8, -1)),
                      "prog: WARNING: TeX and I have different checksums for font\n"
                      "\t\"/f/cmr10.tfm\"\n"
                      "\tPlease notify your TeX maintainer\n"
                      "\t(TFM checksum = 010, my checksum = 037777777777)\n");
}

TEST(Complaints, MissingFontsSingularAndPlural) {
  struct Case {
    int count;
    const char* line;
  };
  // The count changes both noun and verb: "font prevents" for 1, "fonts prevent" for 2 and 3. The
  // ENOENT set below must not show up.
  const Case cases[] = {
      {1, "prog: 1 missing font prevents output (sorry)\n"},
      {2, "prog: 2 missing fonts prevent output (sorry)\n"},
      {3, "prog: 3 missing fonts prevent output (sorry)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EXIT((ProgramName = "prog", errno = ENOENT, ComplainMissingFonts(c.count)),
                ExitedWithCode(1), Exactly(c.line));
  }
}

using Complaint = void (*)();

TEST(Complaints, DviComplaintsAddTheFollowUp) {
  struct Case {
    // The lambdas in the table capture nothing, so they convert to plain function pointers, and
    // complaints with different arguments fit one table.
    Complaint complain;
    const char* first;
  };
  // Font numbers print as signed, so -2 stays -2. The strings given to ComplainUnexpected,
  // ComplainMissing and ComplainMismatch are inserted as they stand, backslash included.
  const Case cases[] = {
      {[] { ComplainUndefinedFont(7); }, "DVI file wants font 7, which it never defined"},
      {[] { ComplainUndefinedFont(-2); }, "DVI file wants font -2, which it never defined"},
      {[] { ComplainFontRedefined(300); }, "DVI file redefines font 300"},
      {[] { ComplainUnexpected("BOP (already in page)"); },
       "unexpected BOP (already in page) in DVI file"},
      {[] { ComplainEndOfFile(); }, "unexpected end of file in DVI file"},
      {[] { ComplainMissing("POST"); }, "missing POST in DVI file"},
      {[] { ComplainNoPostamble(); }, "cannot find postamble"},
      {[] { ComplainMismatch("\\magnification"); }, "mismatched \\magnification in DVI file"},
      {[] { ComplainUndefinedOpcode(250); }, "undefined DVI opcode 250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // The system text of errno never appears on either line.
    EXPECT_EXIT((ProgramName = "prog", InputName = "a.dvi", errno = ENOENT, c.complain()),
                ExitedWithCode(1),
                Exactly(std::string("prog: ") + c.first +
                        "\nprog: (are you sure a.dvi is a DVI file?)\n"));
  }
}

TEST(Complaints, FollowUpNamesTheInputWhenUnnamed) {
  // InputName is cleared in the child alone, so unlike the InputDisplayName test this one has
  // nothing to restore.
  EXPECT_EXIT((ProgramName = "prog", InputName = nullptr, ComplainMissing("PRE")),
              ExitedWithCode(1),
              Exactly("prog: missing PRE in DVI file\n"
                      "prog: (are you sure the input is a DVI file?)\n"));
}

TEST(Complaints, NoCharBeforeAnyFontIsFatal) {
  Font none{};  // no font selected yet: all zero, no path
  // The character code 65 is not reported, since without a font it means nothing; the message
  // blames the DVI file and the run ends.
  EXPECT_EXIT((ProgramName = "prog", InputName = "a.dvi", ComplainNoChar(65, &none)),
              ExitedWithCode(1),
              Exactly("prog: bad DVI file: char without setfont\n"
                      "prog: (try checking a.dvi with dvitype)\n"));
}

TEST(Complaints, NoCharInARealFontWarns) {
  // A font with a path turns the same call into a warning that names the path and returns. The
  // font is made in the parent and the child works on its copy, so it is the parent that discards
  // it afterwards.
  Font* font = NewFont(nullptr, "/fonts/cmr10.300pk", "cmr10", 10 << 16, 10 << 16, 0);
  EXPECT_RETURNS_WITH((errno = ENOENT, ComplainNoChar(200, font)),
                      "prog: there is no character 200 in /fonts/cmr10.300pk!\n");
  DiscardFont(font);
}

}  // namespace

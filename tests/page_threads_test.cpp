// Pages painted on several threads: the same bytes, messages and failures
// as page after page on one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/build/stream_builder.h"
#include "support/rledecode.h"
#include "support/testutil.h"

namespace {

const std::string kPass1 = PAGERAST1_BIN;
const std::string kPass2 = PAGERAST2_BIN;

testutil::RunResult Pass2(const std::string& stream, std::vector<std::string> options,
                          const std::vector<std::string>& env) {
  std::vector<std::string> argv = {kPass2};
  argv.insert(argv.end(), options.begin(), options.end());
  return testutil::Run(argv, stream, env);
}

struct DocumentCase {
  const char* dvi;                 // under tests/fixtures/dvi
  std::vector<std::string> pass1;  // options of the first pass
  std::vector<std::string> pass2;  // options of the second pass
};

// Real documents, with warnings (glyph parts skipped), the landscape
// turn, full resolution and odd factors: every thread count gives the one
// thread's images, font list, warnings and progress marks.
TEST(PageThreads, EveryThreadCountWritesWhatOneThreadWrites) {
  testutil::TempDir dir;
  const std::string fontDesc = dir.File("fontdesc");
  testutil::WriteFile(fontDesc, testutil::FixtureFontDesc());
  const std::vector<std::string> env = {"TEXFONTDESC=" + fontDesc, "TMPDIR=" + dir.path()};
  const DocumentCase cases[] = {
      {"long.dvi", {}, {}},
      {"long.dvi", {}, {"-x", "1", "-y", "1"}},
      {"tall.dvi", {}, {}},
      {"fonts.dvi", {"-h"}, {"-x", "3", "-y", "4"}},
      {"eightbit.dvi", {}, {"-D"}},
      {"rules.dvi", {}, {"-x", "2", "-y", "2"}},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.dvi);
    std::vector<std::string> args1 = {kPass1, "-s"};
    args1.insert(args1.end(), c.pass1.begin(), c.pass1.end());
    args1.push_back(testutil::Fixture(std::string("dvi/") + c.dvi));
    const auto one = testutil::Run(args1, "", env);
    ASSERT_EQ(one.status, 0) << one.err;

    std::vector<std::string> single = c.pass2;
    single.insert(single.end(), {"-j", "1"});
    const auto reference = Pass2(one.out, single, env);
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_FALSE(reference.out.empty());
    for (const char* threads : {"2", "3", "8"}) {
      SCOPED_TRACE(threads);
      std::vector<std::string> many = c.pass2;
      many.insert(many.end(), {"-j", threads});
      const auto r = Pass2(one.out, many, env);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, reference.err);
      EXPECT_TRUE(r.out == reference.out) << "images differ";
    }
  }
}

// Thirty pages of a rule each; the page numbered `bad` (from 1) holds a
// character of a font the stream never declared.
std::string PagesWithABadOne(int bad) {
  testutil::StreamBuilder s(testutil::StreamHead{});
  for (int page = 1; page <= 30; ++page) {
    s.Rule(3000, 100 + 10 * page, 50, 50);
    if (page == bad) s.Character(2000, 400, 0, 65);
    s.EndPage();
  }
  return s.bytes();
}

// A page that fails while later pages are being painted: the pages before
// it are written whole, then its message; nothing of it or after it.
TEST(PageThreads, AFailingPageEndsTheRunAfterThePagesBeforeIt) {
  const std::vector<std::string> env = {"TEXFONTDESC=/dev/null"};
  const std::string stream = PagesWithABadOne(20);
  const std::string expectedErr = "[fonts:\n]\n" + std::string(19, '.') + kPass2 +
                                  ": bad page stream: font without a font record (0)\n";
  for (const char* threads : {"1", "4", "15"}) {
    SCOPED_TRACE(threads);
    const auto r = Pass2(stream, {"-j", threads}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expectedErr);
    const auto decoded = rledecode::DecodeAll(r.out);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.images.size(), 19u);
    EXPECT_EQ(decoded.images[18].Grey(10 * 19 / 5 + 21, 60), 250);
  }
}

TEST(PageThreads, AFailingPageLeavesNoPngFileOfItOrAfterIt) {
  testutil::TempDir dir;
  const auto r = Pass2(PagesWithABadOne(7), {"-s", "-j", "6", "-o", dir.File("page")}, {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kPass2 + ": bad page stream: font without a font record (0)\n");
  std::set<std::string> expected;
  for (int page = 1; page <= 6; ++page) expected.insert("page-" + std::to_string(page) + ".png");
  EXPECT_EQ(testutil::FilesIn(dir.path()), expected);
}

// A refused write of the RLE images ends the run with the system's reason,
// whichever thread wrote them.
TEST(PageThreads, ARefusedImageWriteGivesItsReason) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    // Images far larger than the output's buffer, so that the pages' own
    // writes are refused.
    testutil::StreamBuilder s(testutil::StreamHead{});
    for (int page = 0; page < 200; ++page) s.Rule(3000, 100, 255, 255).EndPage();
    const auto r = testutil::Run({"/bin/sh", "-c", kPass2 + " -s -x 1 -y 1 -j " + threads + " > /dev/full"},
                                 s.bytes(), {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kPass2 + ": error writing the images: No space left on device\n");
  }
}

TEST(PageThreads, ThreadCountsOutsideTheRangeAreRefused) {
  const std::string stream = PagesWithABadOne(0);
  for (const char* bad : {"0", "-1", "65", "x", "", "4x", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    const auto r = Pass2(stream, {"-s", "-j", bad}, {"TEXFONTDESC=/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kPass2 + ": -j wants a number of threads from 1 to 64, not \"" + bad + "\"\n");
    EXPECT_EQ(r.out, "");
  }
  const auto most = Pass2(stream, {"-s", "-j", "64"}, {"TEXFONTDESC=/dev/null"});
  EXPECT_EQ(most.status, 0) << most.err;
  EXPECT_EQ(rledecode::DecodeAll(most.out).images.size(), 30u);
}

}  // namespace

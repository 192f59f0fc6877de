// Runs of the second pass that end early: a panic in a glyph, a painting
// thread that cannot start, memory that runs out. Every page before the
// one the run ends at is written, at every thread count, in both outputs,
// then one line.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/build/pk_builder.h"
#include "support/build/stream_builder.h"
#include "support/rledecode.h"
#include "support/sanitizer.h"
#include "support/testutil.h"

namespace {

const std::string kPass2 = PAGERAST2_BIN;

// A font folder with bad.300pk: code 1 is a 2 by 2 glyph whose run counts
// fill it exactly, code 65 the same glyph with one dot too many (in
// another group of glyphs, decoded only when it is used).
std::string WriteBadFont(const testutil::TempDir& dir) {
  using pkhand::Nybbles;
  pkhand::Packet exact;
  exact.code = 1;
  exact.dynF = 8;
  exact.black = true;
  exact.width = exact.height = 2;
  exact.data = Nybbles({3, 1});
  pkhand::Packet over = exact;
  over.code = 65;
  over.data = Nybbles({3, 2});
  testutil::WriteFile(dir.File("bad.300pk"), pkhand::Preamble() + exact.Bytes() + over.Bytes() + pkhand::Post());
  const std::string config = dir.File("fontdesc");
  testutil::WriteFile(config, "font pk * 0 " + dir.path() + "/%f.%dpk\n");
  return config;
}

// Thirty pages, each with a rule and the good glyph; page 20 also uses the
// bad one.
std::string PagesWithABadGlyph() {
  testutil::StreamHead head;
  head.fonts = {testutil::StreamFont{"bad"}};
  testutil::StreamBuilder s(head);
  for (int page = 1; page <= 30; ++page) {
    s.Rule(3000, 100 + 10 * page, 50, 50);
    s.Character(2000, 300, 0, 1);
    if (page == 20) s.Character(1900, 400, 0, 65);
    s.EndPage();
  }
  return s.bytes();
}

std::set<std::string> PngNames(int pages) {
  std::set<std::string> names;
  for (int page = 1; page <= pages; ++page) names.insert("page-" + std::to_string(page) + ".png");
  return names;
}

// The panic stays a panic (an abort, its message as it was), but only
// after the nineteen pages before it are written, whatever the threads.
TEST(PageFailures, APanicInAGlyphComesAfterThePagesBeforeIt) {
  testutil::TempDir dir;
  const std::vector<std::string> env = {"TEXFONTDESC=" + WriteBadFont(dir)};
  const std::string stream = PagesWithABadGlyph();
  const std::string panic = kPass2 + ": panic: pk_rasterise leftover bits\n";
  for (const char* threads : {"1", "4", "15"}) {
    SCOPED_TRACE(threads);
    const auto rle = testutil::Run({kPass2, "-j", threads}, stream, env);
    EXPECT_EQ(rle.signal, 6);
    EXPECT_EQ(rle.err, "[fonts:\n bad.300pk\n]\n" + std::string(19, '.') + panic);
    const auto decoded = rledecode::DecodeAll(rle.out);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.images.size(), 19u);
    EXPECT_EQ(decoded.images[18].Grey(10 * 19 / 5 + 21, 60), 250);

    testutil::TempDir pngs;
    const auto png = testutil::Run({kPass2, "-s", "-j", threads, "-o", pngs.File("page")}, stream, env);
    EXPECT_EQ(png.signal, 6);
    EXPECT_EQ(png.err, panic);
    EXPECT_EQ(testutil::FilesIn(pngs.path()), PngNames(19));
  }
}

// Streams of one or two pages, where the second pass paints the first page
// itself until a second one is read: whatever the threads, the same images,
// the same messages, and the pages before a failure written first.
TEST(PageFailures, ShortStreamsEndAsWithOneThread) {
  testutil::TempDir dir;
  const std::vector<std::string> env = {"TEXFONTDESC=" + WriteBadFont(dir)};
  auto pages = [](std::vector<bool> bad) {
    testutil::StreamHead head;
    head.fonts = {testutil::StreamFont{"bad"}};
    testutil::StreamBuilder s(head);
    for (size_t page = 0; page < bad.size(); ++page) {
      s.Rule(3000, 100 + 10 * static_cast<int>(page), 50, 50);
      s.Character(2000, 300, 0, bad[page] ? 65 : 1);
      s.EndPage();
    }
    return s.bytes();
  };
  const std::string two = pages({false, false});
  struct Case {
    const char* what;
    std::string stream;
    size_t images;  // written in RLE
  };
  const Case cases[] = {
      {"no page", pages({}), 1},
      {"one page", pages({false}), 1},
      {"one page that panics", pages({true}), 0},
      {"two pages, the second panics", pages({false, true}), 1},
      {"two pages", two, 2},
      {"two pages, the second cut short", two.substr(0, two.size() - 6), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto alone = testutil::Run({kPass2, "-j", "1"}, c.stream, env);
    if (c.images == 0) {
      EXPECT_EQ(alone.out, "");
    } else {
      const auto decoded = rledecode::DecodeAll(alone.out);
      ASSERT_TRUE(decoded.ok) << decoded.error;
      EXPECT_EQ(decoded.images.size(), c.images) << alone.err;
    }
    testutil::TempDir alonePngs;
    const auto alonePng = testutil::Run({kPass2, "-s", "-j", "1", "-o", alonePngs.File("page")}, c.stream, env);
    for (const char* threads : {"2", "15"}) {
      SCOPED_TRACE(threads);
      const auto rle = testutil::Run({kPass2, "-j", threads}, c.stream, env);
      EXPECT_EQ(rle.status, alone.status);
      EXPECT_EQ(rle.signal, alone.signal);
      EXPECT_EQ(rle.err, alone.err);
      EXPECT_TRUE(rle.out == alone.out);
      testutil::TempDir pngs;
      const auto png = testutil::Run({kPass2, "-s", "-j", threads, "-o", pngs.File("page")}, c.stream, env);
      EXPECT_EQ(png.status, alonePng.status);
      EXPECT_EQ(png.err, alonePng.err);
      EXPECT_EQ(testutil::FilesIn(pngs.path()), testutil::FilesIn(alonePngs.path()));
      for (const std::string& name : testutil::FilesIn(pngs.path()))
        EXPECT_TRUE(testutil::ReadFile(pngs.File(name)) == testutil::ReadFile(alonePngs.File(name))) << name;
    }
  }
}

#ifndef PAGERAST_ASAN
// Pages of rules, each a grey panel at the default factors.
std::string PanelPages(int pages) {
  testutil::StreamBuilder s(testutil::StreamHead{});
  for (int page = 0; page < pages; ++page) s.Rule(3200, 100, 255, 255).EndPage();
  return s.bytes();
}

// Runs the second pass under limits on its address space and on a
// thread's stack (KiB), as `ulimit -v` and `ulimit -s` set them.
testutil::RunResult Limited(const std::string& limits, const std::string& options, const std::string& stream,
                            const std::string& output = " > /dev/null") {
  return testutil::Run({"/bin/sh", "-c", limits + "; exec " + kPass2 + " " + options + output}, stream,
                       {"TEXFONTDESC=/dev/null"});
}

// A thread's stack far larger than the address space allows: no painting
// thread can start. The run says so in one line and exits 1, whether the
// thread would have been the writer or a painter; pages painted on the
// main thread alone are not affected.
TEST(PageFailures, APaintingThreadThatCannotStartEndsTheRunWithOneLine) {
  const std::string stream = PanelPages(5);
  const std::string limits = "ulimit -v 400000; ulimit -s 1000000";
  for (const char* threads : {"2", "8"}) {
    SCOPED_TRACE(threads);
    const auto r = Limited(limits, std::string("-s -j ") + threads, stream);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kPass2 + ": cannot start a painting thread: Resource temporarily unavailable\n");
  }
  const auto one = Limited(limits, "-s -j 1", stream, "");
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(rledecode::DecodeAll(one.out).images.size(), 5u);
}

// Six pages of ten rules; the fourth has as many record pairs as a page
// may have, or ten rules like the others.
std::string PagesWithAHugeOne(bool huge) {
  testutil::StreamBuilder s(testutil::StreamHead{});
  for (int page = 1; page <= 6; ++page) {
    const int rules = page == 4 && huge ? 2000000 : 10;
    for (int k = 0; k < rules; ++k) s.RuleRecord(100, 50, 50);
    s.EndPage();
  }
  return s.bytes();
}

// The smallest address space, in steps of 2 MiB, in which the ordinary
// pages are all written: the huge page's records then need some 25 MiB
// more than that.
int LeastLimitKiB(const std::string& limits, const std::string& options, const std::string& stream) {
  for (int kib = 8192; kib < 262144; kib += 2048) {
    testutil::TempDir pngs;
    const auto r = Limited(limits + "; ulimit -v " + std::to_string(kib), options + " -o " + pngs.File("page"),
                           stream, "");
    if (r.status == 0) return kib;
  }
  return 0;
}

// Memory that runs out while a page is read: the pages before are written,
// then one line names the page, exit 1; at every thread count.
TEST(PageFailures, MemoryThatRunsOutEndsTheRunAfterThePagesBefore) {
  const std::string limits = "export MALLOC_ARENA_MAX=1; ulimit -s 1024";
  const std::string huge = PagesWithAHugeOne(true);
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    const std::string options = std::string("-s -j ") + threads;
    const int least = LeastLimitKiB(limits, options, PagesWithAHugeOne(false));
    ASSERT_GT(least, 0);
    const std::string limited = limits + "; ulimit -v " + std::to_string(least + 6144);
    testutil::TempDir pngs;
    const auto png = Limited(limited, options + " -o " + pngs.File("page"), huge, "");
    EXPECT_EQ(png.status, 1);
    EXPECT_EQ(png.err, kPass2 + ": out of memory on page 4\n");
    EXPECT_EQ(testutil::FilesIn(pngs.path()), PngNames(3));

    const auto rle = Limited(limited, options, huge, "");
    EXPECT_EQ(rle.status, 1);
    EXPECT_EQ(rle.err, kPass2 + ": out of memory on page 4\n");
    EXPECT_EQ(rledecode::DecodeAll(rle.out).images.size(), 3u);
  }
}
#endif

}  // namespace

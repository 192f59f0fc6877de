// Choosing the pages the first pass writes: -p, -l and -P by \count0 or by
// position, their errors, and a run that writes just the pages asked for,
// each exactly as the whole run writes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pagerast1/page_selection.h"
#include "support/build/stream_builder.h"
#include "support/testutil.h"

namespace {

using namespace pass1;

// The pages chosen from a document whose \count0 values are given, in
// file order, as their positions (from 1).
std::vector<int> Chosen(const std::vector<int32_t>& counts) {
  std::vector<int> out;
  for (size_t i = 0; i < counts.size(); ++i)
    if (SelectPage(counts[i])) out.push_back(static_cast<int>(i) + 1);
  return out;
}

TEST(PageSelection, PagesByCountAndByPosition) {
  // Front matter numbered -1 to -3, then 1 to 6, then an appendix that
  // starts again at 1.
  const std::vector<int32_t> book = {-1, -2, -3, 1, 2, 3, 4, 5, 6, 1, 2};
  struct Case {
    const char *first, *last, *list;
    std::vector<int> pages;
  } const cases[] = {
      {nullptr, nullptr, nullptr, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"1", nullptr, nullptr, {4, 5, 6, 7, 8, 9, 10, 11}},  // from the first page 1 on
      {"1", "3", nullptr, {4, 5, 6}},                       // up to the first page 3 after it
      {"=2", "=4", nullptr, {2, 3, 4}},
      {"-2", "1", nullptr, {2, 3, 4}},
      {nullptr, nullptr, "2-3,6", {5, 6, 9, 11}},
      {nullptr, nullptr, "1", {4, 10}},                     // every page numbered 1
      {nullptr, nullptr, "-3--2", {2, 3}},
      {nullptr, nullptr, "=10-", {10, 11}},
      {nullptr, nullptr, "5-,=1", {1, 8, 9}},
      {"2", nullptr, "1-2", {5, 10, 11}},                   // -p and -P together
      {"7", nullptr, nullptr, {}},                          // no page 7: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first ? c.first : "-") + " " + (c.last ? c.last : "-") + " " +
                 (c.list ? c.list : "-"));
    ResetPageSelection();
    std::string reason;
    ASSERT_TRUE(c.first == nullptr || SetFirstPage(c.first, reason)) << reason;
    ASSERT_TRUE(c.last == nullptr || SetLastPage(c.last, reason)) << reason;
    ASSERT_TRUE(c.list == nullptr || SetPageList(c.list, reason)) << reason;
    EXPECT_EQ(Chosen(book), c.pages);
  }
  ResetPageSelection();
}

// When the run may stop: the position after which no page can be chosen,
// certain from the choice alone or, for pages by \count0, once the
// \count0 of the pages to come is known (given after the first page).
TEST(PageSelection, TheRunStopsOnceNoLaterPageCanBeChosen) {
  const std::vector<int32_t> book = {-1, -2, -3, 1, 2, 3, 4, 5, 6, 1, 2};
  struct Case {
    const char *first, *last, *list;
    int alone;  // 0: never
    int known;
  } const cases[] = {
      {nullptr, nullptr, nullptr, 0, 0},    // every page
      {"1", nullptr, nullptr, 0, 0},        // every page from the first 1 on
      {"1", "3", nullptr, 6, 6},            // -l's page met
      {"=2", "=4", nullptr, 4, 4},
      {"7", "8", nullptr, 0, 0},            // neither is ever met: read to the end
      {nullptr, nullptr, "=3,=5-6", 6, 6},  // positions alone
      {nullptr, nullptr, "=10-", 0, 0},
      {nullptr, nullptr, "1", 0, 10},       // \count0 1 comes again at 10
      {nullptr, nullptr, "3-4", 0, 7},
      {nullptr, nullptr, "=1,5", 0, 8},
      {nullptr, nullptr, "-2", 0, 2},
      {"2", nullptr, "1-2", 0, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first ? c.first : "-") + " " + (c.last ? c.last : "-") + " " +
                 (c.list ? c.list : "-"));
    for (bool known : {false, true}) {
      ResetPageSelection();
      std::string reason;
      ASSERT_TRUE(c.first == nullptr || SetFirstPage(c.first, reason)) << reason;
      ASSERT_TRUE(c.last == nullptr || SetLastPage(c.last, reason)) << reason;
      ASSERT_TRUE(c.list == nullptr || SetPageList(c.list, reason)) << reason;
      int stop = 0;
      for (size_t i = 0; i < book.size() && stop == 0; ++i) {
        SelectPage(book[i]);
        if (i == 0 && known && LaterPagesWanted())
          KnowLaterPages(std::vector<int32_t>(book.begin() + 1, book.end()));
        if (NoLaterPageChosen() || NoLaterKnownPageChosen()) stop = static_cast<int>(i) + 1;
      }
      EXPECT_EQ(stop, known ? c.known : c.alone) << (known ? "known" : "alone");
    }
  }
  // Forgotten, the pages known decide nothing.
  ResetPageSelection();
  std::string reason;
  ASSERT_TRUE(SetPageList("-1", reason));
  ASSERT_TRUE(LaterPagesWanted());
  SelectPage(-1);
  KnowLaterPages({-2, -3, 1});
  EXPECT_TRUE(NoLaterKnownPageChosen());
  ForgetPages();
  EXPECT_FALSE(NoLaterKnownPageChosen());
  EXPECT_FALSE(NoLaterPageChosen());
  ResetPageSelection();
}

TEST(PageSelection, WhatIsNoPageOrList) {
  std::string reason;
  for (const char* text : {"", "x", "1x", "=0", "=-1", "=", "99999999999", "1-2"}) {
    ResetPageSelection();
    EXPECT_FALSE(SetFirstPage(text, reason)) << text;
  }
  EXPECT_EQ(reason, "not a page (a \\count0 such as 5 or -2, or =N for the Nth page)");
  for (const char* text : {"", ",", "1,", "3-1", "1-2-3", "a-b", "1;2", "=x"}) {
    ResetPageSelection();
    EXPECT_FALSE(SetPageList(text, reason)) << text;
  }
  EXPECT_EQ(reason, "not a list of pages (such as 1-3,7 or =2-)");
  ResetPageSelection();
}

// The pages of a whole run, each as the records the second pass reads.
std::vector<std::vector<testutil::StreamRecord>> Pages(const std::string& stream) {
  std::vector<std::vector<testutil::StreamRecord>> pages(1);
  for (const testutil::StreamRecord& r : testutil::ReadStream(stream).records) {
    pages.back().push_back(r);
    if (r.kind == testutil::StreamRecord::EndOfPage) pages.emplace_back();
  }
  pages.pop_back();
  return pages;
}

TEST(PageSelection, TheFirstPassWritesJustThePagesAskedFor) {
  testutil::TempDir dir;
  std::string desc = testutil::FixtureFontDesc();
  testutil::WriteFile(dir.File("fontdesc"), desc);
  const std::vector<std::string> env = {"TEXFONTDESC=" + dir.File("fontdesc")};
  const std::string dvi = testutil::Fixture("dvi/long.dvi");
  const std::string bin = PAGERAST1_BIN;
  auto all = testutil::Run({bin, "-s", dvi}, "", env);
  ASSERT_EQ(all.status, 0) << all.err;
  const auto whole = Pages(all.out);
  ASSERT_GE(whole.size(), 8u);
  auto some = testutil::Run({bin, "-P", "2-4,7", dvi}, "", env);
  ASSERT_EQ(some.status, 0) << some.err;
  EXPECT_EQ(some.err, "[2] [3] [4] [7]");
  const auto chosen = Pages(some.out);
  ASSERT_EQ(chosen.size(), 4u);
  const size_t from[] = {1, 2, 3, 6};
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(chosen[i].size(), whole[from[i]].size()) << i;
    for (size_t k = 0; k < chosen[i].size(); ++k) {
      EXPECT_EQ(chosen[i][k].row, whole[from[i]][k].row);
      EXPECT_EQ(chosen[i][k].column, whole[from[i]][k].column);
      EXPECT_EQ(chosen[i][k].character, whole[from[i]][k].character);
    }
  }
  auto none = testutil::Run({bin, "-s", "-P", "99", dvi}, "", env);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, bin + ": no page of " + dvi + " is among the pages asked for\n");
  auto bad = testutil::Run({bin, "-l", "=0", dvi}, "", env);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, bin + ": -l =0: not a page (a \\count0 such as 5 or -2, or =N for the Nth page)\n");
}

}  // namespace

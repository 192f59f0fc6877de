// The page object list: growth, the Shell sort and the page records.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "base/report.h"
#include "pagerast1/colour.h"
#include "pagerast1/page_objects.h"

#include "base/budgets.h"
#include "pagerast1/pass_one.h"
#include "pagestream/format.h"
#include "support/pass1capture.h"
#include "support/sanitizer.h"
#include "support/testutil.h"

using namespace pass1;
using testutil::Exactly;
using testutil::StreamCapture;
using testutil::Words;

namespace {

constexpr uint32_t kEsc = pagestream::Escape;

constexpr auto Yx = pagestream::EncodeYx;
constexpr int32_t Char(int32_t font, int32_t code, int32_t part) {
  return pagestream::EncodeCharacter(font, code, part);
}
constexpr int32_t RuleWord(int32_t column, int32_t height, int32_t width) {
  return pagestream::EncodeRuleObject(column, height, width);
}

class PageObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Objects.yx == nullptr) AllocatePageObjects();
    ResetPageObjects();
    Settings = PassOneSettings{};
    Settings.silent = 1;
    Geometry = PageGeometry{};
    Geometry.pageRows = 3300;
    Geometry.pageColumns = 2550;
  }
};

TEST_F(PageObjectsTest, EmptyPageIsTheEndRecordsAlone) {
  StreamCapture out;
  EndPage();
  EXPECT_EQ(Words(out.Bytes()), (std::vector<uint32_t>{kEsc, static_cast<uint32_t>(-3300), kEsc, 0}));
  EXPECT_EQ(out.Bytes(), std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xF3\x1C\xFF\xFF\xFF\xFF\0\0\0\0", 16));
}

TEST_F(PageObjectsTest, ZeroPageRowsOmitsTheSizePair) {
  Geometry.pageRows = 0;
  StreamCapture out;
  EndPage();
  EXPECT_EQ(Words(out.Bytes()), (std::vector<uint32_t>{kEsc, 0}));
}

TEST_F(PageObjectsTest, ObjectsComeOutBottomUpWithRelativeAdvances) {
  AddPageObject(Yx(2000, 40), Char(1, 66, 0));
  AddPageObject(Yx(3000, 10), Char(0, 65, 0));
  AddPageObject(Yx(3000, 700), Char(0, 67, 0));
  AddPageObject(Yx(2000, 30), RuleWord(30, 5, 6));   // same row as the 2000/40 char
  AddPageObject(Yx(1500, 100), RuleWord(100, 255, 255));
  AddPageObject(Yx(1500, 355), RuleWord(355, 255, 45));
  StreamCapture out;
  EndPage();
  const std::vector<uint32_t> expected = {
      // (3000, 700): advance 3300 - 3000
      (300u << 16) | 700, static_cast<uint32_t>(Char(0, 67, 0)),
      // (3000, 10): same row, advance 0
      10, static_cast<uint32_t>(Char(0, 65, 0)),
      // (2000, 40): up 1000
      (1000u << 16) | 40, static_cast<uint32_t>(Char(1, 66, 0)),
      // rule on the current row: no advance record
      kEsc, pagestream::EncodeRule(30, 5, 6),
      // rules 500 rows up: an advance record first, then none for the next
      kEsc, static_cast<uint32_t>(-500), kEsc, pagestream::EncodeRule(355, 255, 45),
      kEsc, pagestream::EncodeRule(100, 255, 255),
      kEsc, static_cast<uint32_t>(-3300), kEsc, 0};
  EXPECT_EQ(Words(out.Bytes()), expected);
}

TEST_F(PageObjectsTest, ArraysDoubleOnlyWhenFull) {
  const int32_t start = Objects.capacity;
  ASSERT_GE(start, 4000);
  // Force a fresh 4000-entry list so the first growth is the one measured.
  free(Objects.yx);
  free(Objects.fcp);
  AllocatePageObjects();
  for (int32_t i = 0; i < 4000; ++i) AddPageObject(i, i + 1);
  EXPECT_EQ(Objects.capacity, 4000);
  EXPECT_EQ(PageObjectCount(), 4000);
  AddPageObject(4000, 4001);
  EXPECT_EQ(Objects.capacity, 8000);
  EXPECT_EQ(PageObjectCount(), 4001);
  EXPECT_EQ(Objects.cursor, 4001);
  for (int32_t i = 0; i <= 4000; ++i) {
    ASSERT_EQ(Objects.yx[i], i);
    ASSERT_EQ(Objects.fcp[i], i + 1);
  }
  // The room survives to the next page.
  ResetPageObjects();
  EXPECT_EQ(Objects.capacity, 8000);
  EXPECT_EQ(PageObjectCount(), 0);
}

TEST_F(PageObjectsTest, SortOrdersLargestFirstAndKeepsPairsTogether) {
  std::mt19937 random(7);
  // Sizes around the gap boundaries (13/14, 40/41, 121/122) and a big one.
  for (int32_t n : {0, 1, 2, 13, 14, 40, 41, 121, 122, 1000, 9000}) {
    SCOPED_TRACE(n);
    ResetPageObjects();
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 0; i < n; ++i) {
      // Rows from a small range make many equal rows; negative words too.
      int32_t yx = static_cast<int32_t>(random() % 40) * 65536 + static_cast<int32_t>(random() % 5);
      if (i % 17 == 0) yx = -yx - 1;
      pairs.emplace_back(yx, i);
      AddPageObject(yx, i);
    }
    SortPageObjects(n);
    std::vector<std::pair<int32_t, int32_t>> sorted;
    for (int32_t i = 0; i < n; ++i) sorted.emplace_back(Objects.yx[i], Objects.fcp[i]);
    for (int32_t i = 1; i < n; ++i) ASSERT_GE(sorted[i - 1].first, sorted[i].first);
    std::sort(pairs.begin(), pairs.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, pairs);
  }
}

// The Shell sort with gaps 1, 4, 13, ..., whose order of equal yx words
// the page records keep: the reference for every way the sort may take.
void ReferenceShellSort(std::vector<std::pair<int32_t, int32_t>>& a) {
  const auto n = static_cast<int32_t>(a.size());
  int32_t gap = 1;
  if (n > 13)
    while (9 * int64_t{gap} + 4 < n) gap = 3 * gap + 1;
  for (; gap > 0; gap /= 3)
    for (int32_t i = gap; i < n; ++i) {
      const auto v = a[static_cast<size_t>(i)];
      int32_t j = i - gap;
      while (j >= 0 && a[static_cast<size_t>(j)].first < v.first) {
        a[static_cast<size_t>(j + gap)] = a[static_cast<size_t>(j)];
        j -= gap;
      }
      a[static_cast<size_t>(j + gap)] = v;
    }
}

// Pages in the order a DVI file gives them (top to bottom, left to right,
// with local disorder), with and without equal yx words, reversed, and in
// no order at all: every page ends exactly as the Shell sort leaves it.
TEST_F(PageObjectsTest, SortGivesTheShellSortsOrderOnEveryKindOfPage) {
  std::mt19937 random(11);
  struct Case {
    const char* name;
    int32_t n;
    int disorder;   // 0: lines in order; k: one object in k moved back a little
    bool ties;      // some objects share a yx word
    bool reversed;  // bottom to top already
    bool shuffled;  // no order at all
  } const cases[] = {
      {"text", 5000, 0, false, false, false},  {"text with accents", 5000, 7, false, false, false},
      {"overprinting", 5000, 7, true, false, false}, {"bottom to top", 3000, 0, false, true, false},
      {"bottom to top with ties", 3000, 0, true, true, false},
      {"no order", 3000, 0, false, false, true},    {"no order with ties", 3000, 0, true, false, true},
      {"one object", 1, 0, false, false, false},    {"two equal", 2, 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPageObjects();
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 0; i < c.n; ++i) {
      // Lines 40 rows apart from the top down, characters 20 columns
      // apart from the left.
      int32_t row = 200 + 40 * (i / 100), column = 20 * (i % 100);
      if (c.disorder != 0 && static_cast<int>(random() % static_cast<unsigned>(c.disorder)) == 0) row += 3;
      // On the one before it, or on one set long before (an accent placed
      // after the word): the Shell sort's large gaps move those apart.
      if (c.ties && i % 13 == 5) column -= 20;
      if (c.ties && i % 100 >= 60 && i % 7 == 0) column -= 20 * 50;
      pairs.emplace_back(Yx(row, column), i);
    }
    if (c.reversed) std::reverse(pairs.begin(), pairs.end());
    if (c.shuffled) std::shuffle(pairs.begin(), pairs.end(), random);
    for (const auto& [yx, fcp] : pairs) AddPageObject(yx, fcp);
    SortPageObjects(c.n);
    ReferenceShellSort(pairs);
    for (int32_t i = 0; i < c.n; ++i) {
      ASSERT_EQ(Objects.yx[i], pairs[static_cast<size_t>(i)].first) << i;
      ASSERT_EQ(Objects.fcp[i], pairs[static_cast<size_t>(i)].second) << i;
    }
  }
}

TEST_F(PageObjectsTest, ProgressMarkAndTraceLines) {
  EXPECT_EXIT(
      {
        setvbuf(stderr, nullptr, _IONBF, 0);
        Settings.silent = 0;
        Settings.debug = 2;
        AddPageObject(Yx(3000, 10), Char(2, 65, 0));
        AddPageObject(Yx(2000, 300), RuleWord(300, 10, 2));
        StreamCapture out;
        EndPage();
        exit(0);
      },
      ::testing::ExitedWithCode(0),
      Exactly("]oldv: 3300, yx: bb8000a (3000,10), fcp: a080\n"
              "oldv: 3000, yx: 7d0012c (2000,300), fcp: 812c0a02\n"));
  EXPECT_EXIT(
      {
        setvbuf(stderr, nullptr, _IONBF, 0);
        Settings.silent = 1;
        Settings.debug = 1;
        AddPageObject(Yx(3000, 10), Char(2, 65, 0));
        StreamCapture out;
        EndPage();
        exit(0);
      },
      ::testing::ExitedWithCode(0), Exactly(""));
}

TEST_F(PageObjectsTest, GrowthFailureNamesTheArray) {
#ifdef PAGERAST_ASAN
  GTEST_SKIP() << "the address sanitizer does not honour a memory limit";
#else
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        // A list that claims half the page budget (so the next growth asks
        // for 4 MB) under an address-space limit a little above what the
        // process already maps.
        long pages = 0;
        FILE* statm = fopen("/proc/self/statm", "r");
        if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1) exit(2);
        fclose(statm);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * 4096 + (1u << 20);
        setrlimit(RLIMIT_AS, &limit);
        Objects.capacity = budget::MaxPageObjects / 2;
        Objects.free = 0;
        Objects.cursor = 0;
        AddPageObject(1, 2);
        exit(0);
      },
      ::testing::ExitedWithCode(1),
      Exactly("prog: ran out of memory allocating 4000000 bytes for yx array: " +
              std::string(strerror(ENOMEM)) + "\n"));
#endif
}

TEST_F(PageObjectsTest, PageBudgetEndsGrowth) {
  // Growth stops at the budget exactly, and one object more names the page.
  Objects.page = 17;
  Objects.capacity = budget::MaxPageObjects / 2 + 1;
  Objects.free = 0;
  Objects.cursor = 0;
  EXPECT_EXIT(
      {
        ProgramName = "prog";
        AddPageObject(1, 2);
        if (Objects.capacity != budget::MaxPageObjects) exit(3);
        Objects.free = 0;
        Objects.cursor = 0;
        AddPageObject(1, 2);
        exit(0);
      },
      ::testing::ExitedWithCode(1),
      Exactly("prog: page 17 has more than 1000000 objects (characters and rule pieces)\n"));
}

}  // namespace

namespace {

// The words of a page with its extension records taken out, and those
// records (head, value) apart.
struct SplitPage {
  std::vector<uint32_t> records;
  std::vector<std::pair<uint32_t, uint32_t>> extensions;
  std::vector<size_t> extensionAt;  // the record word each extension comes before
};

SplitPage Split(const std::vector<uint32_t>& words) {
  SplitPage page;
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    if (words[i] == kEsc && words[i + 1] == pagestream::ExtensionWord && i + 3 < words.size()) {
      page.extensions.emplace_back(words[i + 2], words[i + 3]);
      page.extensionAt.push_back(page.records.size());
      i += 2;
      continue;
    }
    page.records.push_back(words[i]);
    page.records.push_back(words[i + 1]);
  }
  return page;
}

void Special(const char* text) { ASSERT_TRUE(DoColourSpecial(text, strlen(text))); }

}  // namespace

// Colours travel with their objects through the sort: the records are
// those of the same page in black (the shade bits aside), objects of equal
// place included, and each object's ink record names its colour and the
// layer of its colour run, so that the white text drawn after the blue
// box covers it, though its records come first.
TEST_F(PageObjectsTest, ColoursTravelWithTheirObjectsThroughTheSort) {
  const auto place = [](bool coloured) {
    ResetColour();
    ResetPageObjects();
    if (coloured) Special("background rgb 1 1 0");
    if (coloured) Special("color push rgb 0 0 1");
    AddPageObject(Yx(3000, 10), RuleWord(10, 20, 30));  // the box
    AddPageObject(Yx(2990, 12), RuleWord(12, 2, 3));
    if (coloured) Special("color push gray 1");
    AddPageObject(Yx(3000, 10), Char(0, 65, 0));  // the text, at the box's place
    AddPageObject(Yx(2990, 12), Char(0, 66, 0));
    if (coloured) Special("color pop");
    if (coloured) Special("color pop");
    AddPageObject(Yx(3000, 700), Char(0, 67, 0));
    StreamCapture out;
    EndPage();
    return Words(out.Bytes());
  };
  const std::vector<uint32_t> black = place(false);
  const SplitPage coloured = Split(place(true));
  ASSERT_EQ(Split(black).extensions.size(), 0u) << "a black page has no extension record";
  constexpr uint32_t kShadeBits = 0x07000000u | 0x70000000u;
  ASSERT_EQ(coloured.records.size(), black.size());
  for (size_t i = 0; i < black.size(); ++i)
    EXPECT_EQ(coloured.records[i] & ~kShadeBits, black[i] & ~kShadeBits) << "word " << i;

  using pagestream::ExtensionHead;
  ASSERT_GE(coloured.extensions.size(), 3u);
  EXPECT_EQ(coloured.extensions[0], std::make_pair(ExtensionHead(pagestream::BackgroundKind, 0), 0xFFFF00u));
  EXPECT_EQ(coloured.extensions[1], std::make_pair(ExtensionHead(pagestream::ColourDefinitionKind, 1), 0x0000FFu));
  EXPECT_EQ(coloured.extensions[2], std::make_pair(ExtensionHead(pagestream::ColourDefinitionKind, 2), 0xFFFFFFu));
  // The ink (colour, layer) of every record, by the ink records before it.
  std::vector<std::pair<uint32_t, uint32_t>> inkOf;
  std::vector<bool> isRule;
  std::pair<uint32_t, uint32_t> ink{0, 0};
  size_t next = 3;
  for (size_t w = 0; w < coloured.records.size(); w += 2) {
    while (next < coloured.extensions.size() && coloured.extensionAt[next] <= w) {
      ink = {pagestream::ExtensionField(coloured.extensions[next].first), coloured.extensions[next].second};
      ++next;
    }
    const bool advanceOrEnd = coloured.records[w] == kEsc && (pagestream::StartsAdvanceOrEnd(coloured.records[w + 1]) ||
                                                             coloured.records[w + 1] == pagestream::EndOfPageWord);
    if (!advanceOrEnd) inkOf.push_back(ink), isRule.push_back(coloured.records[w] == kEsc);
  }
  // Bottom up: (3000, 700) black; (3000, 10) the box and the text, in the
  // sort's order; (2990, 12) the same.
  ASSERT_EQ(inkOf.size(), 5u);
  EXPECT_EQ(inkOf[0], std::make_pair(0u, 3u)) << "black again: a colour run of its own";
  for (size_t k = 1; k < inkOf.size(); ++k)
    EXPECT_EQ(inkOf[k], isRule[k] ? std::make_pair(1u, 1u) : std::make_pair(2u, 2u)) << "object " << k;
}

// A page of more colours than its table holds paints the rest in the last
// one, with one warning; every ink record names a colour the page defines.
TEST_F(PageObjectsTest, ColoursPastTheTableTakeTheLast) {
  ResetColour();
  Objects.page = 0;
  testing::internal::CaptureStderr();
  for (int i = 0; i < pagestream::MaxPageColours + 5; ++i) {
    char text[32];
    snprintf(text, sizeof text, "color HTML %06X", i + 1);
    Special(text);
    AddPageObject(Yx(3000 - i % 3000, 10), Char(0, 65, 0));
  }
  StreamCapture out;
  EndPage();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = ": page 0 has more than 4095 colours; the rest are painted in the last\n";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line), err.size() - line.size()) << "one warning: " << err;
  const SplitPage page = Split(Words(out.Bytes()));
  uint32_t defined = 0, highest = 0;
  for (const auto& [head, value] : page.extensions) {
    if (pagestream::ExtensionKind(head) == pagestream::ColourDefinitionKind) ++defined;
    if (pagestream::ExtensionKind(head) == pagestream::InkKind)
      highest = std::max(highest, pagestream::ExtensionField(head));
  }
  EXPECT_EQ(defined, 4095u);
  EXPECT_EQ(highest, 4095u);
  ResetColour();
}

// The integer-keyed table: lookup, insertion in order, flags, growth.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "base/int_table.h"

namespace {

// Lets unique_ptr release a table through IntTableFree, so a test that leaves early on a failed
// ASSERT still frees it.
struct TableDeleter {
  void operator()(IntTable* t) const { IntTableFree(t); }
};
using Table = std::unique_ptr<IntTable, TableDeleter>;

Table Make(int dataSize) { return Table(IntTableCreate(dataSize)); }

// The key is the first four bytes of an entry, and entries lie entrySize bytes apart. The offset
// is computed in size_t so the product can't overflow an int, and memcpy reads the key without
// assuming that the char storage holds an int32_t object.
int32_t KeyOf(const IntTable* t, int i) {
  int32_t key;
  memcpy(&key, t->entries + static_cast<size_t>(i) * static_cast<size_t>(t->entrySize), 4);
  return key;
}

// Gives the keys in storage order, unsorted here, so comparing the result with a sorted list
// checks the table's own ordering.
std::vector<int32_t> Keys(const IntTable* t) {
  std::vector<int32_t> keys;
  for (int i = 0; i < t->count; ++i) keys.push_back(KeyOf(t, i));
  return keys;
}

// For keys not yet in the table: a duplicate would come back with other flags and fail the
// expectation. Use the returned data area before the next insertion, which may shift entries or
// enlarge the table.
void* Insert(IntTable* t, int32_t key) {
  int flags = SearchCreate;
  void* data = IntTableSearch(t, key, &flags);
  EXPECT_EQ(flags, SearchCreate | SearchInserted) << "inserting " << key;
  return data;
}

bool AllZero(const void* area, size_t size) {
  const auto* p = static_cast<const unsigned char*>(area);
  for (size_t i = 0; i < size; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(IntTable, CreateRoundsTheEntrySize) {
  struct Case {
    int dataSize, entrySize;
  };
  // An entry is 16 bytes plus the data size rounded up to a multiple of 16: 17 bytes of data take
  // 32, giving 48, and 100 take 112, giving 128.
  const Case cases[] = {{0, 16}, {1, 32}, {8, 32}, {16, 32}, {17, 48}, {100, 128}};
  for (const Case& c : cases) {
    Table t = Make(c.dataSize);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->entrySize, c.entrySize) << "data size " << c.dataSize;
    EXPECT_EQ(t->count, 0);
    EXPECT_EQ(t->freeSlots, 10);
  }
}

TEST(IntTable, CreateRefusesImpossibleSizes) {
  EXPECT_EQ(IntTableCreate(-1), nullptr);
  EXPECT_EQ(IntTableCreate(INT_MAX), nullptr);  // the rounded size would overflow
}

TEST(IntTable, FlagsForEveryOutcome) {
  // Each row runs against a table holding only key 5 whose data is 0x5a.
  struct Case {
    const char* name;
    int32_t key;
    // The flags word goes both ways: the request bits passed in are still set on return, with the
    // outcome bit added to them.
    int flagsIn;
    bool returnsData;
    int flagsOut;
  };
  const Case cases[] = {
      {"absent, no create", 6, 0, false, 0},
      {"absent, exclusive only", 6, SearchExclusive, false, SearchExclusive},
      {"absent, create", 6, SearchCreate, true, SearchCreate | SearchInserted},
      {"absent, create exclusive", 6, SearchCreate | SearchExclusive, true,
       SearchCreate | SearchExclusive | SearchInserted},
      {"present, lookup", 5, 0, true, SearchFound},
      {"present, create", 5, SearchCreate, true, SearchCreate | SearchFound},
      {"present, create exclusive", 5, SearchCreate | SearchExclusive, false,
       SearchCreate | SearchExclusive | SearchExisted},
      {"stale out bits are cleared", 6, SearchFound | SearchInserted | SearchExisted |
                                            SearchNoMemory, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each row, since a row that creates key 6 would change the count and the
    // outcome for the next.
    Table table = Make(8);
    IntTable* t = table.get();
    memset(Insert(t, 5), 0x5a, 8);
    int flags = c.flagsIn;
    void* data = IntTableSearch(t, c.key, &flags);
    EXPECT_EQ(data != nullptr, c.returnsData);
    EXPECT_EQ(flags, c.flagsOut);
    if (c.key == 5 && data != nullptr) {
      unsigned char expected[8];
      memset(expected, 0x5a, 8);
      EXPECT_EQ(memcmp(data, expected, 8), 0) << "found data must be untouched";
    }
    if (c.key == 6 && data != nullptr) {
      EXPECT_TRUE(AllZero(data, 8));
    }
    EXPECT_EQ(t->count, (c.flagsOut & SearchInserted) ? 2 : 1);
  }
}

TEST(IntTable, EmptyTableFindsNothing) {
  Table table = Make(8);
  IntTable* t = table.get();
  int flags = 0;
  EXPECT_EQ(IntTableSearch(t, 0, &flags), nullptr);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(t->count, 0);
}

TEST(IntTable, KeysAreKeptInAscendingOrder) {
  struct Case {
    std::vector<int32_t> inserted, stored;
  };
  // The order is that of signed values, so INT32_MIN comes before -1. The last row inserts twelve
  // descending keys, each going in at the front, and passes the initial ten slots on the way.
  const Case cases[] = {
      {{5, 1, 3}, {1, 3, 5}},
      {{3, -1, 0, -7}, {-7, -1, 0, 3}},
      {{INT32_MAX, 0, INT32_MIN, -1, 1}, {INT32_MIN, -1, 0, 1, INT32_MAX}},
      {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2}, {-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    Table table = Make(8);
    IntTable* t = table.get();
    for (int32_t k : c.inserted) Insert(t, k);
    EXPECT_EQ(Keys(t), c.stored);
  }
}

TEST(IntTable, DataAreasLieSixteenBytesIntoTheirEntries) {
  Table table = Make(8);
  IntTable* t = table.get();
  Insert(t, 20);
  // The smaller key takes entry 0 and pushes 20 to entry 1. With 8 data bytes an entry is 32 long,
  // so the data of 20 is expected at offset 32 + 16 = 48.
  Insert(t, 10);
  int flags = 0;
  char* data = static_cast<char*>(IntTableSearch(t, 20, &flags));
  EXPECT_EQ(data, t->entries + t->entrySize + 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
}

TEST(IntTable, NewDataAreaIsZeroEvenWhereAnotherEntryWas) {
  // Inserting 1 before 2 moves 2's entry up; the slot it leaves held 0xff.
  Table table = Make(24);
  IntTable* t = table.get();
  memset(Insert(t, 2), 0xff, 24);
  void* fresh = Insert(t, 1);
  EXPECT_TRUE(AllZero(fresh, 24));
  int flags = 0;
  auto* moved = static_cast<unsigned char*>(IntTableSearch(t, 2, &flags));
  ASSERT_NE(moved, nullptr);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(moved[i], 0xff);
}

TEST(IntTable, GrowsByDoublingAndKeepsEntries) {
  Table table = Make(static_cast<int>(sizeof(int64_t)));
  IntTable* t = table.get();
  struct Step {
    int afterInserts, count, freeSlots;
  };
  // 10 fit at first; the 11th doubles to 20, the 21st to 40, the 41st to 80.
  const Step steps[] = {{10, 10, 0}, {11, 11, 9}, {20, 20, 0}, {21, 21, 19}, {41, 41, 39}};
  // Carried over from step to step, as afterInserts counts all insertions so far and not those of
  // one step.
  int inserted = 0;
  for (const Step& s : steps) {
    for (; inserted < s.afterInserts; ++inserted) {
      // 37 and 101 have no common factor, so the keys stay distinct for any run of up to 101
      // insertions; the first ones are -50, -13, 24 and -40.
      int32_t key = (inserted * 37) % 101 - 50;  // distinct, in mixed order
      int64_t value = key * 1000LL;
      memcpy(Insert(t, key), &value, sizeof value);
    }
    EXPECT_EQ(t->count, s.count);
    EXPECT_EQ(t->freeSlots, s.freeSlots) << "after " << s.afterInserts;
  }
  // Looks every key up again after the last doubling, so a value lost or misplaced in any earlier
  // move shows here.
  for (int i = 0; i < inserted; ++i) {
    int32_t key = (i * 37) % 101 - 50;
    int flags = 0;
    void* data = IntTableSearch(t, key, &flags);
    ASSERT_NE(data, nullptr) << key;
    int64_t value;
    memcpy(&value, data, sizeof value);
    EXPECT_EQ(value, key * 1000LL);
  }
}

TEST(IntTable, AgreesWithAnOrderedMapOnRandomKeys) {
  std::mt19937 rng(12345);
  // Only 1001 keys are possible, so 2000 draws must repeat at least 999 times and the duplicate
  // branch is sure to run.
  std::uniform_int_distribution<int32_t> dist(-500, 500);
  Table table = Make(static_cast<int>(sizeof(int32_t)));
  IntTable* t = table.get();
  std::map<int32_t, int32_t> model;
  for (int i = 0; i < 2000; ++i) {
    int32_t key = dist(rng);
    // With the exclusive bit a repeated key yields no data area, so the table and the model both
    // keep the value of the key's first draw.
    int flags = SearchCreate | SearchExclusive;
    void* data = IntTableSearch(t, key, &flags);
    if (model.count(key)) {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(flags, SearchCreate | SearchExclusive | SearchExisted);
    } else {
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(flags, SearchCreate | SearchExclusive | SearchInserted);
      memcpy(data, &i, sizeof i);
      model[key] = i;
    }
  }
  std::vector<int32_t> expectedKeys;
  for (const auto& [k, v] : model) {
    expectedKeys.push_back(k);
    int flags = 0;
    void* data = IntTableSearch(t, k, &flags);
    ASSERT_NE(data, nullptr);
    int32_t stored;
    memcpy(&stored, data, sizeof stored);
    EXPECT_EQ(stored, v) << "key " << k;
  }
  // The map iterates in ascending key order, so this one comparison checks the order and also that
  // the table holds no extra or duplicate key.
  EXPECT_EQ(Keys(t), expectedKeys);
}

}  // namespace

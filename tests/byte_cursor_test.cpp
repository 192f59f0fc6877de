// The bounds-checked byte cursor: values at their edges, reads at and past
// the end, and the failed state that follows an overrun.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/byte_cursor.h"

namespace {

const uint8_t kBytes[] = {0x00, 0x7F, 0x80, 0xFF, 0x01, 0x23, 0x45, 0x67};

TEST(ByteCursor, ReadsBigEndianValuesAtTheirEdges) {
  struct Case {
    size_t offset;
    int n;
    uint32_t unsignedValue;
    int32_t signedValue;
  };
  const Case cases[] = {
      {0, 1, 0x00, 0},
      {1, 1, 0x7F, 127},
      {2, 1, 0x80, -128},
      {3, 1, 0xFF, -1},
      {1, 2, 0x7F80, 0x7F80},
      {2, 2, 0x80FF, -0x7F01},
      {3, 2, 0xFF01, -255},
      {1, 3, 0x7F80FF, 0x7F80FF},
      {2, 3, 0x80FF01, -0x7F00FF},
      {0, 4, 0x007F80FF, 0x007F80FF},
      {2, 4, 0x80FF0123, static_cast<int32_t>(0x80FF0123u)},
      {3, 4, 0xFF012345, -0xFEDCBB},
      {4, 4, 0x01234567, 0x01234567},
      {5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", " << c.n << " bytes");
    ByteCursor u(kBytes, sizeof kBytes, c.offset);
    EXPECT_EQ(u.Unsigned(c.n), c.unsignedValue);
    EXPECT_TRUE(u.Ok());
    EXPECT_EQ(u.Offset(), c.offset + static_cast<size_t>(c.n));
    ByteCursor s(kBytes, sizeof kBytes, c.offset);
    EXPECT_EQ(s.Signed(c.n), c.signedValue);
    EXPECT_EQ(s.Offset(), c.offset + static_cast<size_t>(c.n));
  }
}

// Each read is tried with exactly the bytes it needs and with one fewer:
// the first takes them all and ends at the end, the second takes nothing,
// returns 0 and fails, and the cursor stays at the offending byte.
TEST(ByteCursor, ReadsAtAndPastTheEnd) {
  enum class Read { kUnsigned, kSigned, kTake, kSkip };
  struct Case {
    const char* what;
    Read read;
    size_t n;
  };
  const Case cases[] = {
      {"unsigned 1", Read::kUnsigned, 1}, {"unsigned 2", Read::kUnsigned, 2},
      {"unsigned 3", Read::kUnsigned, 3}, {"unsigned 4", Read::kUnsigned, 4},
      {"signed 1", Read::kSigned, 1},     {"signed 3", Read::kSigned, 3},
      {"signed 4", Read::kSigned, 4},     {"take 5", Read::kTake, 5},
      {"skip 7", Read::kSkip, 7},         {"take 0", Read::kTake, 0},
  };
  for (const Case& c : cases) {
    for (size_t have : {c.n, c.n - 1}) {
      if (have > c.n) continue;  // n = 0 has no shorter case
      SCOPED_TRACE(testing::Message() << c.what << " with " << have << " bytes left");
      const size_t start = sizeof kBytes - have;
      ByteCursor cur(kBytes, sizeof kBytes, start);
      ASSERT_EQ(cur.Remaining(), have);
      bool fits = have == c.n;
      switch (c.read) {
        case Read::kUnsigned: {
          uint32_t v = cur.Unsigned(static_cast<int>(c.n));
          if (!fits) {
            EXPECT_EQ(v, 0u);
          }
          break;
        }
        case Read::kSigned: {
          int32_t v = cur.Signed(static_cast<int>(c.n));
          if (!fits) {
            EXPECT_EQ(v, 0);
          }
          break;
        }
        case Read::kTake: {
          const uint8_t* p = cur.Take(c.n);
          EXPECT_EQ(p, fits ? kBytes + start : nullptr);
          break;
        }
        case Read::kSkip:
          EXPECT_EQ(cur.Skip(c.n), fits);
          break;
      }
      EXPECT_EQ(cur.Ok(), fits);
      EXPECT_EQ(cur.Offset(), fits ? sizeof kBytes : start) << "a failed read moves nothing";
      EXPECT_EQ(cur.Remaining(), fits ? 0u : have);
    }
  }
}

TEST(ByteCursor, FailureIsStickyUntilTheEnd) {
  ByteCursor cur(kBytes, sizeof kBytes);
  EXPECT_EQ(cur.Unsigned(2), 0x007Fu);
  EXPECT_FALSE(cur.Skip(100));
  EXPECT_EQ(cur.Offset(), 2u);
  // Bytes remain, but nothing more is read once a read has failed.
  EXPECT_EQ(cur.Unsigned(1), 0u);
  EXPECT_EQ(cur.Take(0), nullptr);
  EXPECT_FALSE(cur.Seek(0));
  EXPECT_FALSE(cur.Ok());
  EXPECT_EQ(cur.Offset(), 2u);
}

TEST(ByteCursor, SeekAndStartBeyondTheEnd) {
  ByteCursor cur(kBytes, sizeof kBytes);
  EXPECT_TRUE(cur.Seek(sizeof kBytes));
  EXPECT_EQ(cur.Remaining(), 0u);
  EXPECT_TRUE(cur.Seek(6));
  EXPECT_EQ(cur.Unsigned(2), 0x4567u);
  EXPECT_EQ(cur.Here(), kBytes + sizeof kBytes);
  EXPECT_FALSE(cur.Seek(sizeof kBytes + 1));
  EXPECT_EQ(cur.Offset(), sizeof kBytes);

  ByteCursor late(kBytes, sizeof kBytes, sizeof kBytes + 1);
  EXPECT_FALSE(late.Ok());
  EXPECT_EQ(late.Unsigned(1), 0u);

  // A negative count is a failure, not a huge read.
  ByteCursor odd(kBytes, sizeof kBytes);
  EXPECT_EQ(odd.Unsigned(-1), 0u);
  EXPECT_FALSE(odd.Ok());

  // An empty buffer reads nothing but zero bytes.
  ByteCursor empty(nullptr, 0);
  EXPECT_TRUE(empty.Skip(0));
  EXPECT_EQ(empty.Unsigned(0), 0u);
  EXPECT_TRUE(empty.Ok());
  EXPECT_EQ(empty.Unsigned(1), 0u);
  EXPECT_FALSE(empty.Ok());
}

}  // namespace

// The backward search for the trailer shared by DVI and GF files: fill
// bytes of any count and across blocks, the id byte, the pointer before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/trailer.h"
#include "support/testutil.h"

namespace {

constexpr uint8_t kId = 131;

// before bytes of 'x', the pointer, the id byte and fill bytes of 223.
std::string File(size_t before, uint32_t pointer, int fill, uint8_t id = kId) {
  std::string s(before, 'x');
  testutil::PutBE(s, pointer, 4);
  s += static_cast<char>(id);
  s.append(static_cast<size_t>(fill), static_cast<char>(223));
  return s;
}

bool Find(const std::string& bytes, Trailer* found) {
  return FindTrailer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kId, found);
}

// One row per file: where the id byte is found, or -1 when the search
// must fail.
TEST(FindTrailer, FindsTheIdAndThePointerBeforeItOrFails) {
  constexpr uint32_t kPointer = 0x01020304;
  struct Case {
    const char* what;
    std::string bytes;
    int64_t idOffset;
  };
  const Case cases[] = {
      {"four fill bytes", File(20, kPointer, 4), 24},
      {"fewer fill bytes than TeX writes are accepted", File(20, kPointer, 3), 24},
      {"no fill bytes at all", File(20, kPointer, 0), 24},
      {"600 fill bytes: the id lies in the block before the last", File(20, kPointer, 600), 24},
      {"pointer straddles a block boundary", File(998, kPointer, 509), 1002},
      {"pointer ends right at a block boundary", File(1000, kPointer, 511), 1004},
      {"id byte first in its block, two blocks back", File(1000, kPointer, 1023), 1004},
      {"pointer at the very start of the file", File(0, kPointer, 7), 4},
      {"empty file", "", -1},
      {"only fill bytes", std::string(1100, static_cast<char>(223)), -1},
      {"byte before the fill is not the id", File(10, kPointer, 4, 2), -1},
      {"byte before the fill is not the id, no fill", File(10, kPointer, 0, 130), -1},
      {"pointer would start one byte before the file", File(0, kPointer, 4).substr(1), -1},
      {"pointer would start three bytes before the file", File(0, kPointer, 600).substr(3), -1},
      {"id byte alone", std::string(1, static_cast<char>(kId)), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trailer found{-1, 0};
    bool ok = Find(c.bytes, &found);
    ASSERT_EQ(ok, c.idOffset >= 0);
    if (!ok) continue;
    EXPECT_EQ(found.idOffset, c.idOffset);
    EXPECT_EQ(found.pointer, kPointer);
  }
}

// The finder reports whatever the pointer says; its range is for the
// caller to judge (a DVI pointer must not be negative, a GF one must lie
// before post_post).
TEST(FindTrailer, PointerValueIsNotJudged) {
  for (uint32_t pointer : {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    Trailer found{};
    ASSERT_TRUE(Find(File(3, pointer, 4), &found));
    EXPECT_EQ(found.pointer, pointer);
  }
}

// A source that records where it is asked to read.
struct Recorded {
  std::string bytes;
  std::vector<int64_t> offsets;
};

size_t ReadRecorded(void* source, int64_t offset, uint8_t* buffer, size_t n) {
  auto* c = static_cast<Recorded*>(source);
  c->offsets.push_back(offset);
  auto at = static_cast<size_t>(offset);
  if (at >= c->bytes.size()) return 0;
  size_t got = std::min(n, c->bytes.size() - at);
  memcpy(buffer, c->bytes.data() + at, got);
  return got;
}

TEST(FindTrailer, ReadsBlocksBackwardsFromTheEnd) {
  Recorded source{File(1000 - 2, 77, 512 - 3), {}};
  Trailer found{};
  ASSERT_TRUE(FindTrailer(static_cast<int64_t>(source.bytes.size()), kId, ReadRecorded, &source,
                          &found));
  EXPECT_EQ(found.pointer, 77u);
  // The last block, then the four pointer bytes that straddle its start.
  EXPECT_EQ(source.offsets, (std::vector<int64_t>{1512 - 512, 998}));

  // 1100 fill bytes: three blocks back to the start of the file, the
  // first one short, and no id anywhere.
  Recorded fill{std::string(1100, static_cast<char>(223)), {}};
  EXPECT_FALSE(FindTrailer(1100, kId, ReadRecorded, &fill, &found));
  EXPECT_EQ(fill.offsets, (std::vector<int64_t>{1100 - 512, 1100 - 1024, 0}));
}

}  // namespace

// The page stream's record encoding: words at the limits of every field,
// encoded and decoded back, and the header byte and escape records.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pagestream/format.h"

using namespace pagestream;

namespace {

struct CharacterCase {
  const char* what;
  int32_t font, code, part;
  uint32_t fcp;
};

TEST(PageStreamFormat, CharacterWordsRoundTripAtTheirLimits) {
  const std::vector<CharacterCase> cases = {
      {"nothing set", 0, 0, 0, 0x00000000},
      {"font 1", 1, 0, 0, 0x00004000},
      {"code 1", 0, 1, 0, 0x00000080},
      {"part 1", 0, 0, 1, 0x00000001},
      {"last font", MaxFonts - 1, 0, 0, 0x0018C000},
      {"largest seven-bit code", 0, 127, 0, 0x00003F80},
      {"code 128: only the eighth bit", 0, 128, 0, 0x00000040},
      {"code 129", 0, 129, 0, 0x000000C0},
      {"largest code", 0, MaxCharCode, 0, 0x00003FC0},
      {"largest part a page holds", 0, 0, MaxPart, 0x00000036},
      {"seven-bit code with the largest part", 99, 127, 54, 0x0018FFB6},
      {"every field full", 99, 255, 63, 0x0018FFFF},
      {"last font, largest code and part", 99, MaxCharCode, MaxPart, 0x0018FFF6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t word = EncodeCharacter(c.font, c.code, c.part);
    EXPECT_EQ(static_cast<uint32_t>(word), c.fcp);
    EXPECT_FALSE(IsRuleObject(word));
    EXPECT_EQ(DecodeCharacter(c.fcp), (Character{c.font, c.code, c.part}));
  }
  EXPECT_EQ(MaxPart, 54);
  EXPECT_EQ(MaxCharCode, 255);
}

// Every code and part a record may carry comes back as it went in, and no
// two of them share a word: a part never spills into the code's bits.
// A character's shade sits above its font and leaves the rest of the word
// as it was; bits above both stay in the font number, which no record of
// a first pass reaches.
TEST(PageStreamFormat, CharacterShadesKeepTheirOwnBits) {
  for (int32_t shade = 0; shade <= MaxShade; ++shade) {
    const uint32_t word = static_cast<uint32_t>(EncodeCharacter(99, 233, 54, shade));
    EXPECT_EQ(word, static_cast<uint32_t>(EncodeCharacter(99, 233, 54)) | static_cast<uint32_t>(shade) << 24);
    EXPECT_EQ(DecodeCharacter(word), (Character{99, 233, 54, shade}));
  }
  EXPECT_EQ(DecodeCharacter(0x08000000u).font, 0x08000000 >> 14);
}

TEST(PageStreamFormat, EveryCodeAndPartHasAWordOfItsOwn) {
  std::vector<bool> seen(1 << 14);
  for (int32_t code = 0; code <= MaxCharCode; ++code)
    for (int32_t part = 0; part <= MaxPart; ++part) {
      const uint32_t word = static_cast<uint32_t>(EncodeCharacter(7, code, part));
      ASSERT_EQ(DecodeCharacter(word), (Character{7, code, part}));
      ASSERT_FALSE(seen[word & 0x3FFF]) << code << " " << part;
      seen[word & 0x3FFF] = true;
      if (code < 128) {
        ASSERT_EQ(word, 7u * 16384 + static_cast<uint32_t>(code) * 128 + static_cast<uint32_t>(part));
      }
    }
}

struct YxCase {
  const char* what;
  int32_t rowOrAdvance, column;
  uint32_t yx;
};

TEST(PageStreamFormat, YxWordsRoundTripAndNeverMeetTheEscape) {
  const std::vector<YxCase> cases = {
      {"origin", 0, 0, 0x00000000},
      {"last column", 0, MaxPageColumns - 1, 0x000009F5},
      {"a letter page's rows", 3300, 0, 0x0CE40000},
      {"largest advance, last column", MaxPageRows, MaxPageColumns - 1, 0x7FFF09F5},
      // Not written, but read: the reader refuses it by its sign.
      {"advance -1", -1, 300, 0xFFFF012C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t word = EncodeYx(c.rowOrAdvance, c.column);
    EXPECT_EQ(static_cast<uint32_t>(word), c.yx);
    EXPECT_EQ(YxRow(c.yx), c.rowOrAdvance);
    EXPECT_EQ(YxColumn(c.yx), c.column);
    EXPECT_NE(c.yx, Escape);
  }
}

struct RuleCase {
  const char* what;
  int32_t column, height, width;
  uint32_t word;
  int32_t shade = 0;
};

TEST(PageStreamFormat, RuleWordsRoundTripWithAndWithoutTheObjectBit) {
  const std::vector<RuleCase> cases = {
      {"smallest", 0, 1, 1, 0x00000101},
      {"10 by 2 at column 300", 300, 10, 2, 0x012C0A02},
      {"largest chunk", 0, RuleChunkMax, RuleChunkMax, 0x0000FFFF},
      {"largest chunk at the last column", MaxPageColumns - 1, 255, 255, 0x09F5FFFF},
      {"the reader's column limit", 0xFFF, 1, 1, 0x0FFF0101},
      {"the lightest shade", 300, 10, 2, 0x612C0A02, MaxShade},
      {"shade 1 at the last column", MaxPageColumns - 1, 255, 255, 0x19F5FFFF, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EncodeRule(c.column, c.height, c.width, c.shade), c.word);
    EXPECT_EQ(DecodeRule(c.word), (Rule{c.column, c.height, c.width, c.shade}));
    EXPECT_EQ(RuleColumn(c.word), c.column);
    EXPECT_EQ(RuleHeight(c.word), c.height);
    // A rule record is never taken for an advance or the end of a page.
    EXPECT_FALSE(StartsAdvanceOrEnd(c.word));
    EXPECT_NE(c.word, EndOfPageWord);
    const int32_t object = EncodeRuleObject(c.column, c.height, c.width, c.shade);
    EXPECT_EQ(static_cast<uint32_t>(object), c.word | 0x80000000u);
    EXPECT_TRUE(IsRuleObject(object));
    EXPECT_EQ(static_cast<uint32_t>(RuleRecordOf(object)), c.word);
  }
}

TEST(PageStreamFormat, HeaderByteCarriesVersionAndOrientation) {
  EXPECT_EQ(HeaderByte(false), 4);
  EXPECT_EQ(HeaderByte(true), 5);
  for (int header : {4, 5}) {
    EXPECT_TRUE(HeaderVersionMatches(header)) << header;
    EXPECT_EQ(HeaderIsLandscape(header), header == 5);
  }
  // getc's end of file is -1.
  for (int header : {-1, 0, 2, 3, 6, 7, 0x84, 0xFF}) EXPECT_FALSE(HeaderVersionMatches(header)) << header;
}

TEST(PageStreamFormat, EscapeRecordsCarryRowsAsNegativeWords) {
  EXPECT_EQ(static_cast<uint32_t>(AdvanceWord(300)), 0xFFFFFED4u);
  EXPECT_EQ(static_cast<uint32_t>(AdvanceWord(3300)), 0xFFFFF31Cu);
  for (int32_t rows : {1, 300, MaxPageRows}) {
    const auto word = static_cast<uint32_t>(AdvanceWord(rows));
    EXPECT_TRUE(StartsAdvanceOrEnd(word)) << rows;
    EXPECT_EQ(AdvanceRows(word), rows);
  }
  // The most negative word a hostile stream may hold turns into a count
  // without overflowing.
  EXPECT_EQ(AdvanceRows(0x80000000u), int64_t{1} << 31);
  EXPECT_FALSE(StartsAdvanceOrEnd(EndOfPageWord));
}

}  // namespace

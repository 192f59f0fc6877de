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
      {"font 99", 99, 0, 0, 0x0018C000},
      {"last font", MaxFonts - 1, 0, 0, 0x00FFC000},
      {"last font, largest code and part", MaxFonts - 1, MaxCharCode, MaxPart, 0x00FFFFF6},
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
      {"last column of version 2", 0, NarrowPageColumns - 1, 0x000009F5},
      {"a letter page's rows", 3300, 0, 0x0CE40000},
      {"largest advance, last column of version 2", MaxPageRows, NarrowPageColumns - 1, 0x7FFF09F5},
      {"last column of a letter page at 2400", 0, 20399, 0x00004FAF},
      {"largest advance, last column", MaxPageRows, MaxPageColumns - 1, 0x7FFFFFFE},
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
      {"largest chunk at the last column", NarrowPageColumns - 1, 255, 255, 0x09F5FFFF},
      {"the reader's column limit", 0xFFF, 1, 1, 0x0FFF0101},
      {"the lightest shade", 300, 10, 2, 0x612C0A02, MaxShade},
      {"shade 1 at the last column", NarrowPageColumns - 1, 255, 255, 0x19F5FFFF, 1},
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

// The wide form of a rule: its column in the yx word, the rule's word with
// bit 31 set and the column field clear, whatever the column; never an
// escape pair, never a character of either version.
TEST(PageStreamFormat, WideRulesCarryTheirColumnInTheYxWord) {
  struct WideRuleCase {
    const char* what;
    int32_t advance, column, height, width, shade;
    uint32_t yx, word;
  };
  const std::vector<WideRuleCase> cases = {
      {"smallest at the origin", 0, 0, 1, 1, 0, 0x00000000, 0x80000101},
      {"column past the rule field", 12, 4096, 10, 2, 0, 0x000C1000, 0x80000A02},
      {"last column, largest chunk, lightest shade", MaxPageRows, MaxPageColumns - 1, RuleChunkMax, RuleChunkMax,
       MaxShade, 0x7FFFFFFE, 0xE000FFFF},
      {"a column whose low bits fill the rule field", 0, 20399, 3, 255, 1, 0x00004FAF, 0x900003FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t object = EncodeRuleObject(c.column, c.height, c.width, c.shade);
    EXPECT_EQ(static_cast<uint32_t>(EncodeYx(c.advance, c.column)), c.yx);
    EXPECT_EQ(static_cast<uint32_t>(WideRuleWord(object)), c.word);
    EXPECT_TRUE(IsWideRuleWord(c.word));
    EXPECT_TRUE(IsWideRuleWordClean(c.word));
    EXPECT_EQ(DecodeWideRule(c.yx, c.word), (Rule{c.column, c.height, c.width, c.shade}));
    EXPECT_NE(c.yx, Escape);
    // A version 2 object keeps its column's low bits and nothing above.
    EXPECT_EQ(RuleShade(static_cast<uint32_t>(object)), c.shade);
  }
  EXPECT_FALSE(IsWideRuleWordClean(0x80010101u));
  // No character word and no version 2 rule word looks like a wide rule.
  EXPECT_FALSE(IsWideRuleWord(static_cast<uint32_t>(EncodeCharacter(MaxFonts - 1, 255, MaxPart, MaxShade))));
  EXPECT_FALSE(IsWideRuleWord(EncodeRule(NarrowPageColumns - 1, 255, 255, MaxShade)));
}

TEST(PageStreamFormat, HeaderByteCarriesVersionAndOrientation) {
  EXPECT_EQ(HeaderByte(false), 4);
  EXPECT_EQ(HeaderByte(true), 5);
  EXPECT_EQ(HeaderByte(WideVersion, false), 6);
  EXPECT_EQ(HeaderByte(WideVersion, true), 7);
  for (int header : {4, 5, 6, 7}) {
    EXPECT_TRUE(HeaderVersionMatches(header)) << header;
    EXPECT_EQ(HeaderVersion(header), header >> 1) << header;
    EXPECT_EQ(HeaderIsLandscape(header), (header & 1) == 1);
  }
  // getc's end of file is -1.
  for (int header : {-1, 0, 2, 3, 8, 9, 0x84, 0xFF}) {
    EXPECT_FALSE(HeaderVersionMatches(header)) << header;
    EXPECT_EQ(HeaderVersion(header), 0) << header;
  }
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

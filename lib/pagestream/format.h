// The page stream from the first pass to the second: header values, limits
// and the encoding of its records, for the writer, the reader and the tests.
//
// All numbers are big-endian; a word is 4 bytes. In order: the header byte,
// the font-description length and text, the conversion block (5 words),
// in version 3 the device block, a font record per font (tag 1, checksum,
// scaled size, design size, name length, name), the end-of-fonts byte 0,
// the page rows and columns, then for every page its records of two words
// each, from the bottom of the page up, ending with the end-of-page
// records.
//
// Version 2 is the stream of a letter page at 300 dots per inch with PK
// fonts of mode cx; version 3 is written only for a run it does not hold
// (a paper wider than NarrowPageColumns, another METAFONT mode or base
// resolution). Version 3 adds the device block and writes its rules as
// characters are written, with their advance and column in the yx word,
// so that a rule may stand at any column a character may.
#pragma once

#include <cstdint>

namespace pagestream {

// ---- header and head ------------------------------------------------------

// The header byte is the version times two plus the landscape bit.
constexpr int Version = 2;
constexpr int WideVersion = 3;
constexpr int HeaderByte(int version, bool landscape) { return version * 2 + (landscape ? 1 : 0); }
constexpr int HeaderByte(bool landscape) { return HeaderByte(Version, landscape); }
// The version a header byte read with getc names, or 0 for none this
// program reads (end of file, -1, is none either).
constexpr int HeaderVersion(int header) {
  return header >= 0 && ((header >> 1) == Version || (header >> 1) == WideVersion) ? header >> 1 : 0;
}
constexpr bool HeaderVersionMatches(int header) { return HeaderVersion(header) != 0; }
constexpr bool HeaderIsLandscape(int header) { return (header & 1) != 0; }

constexpr int FontRecordTag = 1;
constexpr int EndOfFontsTag = 0;
// A font record whose PK file the first pass had mktexpk try to make, in
// vain: the second pass reads it as a font record but does not try again.
// Only such a font carries it, so the stream of a run where nothing failed
// is as it ever was.
constexpr int UnmadeFontRecordTag = 2;
constexpr bool IsFontRecordTag(int tag) { return tag == FontRecordTag || tag == UnmadeFontRecordTag; }

// The unit conversion, in the order of the stream and of ConversionSetup.
struct ConversionBlock {
  int32_t dpi;
  int32_t userMag;
  int32_t numerator;
  int32_t denominator;
  int32_t dviMag;
};
constexpr int ConversionWords = 5;
static_assert(sizeof(ConversionBlock) == ConversionWords * 4, "one word a field, no padding");

// Version 3's device block, after the conversion block: the METAFONT mode's
// length (a word) and text (letters, digits, '_' and '-', the first a
// letter or digit), the mode's base resolution, and the column limit: the
// paper's width in dots, which every column of the stream lies below.
// Version 2 carries none of it: its mode is cx at 300 and its column
// limit NarrowPageColumns.
constexpr int32_t MaxModeLength = 63;
constexpr const char* NarrowMode = "cx";
constexpr int32_t NarrowModeDpi = 300;
constexpr bool IsModeCharacter(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (!first && (c == '_' || c == '-'));
}

// ---- limits ---------------------------------------------------------------

// Font records a stream may hold (either version): every font number fits
// a character's font field below its shade, and a document of a thousand
// fonts is far beyond what TeX documents use.
constexpr int32_t MaxFonts = 1024;
// The second pass holds at most this much font-description text.
constexpr int32_t MaxFontDescLength = 255;
// A DVI font's area and name come to at most 510 bytes.
constexpr int32_t MaxFontNameLength = 511;
// Columns a page of version 2 may have: as many as the default device's
// paper is wide (a letter page at 300 dots per inch). Every column of such
// a stream lies below it.
constexpr int32_t NarrowPageColumns = 2550;
// Columns a page of version 3 may have (every column below its device
// block's column limit, itself at most this): as many as a yx word's
// column field holds, whose largest value is never a column so that no
// character's yx word is Escape. A letter page at 2400 dots per inch is
// 20,400 columns; 65,535 is 27 inches at that resolution.
constexpr int32_t MaxPageColumns = 0xFFFF;
constexpr int32_t MaxColumnsOf(int version) { return version == WideVersion ? MaxPageColumns : NarrowPageColumns; }
// Row advances are signed 16-bit numbers.
constexpr int32_t MaxPageRows = 32767;
// A glyph taller than this is cut into parts of this many rows.
constexpr int32_t GlyphPartRows = 599;
// Rules arrive in chunks of at most this many rows and columns.
constexpr int32_t RuleChunkMax = 255;
// The largest character code a record carries: TeX's fonts have 256.
constexpr int32_t MaxCharCode = 255;
// The largest part number: a part starts every GlyphPartRows rows, and a
// part keyed below the page is never written.
constexpr int32_t MaxPart = MaxPageRows / GlyphPartRows;

// ---- record words ---------------------------------------------------------

// The first word of an advance, rule or end-of-page record.
constexpr uint32_t Escape = 0xFFFFFFFFu;

// A character's yx word (and a page object's in the first pass): a row, or
// the rows to advance, in bits 31-16 (signed), the column in bits 15-0.
constexpr int YxRowShift = 16;
constexpr uint32_t YxColumnMask = 0xFFFF;

// The column must lie in 0 to 0xFFFF.
constexpr int32_t EncodeYx(int32_t rowOrAdvance, int32_t column) {
  return static_cast<int32_t>(static_cast<uint32_t>(rowOrAdvance) << YxRowShift | static_cast<uint32_t>(column));
}
constexpr int32_t YxRow(uint32_t yx) { return static_cast<int32_t>(yx) >> YxRowShift; }
constexpr int32_t YxColumn(uint32_t yx) { return static_cast<int32_t>(yx & YxColumnMask); }

// A character's fcp word: font in bits 31-14, the code's low seven bits in
// bits 13-7, the code's eighth bit in bit 6, the part in bits 5-0:
//
//   31        14 13      7   6   5    0
//   |   font    | code 0-6 | c7 | part |
//
// Streams of codes below 128 keep the layout of the days when the part had
// bits 6-0 to itself: a part never reached 64. Only these constants and the
// two functions below know the layout of the code and the part.
constexpr int PartBits = 6;
constexpr int LowCodeBits = 7;
constexpr int HighCodeShift = PartBits;      // the code's eighth bit
constexpr int CodeShift = HighCodeShift + 1;  // its low seven bits
constexpr int FontShift = CodeShift + LowCodeBits;
constexpr uint32_t PartMask = (1u << PartBits) - 1;
constexpr uint32_t LowCodeMask = (1u << LowCodeBits) - 1;

// Shades: how light an object's ink is. 0 is solid ink, as every object
// was before colour; 1 to MaxShade paint an ordered halftone of density
// (WhiteShade - shade) / WhiteShade; an object in white is not written at
// all. A character carries its shade in bits 26-24 of its fcp word (the
// font number needs bits 20-14 only), a rule in bits 30-28 of its word.
constexpr int ShadeLevels = 8;
constexpr int32_t MaxShade = ShadeLevels - 2;
constexpr int32_t WhiteShade = ShadeLevels - 1;
constexpr int CharacterShadeShift = 24;
constexpr uint32_t ShadeMask = ShadeLevels - 1;

struct Character {
  int32_t font;
  int32_t code;
  int32_t part;
  int32_t shade = 0;
  bool operator==(const Character&) const = default;
};

// The code must lie in 0 to MaxCharCode, the part in 0 to MaxPart and the
// shade in 0 to MaxShade.
constexpr int32_t EncodeCharacter(int32_t font, int32_t code, int32_t part, int32_t shade = 0) {
  return font * (1 << FontShift) + (code & static_cast<int32_t>(LowCodeMask)) * (1 << CodeShift) +
         (code >> LowCodeBits) * (1 << HighCodeShift) + part + shade * (1 << CharacterShadeShift);
}
constexpr Character DecodeCharacter(uint32_t fcp) {
  const uint32_t code = ((fcp >> CodeShift) & LowCodeMask) | ((fcp >> HighCodeShift) & 1u) << LowCodeBits;
  const uint32_t shade = (fcp >> CharacterShadeShift) & ShadeMask;
  // Bits above the font's and the shade's are left in the font number, so
  // that a word no first pass writes names no font.
  const uint32_t fontBits = fcp & ~(ShadeMask << CharacterShadeShift);
  return {static_cast<int32_t>(fontBits) >> FontShift, static_cast<int32_t>(code),
          static_cast<int32_t>(fcp & PartMask), static_cast<int32_t>(shade)};
}

// A rule record's word: shade in bits 30-28, column in bits 27-16, height
// in bits 15-8, width in bits 7-0. In the first pass's page object list
// the same word carries bit 31 as well, which sets rules apart from
// characters there.
constexpr uint32_t RuleObjectBit = 0x80000000u;
constexpr uint32_t RuleColumnMask = 0x0FFF0000u;
constexpr int RuleColumnShift = 16;
constexpr int RuleShadeShift = 28;
constexpr int RuleHeightShift = 8;
constexpr uint32_t RuleSizeMask = 0xFF;

// In version 3 a rule record is one pair as a character's is: its yx word
// (advance and column) and the rule's word with bit 31 set and the column
// bits clear (WideRuleWord); its column is the yx word's. The Escape form
// above is version 2's.
constexpr bool IsWideRuleWord(uint32_t word) { return (word & RuleObjectBit) != 0; }

struct Rule {
  int32_t column;
  int32_t height;
  int32_t width;
  int32_t shade = 0;
  bool operator==(const Rule&) const = default;
};

constexpr uint32_t EncodeRule(int32_t column, int32_t height, int32_t width, int32_t shade = 0) {
  return static_cast<uint32_t>(shade) << RuleShadeShift | static_cast<uint32_t>(column) << RuleColumnShift |
         static_cast<uint32_t>(height) << RuleHeightShift | static_cast<uint32_t>(width);
}
// The column's bits above the rule field's are left out: a column of a
// version 3 page travels in the object's yx word.
constexpr int32_t EncodeRuleObject(int32_t column, int32_t height, int32_t width, int32_t shade = 0) {
  const int32_t field = static_cast<int32_t>(RuleColumnMask >> RuleColumnShift);
  return static_cast<int32_t>(RuleObjectBit | EncodeRule(column & field, height, width, shade));
}
constexpr bool IsRuleObject(int32_t fcp) { return fcp < 0; }
// The rule record written for a rule object.
constexpr int32_t RuleRecordOf(int32_t object) { return object & 0x7FFFFFFF; }
constexpr int32_t RuleHeight(uint32_t word) { return static_cast<int32_t>((word >> RuleHeightShift) & RuleSizeMask); }
constexpr int32_t RuleColumn(uint32_t word) {
  return static_cast<int32_t>((word & RuleColumnMask) >> RuleColumnShift);
}
constexpr int32_t RuleShade(uint32_t word) { return static_cast<int32_t>((word >> RuleShadeShift) & ShadeMask); }
constexpr Rule DecodeRule(uint32_t word) {
  return {RuleColumn(word), RuleHeight(word), static_cast<int32_t>(word & RuleSizeMask), RuleShade(word)};
}
// Version 3: a rule object's record word (its column goes in the yx word).
constexpr int32_t WideRuleWord(int32_t object) {
  return static_cast<int32_t>(static_cast<uint32_t>(object) & ~RuleColumnMask);
}
// The rule of a version 3 record: yx word and rule word. Bits 27-16 of the
// word must be clear (IsWideRuleWordClean).
constexpr Rule DecodeWideRule(uint32_t yx, uint32_t word) {
  return {YxColumn(yx), RuleHeight(word), static_cast<int32_t>(word & RuleSizeMask), RuleShade(word)};
}
constexpr bool IsWideRuleWordClean(uint32_t word) { return (word & RuleColumnMask) == 0; }

// Escape records. An advance record moves the current row up `rows` rows
// and is followed by a rule record; the end of a page is the pair
// (Escape, -pageRows), left out when pageRows is 0, then (Escape, 0).
constexpr int32_t AdvanceWord(int32_t rows) { return -rows; }
constexpr uint32_t EndOfPageWord = 0;
// After an Escape, a negative second word starts an advance or the end of
// the page (the pair that follows tells which); any other is a rule record
// on the current row.
constexpr bool StartsAdvanceOrEnd(uint32_t word) { return static_cast<int32_t>(word) < 0; }
constexpr int64_t AdvanceRows(uint32_t word) { return -static_cast<int64_t>(static_cast<int32_t>(word)); }

// ---- page extension records: colour ----------------------------------------
//
// Within a page, the pair (Escape, ExtensionWord) starts an extension
// record: an advance of 2^31 rows, which no page can hold, so no record
// before them ever had it. The next pair is the record's content: its
// first word's top byte is the kind, its low 24 bits the kind's field.
//
//   colour definition  (kind 1, colour number 1 to MaxPageColours), 0x00RRGGBB
//   ink                (kind 2, colour number, 0: the run's default ink), layer
//   page background    (kind 3, 0), 0x00RRGGBB
//   (kind 4 is a figure and kind 5 a page of its own size: below)
//
// A page in colour starts with its background, when it has one of its own,
// and the definitions of every colour its records use; an ink record then
// gives the colour and layer of the records after it, up to the next ink
// record (before the first, the default ink in layer 0). An ink record
// never stands between an advance record and its rule. Where objects of
// different layers overlap, the higher layer covers the lower: layers
// number the page's colour changes in the order the document drew them.
// A page with no colour special, as every page before colour, has no
// extension record at all.
constexpr uint32_t ExtensionWord = 0x80000000u;
constexpr int ExtensionKindShift = 24;
constexpr uint32_t ExtensionFieldMask = 0x00FFFFFFu;
constexpr uint32_t ColourDefinitionKind = 1;
constexpr uint32_t InkKind = 2;
constexpr uint32_t BackgroundKind = 3;
// Colours one page may define: a page that asks for more paints the rest
// in the last one defined.
constexpr int32_t MaxPageColours = 4095;
// Layers a page may number: past this, later colour changes share the
// last layer.
constexpr int32_t MaxLayer = 65535;
constexpr uint32_t RgbMask = 0x00FFFFFFu;

constexpr uint32_t ExtensionHead(uint32_t kind, uint32_t field) { return kind << ExtensionKindShift | field; }
constexpr uint32_t ExtensionKind(uint32_t head) { return head >> ExtensionKindShift; }
constexpr uint32_t ExtensionField(uint32_t head) { return head & ExtensionFieldMask; }
constexpr bool StartsExtension(uint32_t yx, uint32_t fcp) { return yx == Escape && fcp == ExtensionWord; }

static_assert(StartsAdvanceOrEnd(ExtensionWord) && AdvanceRows(ExtensionWord) > MaxPageRows,
              "an extension record is no advance a page can hold");
static_assert(MaxPageColours <= static_cast<int32_t>(ExtensionFieldMask));

// ---- page extension records: figures ---------------------------------------
//
// A figure is an extension record of kind 4 whose field is the length of
// its file's path (1 to MaxFigurePathLength bytes) and whose value is the
// kind of picture (FigureKindCode), followed by four pairs and the path:
//
//   (left, top)          the figure's box in the page's dots: its first
//   (width, height)      column and row, and its size (both at least 1)
//   (llx, lly)           for PostScript, the part of the figure's own
//   (urx, ury)           coordinates shown, in 1/65536 bp (signed)
//   path                 its bytes, eight to a pair, the last pair padded
//                        with zeros
//
// Figures stand first on their page, after its colours, in the order the
// document placed them. A page without figures has no such record.
constexpr uint32_t FigureKind = 4;
constexpr int32_t MaxFigurePathLength = 4095;
// The kinds of picture a figure record names.
enum class FigureKindCode : uint32_t { kPng = 1, kJpeg = 2, kGif = 3, kPostScript = 4 };
constexpr uint32_t MaxFigureKindCode = 4;
// The figure's own coordinates, in units of 1/65536 bp; at most this many
// bp either side of 0.
constexpr double FigureCoordinateUnit = 65536.0;
constexpr double MaxFigureCoordinate = 32000.0;
constexpr int32_t FigurePathPairs(int32_t length) { return (length + 7) / 8; }

static_assert(MaxFigurePathLength <= static_cast<int32_t>(ExtensionFieldMask));
static_assert(MaxFigureCoordinate * FigureCoordinateUnit < 2147483647.0);

// ---- page extension records: a page of its own size ------------------------
//
// A page cut to its preview (pagerast1 -C) is painted at a size of its own
// and its image is a part of what is painted. Such a page starts with an
// extension record of kind 5, field 0 and value 0, before every other
// record of the page, followed by three pairs, all in the page's dots:
//
//   (rows, columns)              what is painted: 1 to MaxPageRows rows and
//                                1 to the stream's column limit columns
//   (imageLeft, imageTop)        the image's top-left dot in what is painted
//   (imageWidth, imageHeight)    the image's size (both at least 1), within
//                                what is painted
//
// All six are multiples of the dots an output pixel has across (columns,
// left, width) and down (rows, top, height), as the first pass was told.
// The page's records count their rows from `rows` (its first advance, its
// end-of-page advance) where other pages count from the head's page rows,
// and its columns lie below `columns`. A stream of such pages is version 3.
// A page without the record is painted at the head's size, as ever.
constexpr uint32_t PageWindowKind = 5;
constexpr int PageWindowPairs = 3;

// ---- the limits fit their fields ------------------------------------------

static_assert(int64_t{MaxFonts - 1} << FontShift < int64_t{1} << CharacterShadeShift,
              "font numbers stay below a character's shade");
static_assert(NarrowPageColumns - 1 <= static_cast<int32_t>(RuleColumnMask >> RuleColumnShift),
              "version 2's columns stay below a rule's shade");

static_assert(HeaderByte(false) == 4 && HeaderByte(true) == 5);
static_assert(MaxCharCode < 1 << (LowCodeBits + 1), "codes fit their seven bits and the eighth");
static_assert(MaxPart <= static_cast<int32_t>(PartMask), "part numbers fit the part field");
static_assert(int64_t{MaxFonts - 1} << FontShift <= INT32_MAX, "a character's fcp keeps bit 31 clear");
static_assert(MaxPageRows <= INT16_MAX, "advances fit their signed 16 bits");
static_assert(MaxPageColumns - 1 <= static_cast<int32_t>(YxColumnMask), "columns fit the yx column field");
// A character's yx word is never Escape: its column stays below 0xFFFF.
static_assert(static_cast<uint32_t>(MaxPageColumns - 1) < YxColumnMask);
static_assert(NarrowPageColumns - 1 <= static_cast<int32_t>(RuleColumnMask >> RuleColumnShift),
              "version 2's columns fit the rule column field");
static_assert(!IsWideRuleWord(EncodeRule(NarrowPageColumns - 1, RuleChunkMax, RuleChunkMax, MaxShade)),
              "a version 2 rule word is never taken for a version 3 one");
static_assert(int64_t{MaxShade} << RuleShadeShift < int64_t{RuleObjectBit}, "a rule's shade stays below bit 31");
static_assert(RuleChunkMax <= static_cast<int32_t>(RuleSizeMask), "rule chunks fit their height and width");
static_assert(EncodeCharacter(1, 0, 0) == 16384 && EncodeCharacter(0, 1, 0) == 128);
static_assert(EncodeCharacter(0, 128, 0) == 64 && EncodeCharacter(0, 255, MaxPart) == 0x3FC0 + MaxPart);
static_assert(DecodeCharacter(static_cast<uint32_t>(EncodeCharacter(99, 200, MaxPart))) ==
              Character{99, 200, MaxPart});
static_assert(DecodeCharacter(static_cast<uint32_t>(EncodeCharacter(MaxFonts - 1, 255, MaxPart, MaxShade))) ==
              Character{MaxFonts - 1, 255, MaxPart, MaxShade});
static_assert(DecodeWideRule(static_cast<uint32_t>(EncodeYx(7, MaxPageColumns - 1)),
                             static_cast<uint32_t>(WideRuleWord(EncodeRuleObject(MaxPageColumns - 1, 3, 4, 2)))) ==
              Rule{MaxPageColumns - 1, 3, 4, 2});

}  // namespace pagestream

// Builds page streams byte by byte for tests, and reads them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pagestream/format.h"

namespace testutil {

// 300 dots per inch, no magnification, the DVI standard's units.
constexpr pagestream::ConversionBlock kStandardConversion = {300, 1000, 25400000, 473628672, 1000};

struct StreamFont {
  std::string name;
  int32_t scaledSize = 655360;
  int32_t designSize = 655360;
  uint32_t checksum = 0;
  bool operator==(const StreamFont&) const = default;
};

// Everything before the pages. The device block's fields are written only
// in version 3.
struct StreamHead {
  bool landscape = false;
  std::string fontDesc = "";
  pagestream::ConversionBlock conversion = kStandardConversion;
  int version = pagestream::Version;
  std::string mode = pagestream::NarrowMode;
  int32_t modeDpi = pagestream::NarrowModeDpi;
  int32_t columnLimit = pagestream::NarrowPageColumns;
  std::vector<StreamFont> fonts = {};
  int32_t pageRows = 3300;
  int32_t pageColumns = 2550;
};

// Appends the pieces of a page stream in the order they are called. The
// record calls that take a row place objects as the first pass does,
// advancing from the current row; the others write exactly what they are
// given, for streams the first pass would never write.
class StreamBuilder {
 public:
  StreamBuilder() = default;
  // The whole head: header, description, conversion, fonts, page size.
  explicit StreamBuilder(const StreamHead& head);

  const std::string& bytes() const { return bytes_; }

  StreamBuilder& Byte(int value);
  StreamBuilder& Word(uint32_t value);

  StreamBuilder& Header(bool landscape) { return Header(pagestream::Version, landscape); }
  // Of version 3, the rules that Rule places are written in its form.
  StreamBuilder& Header(int version, bool landscape);
  // Version 3's device block.
  StreamBuilder& DeviceBlock(const std::string& mode, int32_t modeDpi, int32_t columnLimit);
  // A mode length word that need not match the text that follows.
  StreamBuilder& DeviceBlockClaiming(uint32_t modeLength, const std::string& mode, int32_t modeDpi,
                                     int32_t columnLimit);
  StreamBuilder& FontDesc(const std::string& text);
  // A length word that need not match the text that follows.
  StreamBuilder& FontDescClaiming(uint32_t length, const std::string& text);
  StreamBuilder& Conversion(const pagestream::ConversionBlock& block = kStandardConversion);
  StreamBuilder& Font(const StreamFont& font);
  StreamBuilder& FontClaiming(uint32_t nameLength, const StreamFont& font);
  StreamBuilder& EndOfFonts() { return Byte(pagestream::EndOfFontsTag); }
  // Also starts the first page: its current row is pageRows.
  StreamBuilder& PageSize(int32_t pageRows, int32_t pageColumns);

  // Objects whose lowest row is `row`, placed as the first pass places them.
  StreamBuilder& Character(int32_t row, int32_t column, int32_t font, int32_t code, int32_t part = 0);
  StreamBuilder& Rule(int32_t row, int32_t column, int32_t height, int32_t width);
  // The end-of-page records (from the page's window's rows when it has
  // one); the next page starts at pageRows again.
  StreamBuilder& EndPage();

  // Records as given, moving the current row by their advances.
  StreamBuilder& CharacterRecord(int32_t advance, int32_t column, int32_t font, int32_t code,
                                 int32_t part = 0);
  StreamBuilder& AdvanceRecord(int32_t rows);
  StreamBuilder& RuleRecord(int32_t column, int32_t height, int32_t width);
  // Version 3's rule record: its advance and column in the yx word.
  StreamBuilder& WideRuleRecord(int32_t advance, int32_t column, int32_t height, int32_t width, int32_t shade = 0);

  // Colour: the extension records of a page's background, a colour's
  // definition and the ink of the records that follow.
  StreamBuilder& Extension(uint32_t kind, uint32_t field, uint32_t value);
  StreamBuilder& Background(uint32_t rgb) { return Extension(pagestream::BackgroundKind, 0, rgb); }
  StreamBuilder& DefineColour(uint32_t number, uint32_t rgb) {
    return Extension(pagestream::ColourDefinitionKind, number, rgb);
  }
  StreamBuilder& Ink(uint32_t colour, uint32_t layer) { return Extension(pagestream::InkKind, colour, layer); }
  // A figure's record: its box in dots, its kind, its file, and for
  // PostScript its coordinates shown (in bp).
  StreamBuilder& Figure(int32_t left, int32_t top, int32_t width, int32_t height, pagestream::FigureKindCode kind,
                        const std::string& path, double llx = 0, double lly = 0, double urx = 0, double ury = 0);
  // A page of its own size, its first record: painted at rows by columns
  // dots, its image the box of width by height dots whose top-left dot is
  // (left, top). The page's rows count from `rows` from here on.
  StreamBuilder& Window(int32_t rows, int32_t columns, int32_t left, int32_t top, int32_t width, int32_t height);
  // The record with any words, the page's rows counting on as before.
  StreamBuilder& WindowWords(uint32_t field, uint32_t value, const std::vector<uint32_t>& words);

 private:
  std::string bytes_;
  bool wide_ = false;
  int32_t pageRows_ = 0;
  int32_t current_ = 0;
  int32_t windowRows_ = -1;  // the current page's window's rows, or -1
};

// One page record as the second pass takes it.
struct StreamRecord {
  enum Kind { Character, Rule, EndOfPage, Extension };
  Kind kind;
  int32_t advance;  // rows moved up first: a character's own, or an advance record's
  int32_t row;      // the current row after it: the object's key row, or the page's row count
  int32_t column;   // a character's (a rule's is in `rule`)
  pagestream::Character character;
  pagestream::Rule rule;
  uint32_t head = 0, value = 0;  // an extension record's content pair
  std::vector<int32_t> figure;   // a figure record's: left, top, width, height, llx, lly, urx, ury
  std::vector<int32_t> window;   // a page window's: rows, columns, left, top, width, height
  std::string path;              // a figure record's file
};

struct ReadBack {
  int header = -1;
  std::string fontDesc = "";
  pagestream::ConversionBlock conversion = {};
  // Version 3's device block; version 2's values otherwise.
  std::string mode = pagestream::NarrowMode;
  int32_t modeDpi = pagestream::NarrowModeDpi;
  int32_t columnLimit = pagestream::NarrowPageColumns;
  std::vector<StreamFont> fonts = {};
  int32_t pageRows = 0;
  int32_t pageColumns = 0;
  size_t headSize = 0;  // bytes before the first page record
  std::vector<StreamRecord> records;
  size_t end = 0;  // bytes of whole records read; less than the size when a pair is cut
};

// Reads a stream by the second pass's rules: the head, then records
// until the bytes run out. A cut head throws std::out_of_range.
ReadBack ReadStream(const std::string& stream);

// Where a stream's font-description text lies, or nothing when the
// stream ends before its length word or its text does.
struct TextSpan {
  size_t at;
  size_t size;
  size_t end() const { return at + size; }
};
std::optional<TextSpan> FontDescSpan(std::string_view stream);

// The stream with its font-description text replaced; left as it is when
// its own text is empty, longer than the second pass takes, or cut short.
std::string WithFontDesc(const std::string& stream, const std::string& text);

}  // namespace testutil

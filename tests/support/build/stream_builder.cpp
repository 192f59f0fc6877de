// Builds page streams byte by byte for tests, and reads them back.
#include "support/build/stream_builder.h"

#include <cmath>
#include <stdexcept>

namespace testutil {

using namespace pagestream;

// Builds page streams field by field and parses them back into records. The constructor writes a
// whole head in stream order; a default-built StreamBuilder lets a test write pieces itself.
// Header decides which rule form Rule uses and PageSize sets the row that Character and Rule count
// down from, so both must come before page objects. Methods named Record take advances, while
// Character and Rule take absolute rows and work the advance out. ReadStream reverses this,
// turning advances back into rows.
StreamBuilder::StreamBuilder(const StreamHead& head) {
  Header(head.version, head.landscape).FontDesc(head.fontDesc).Conversion(head.conversion);
  if (head.version == WideVersion) DeviceBlock(head.mode, head.modeDpi, head.columnLimit);
  for (const StreamFont& f : head.fonts) Font(f);
  EndOfFonts().PageSize(head.pageRows, head.pageColumns);
}

StreamBuilder& StreamBuilder::Byte(int value) {
  bytes_ += static_cast<char>(value);
  return *this;
}

// Most significant byte first, the order in which Cursor::Word puts it together again.
StreamBuilder& StreamBuilder::Word(uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes_ += static_cast<char>((value >> shift) & 0xFF);
  return *this;
}

// Besides writing the byte, this fixes the rule form for the records that follow.
StreamBuilder& StreamBuilder::Header(int version, bool landscape) {
  wide_ = version == WideVersion;
  return Byte(HeaderByte(version, landscape));
}

StreamBuilder& StreamBuilder::DeviceBlock(const std::string& mode, int32_t modeDpi, int32_t columnLimit) {
  return DeviceBlockClaiming(static_cast<uint32_t>(mode.size()), mode, modeDpi, columnLimit);
}

// Writes modeLength as given, whatever the size of mode, so a test can build a block whose length
// and text disagree. FontDescClaiming and FontClaiming work the same way.
StreamBuilder& StreamBuilder::DeviceBlockClaiming(uint32_t modeLength, const std::string& mode, int32_t modeDpi,
                                                  int32_t columnLimit) {
  Word(modeLength);
  bytes_ += mode;
  return Word(static_cast<uint32_t>(modeDpi)).Word(static_cast<uint32_t>(columnLimit));
}

StreamBuilder& StreamBuilder::FontDesc(const std::string& text) {
  return FontDescClaiming(static_cast<uint32_t>(text.size()), text);
}

StreamBuilder& StreamBuilder::FontDescClaiming(uint32_t length, const std::string& text) {
  Word(length);
  bytes_ += text;
  return *this;
}

StreamBuilder& StreamBuilder::Conversion(const ConversionBlock& block) {
  // ReadStream takes the five words in this same order, so the two lists must change together.
  for (int32_t v : {block.dpi, block.userMag, block.numerator, block.denominator, block.dviMag})
    Word(static_cast<uint32_t>(v));
  return *this;
}

StreamBuilder& StreamBuilder::Font(const StreamFont& font) {
  return FontClaiming(static_cast<uint32_t>(font.name.size()), font);
}

StreamBuilder& StreamBuilder::FontClaiming(uint32_t nameLength, const StreamFont& font) {
  Byte(FontRecordTag).Word(font.checksum);
  Word(static_cast<uint32_t>(font.scaledSize)).Word(static_cast<uint32_t>(font.designSize));
  Word(nameLength);
  bytes_ += font.name;
  return *this;
}

StreamBuilder& StreamBuilder::PageSize(int32_t pageRows, int32_t pageColumns) {
  Word(static_cast<uint32_t>(pageRows)).Word(static_cast<uint32_t>(pageColumns));
  // Rows count down from the page's height, so current_ starts there.
  pageRows_ = current_ = pageRows;
  return *this;
}

// With current_ at 3300, a character at row 3000 gets advance 300, and a second one on that row
// gets 0.
StreamBuilder& StreamBuilder::Character(int32_t row, int32_t column, int32_t font, int32_t code, int32_t part) {
  return CharacterRecord(current_ - row, column, font, code, part);
}

// As the first pass does, the row becomes the current one even when it
// lies below it (which the first pass's sort never lets happen).
StreamBuilder& StreamBuilder::Rule(int32_t row, int32_t column, int32_t height, int32_t width) {
  // The wide form carries its advance in the yx word, so one pair is enough. The narrow rule word
  // is preceded by Escape instead of a yx word, so moving down needs an advance pair of its own.
  if (wide_) {
    WideRuleRecord(current_ - row, column, height, width);
    current_ = row;
    return *this;
  }
  if (current_ - row > 0) AdvanceRecord(current_ - row);
  RuleRecord(column, height, width);
  current_ = row;
  return *this;
}

StreamBuilder& StreamBuilder::EndPage() {
  // A window's height replaces the page's for this one page. The test is >= 0 because -1 stands
  // for no window, while 0 is a real height. The advance covers the whole height, not just the
  // rows left below the last object.
  const int32_t rows = windowRows_ >= 0 ? windowRows_ : pageRows_;
  if (rows != 0) Word(Escape).Word(static_cast<uint32_t>(AdvanceWord(rows)));
  Word(Escape).Word(EndOfPageWord);
  current_ = pageRows_;
  windowRows_ = -1;
  return *this;
}

StreamBuilder& StreamBuilder::CharacterRecord(int32_t advance, int32_t column, int32_t font, int32_t code,
                                              int32_t part) {
  Word(static_cast<uint32_t>(EncodeYx(advance, column)));
  Word(static_cast<uint32_t>(EncodeCharacter(font, code, part)));
  current_ -= advance;
  return *this;
}

StreamBuilder& StreamBuilder::AdvanceRecord(int32_t rows) {
  Word(Escape).Word(static_cast<uint32_t>(AdvanceWord(rows)));
  current_ -= rows;
  return *this;
}

// Leaves current_ alone: the rule sits on the row reached by the records before it.
StreamBuilder& StreamBuilder::RuleRecord(int32_t column, int32_t height, int32_t width) {
  return Word(Escape).Word(EncodeRule(column, height, width));
}

StreamBuilder& StreamBuilder::WideRuleRecord(int32_t advance, int32_t column, int32_t height, int32_t width,
                                             int32_t shade) {
  Word(static_cast<uint32_t>(EncodeYx(advance, column)));
  Word(static_cast<uint32_t>(WideRuleWord(EncodeRuleObject(column, height, width, shade))));
  current_ -= advance;
  return *this;
}

// Takes two pairs, 16 bytes, and does not move the current row. Data that belongs to the extension
// must follow directly.
StreamBuilder& StreamBuilder::Extension(uint32_t kind, uint32_t field, uint32_t value) {
  return Word(Escape).Word(ExtensionWord).Word(ExtensionHead(kind, field)).Word(value);
}

StreamBuilder& StreamBuilder::Figure(int32_t left, int32_t top, int32_t width, int32_t height,
                                     pagestream::FigureKindCode kind, const std::string& path, double llx,
                                     double lly, double urx, double ury) {
  Extension(FigureKind, static_cast<uint32_t>(path.size()), static_cast<uint32_t>(kind));
  for (const int32_t w : {left, top, width, height}) Word(static_cast<uint32_t>(w));
  // The corners go out as fixed-point integers, rounded to the nearest unit rather than cut off.
  for (const double bp : {llx, lly, urx, ury})
    Word(static_cast<uint32_t>(static_cast<int32_t>(std::lround(bp * FigureCoordinateUnit))));
  std::string padded = path;
  // Zero bytes fill the path out to whole pairs, so the next record starts on a pair boundary. The
  // true length is in the extension's head, which is how ReadStream cuts the padding off again.
  padded.resize(static_cast<size_t>(FigurePathPairs(static_cast<int32_t>(path.size()))) * 8, '\0');
  bytes_ += padded;
  return *this;
}

StreamBuilder& StreamBuilder::Window(int32_t rows, int32_t columns, int32_t left, int32_t top, int32_t width,
                                     int32_t height) {
  WindowWords(0, 0, {static_cast<uint32_t>(rows), static_cast<uint32_t>(columns), static_cast<uint32_t>(left),
                     static_cast<uint32_t>(top), static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
  // Later objects count down from the window's height and EndPage advances over it, so call this
  // before the page's objects.
  windowRows_ = current_ = rows;
  return *this;
}

// Writes the words as given and leaves the row count alone, unlike Window.
StreamBuilder& StreamBuilder::WindowWords(uint32_t field, uint32_t value, const std::vector<uint32_t>& words) {
  Extension(PageWindowKind, field, value);
  for (const uint32_t w : words) Word(w);
  return *this;
}

namespace {

// Holds a reference to the string, which must outlive the cursor.
class Cursor {
 public:
  explicit Cursor(const std::string& bytes) : bytes_(bytes) {}
  size_t at() const { return at_; }
  bool Has(size_t n) const { return bytes_.size() - at_ >= n; }
  // at() throws std::out_of_range at the end of the string. The cast keeps bytes of 0x80 and above
  // from turning negative and spoiling the OR in Word.
  int Byte() { return static_cast<unsigned char>(bytes_.at(at_++)); }
  uint32_t Word() {
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w = w << 8 | static_cast<uint32_t>(Byte());
    return w;
  }
  int32_t Signed() { return static_cast<int32_t>(Word()); }
  std::string Text(uint32_t n) {
    // Without this check substr would quietly return a shorter text.
    if (!Has(n)) throw std::out_of_range("page stream cut inside a text");
    std::string s = bytes_.substr(at_, n);
    at_ += n;
    return s;
  }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

}  // namespace

// The head must be complete, or the cursor throws. Records are treated more gently: a cut one is
// dropped, and end stays just after the last whole record.
ReadBack ReadStream(const std::string& stream) {
  ReadBack r;
  Cursor in(stream);
  r.header = in.Byte();
  r.fontDesc = in.Text(in.Word());
  ConversionBlock& c = r.conversion;
  c.dpi = in.Signed();
  c.userMag = in.Signed();
  c.numerator = in.Signed();
  c.denominator = in.Signed();
  c.dviMag = in.Signed();
  // The version sits above the header's lowest bit.
  const bool wide = r.header >> 1 == WideVersion;
  if (wide) {
    r.mode = in.Text(in.Word());
    r.modeDpi = in.Signed();
    r.columnLimit = in.Signed();
  }
  // The byte that stops the loop is consumed too, so the page size follows at once.
  while (in.Byte() == FontRecordTag) {
    StreamFont f;
    f.checksum = in.Word();
    f.scaledSize = in.Signed();
    f.designSize = in.Signed();
    f.name = in.Text(in.Word());
    r.fonts.push_back(f);
  }
  r.pageRows = in.Signed();
  r.pageColumns = in.Signed();
  r.headSize = r.end = in.at();

  int32_t current = r.pageRows;
  while (in.Has(8)) {
    const uint32_t yx = in.Word(), fcp = in.Word();
    StreamRecord record = {};
    // Only a version 3 stream can hold a rule here; in other versions the same word is read as a
    // character.
    if (yx != Escape && wide && IsWideRuleWord(fcp)) {
      record.kind = StreamRecord::Rule;
      record.advance = YxRow(yx);
      record.rule = DecodeWideRule(yx, fcp);
      current -= record.advance;
    } else if (yx != Escape) {
      record.kind = StreamRecord::Character;
      record.advance = YxRow(yx);
      record.column = YxColumn(yx);
      record.character = DecodeCharacter(fcp);
      current -= record.advance;
    } else if (!StartsAdvanceOrEnd(fcp)) {
      record.kind = StreamRecord::Rule;
      record.rule = DecodeRule(fcp);
    } else if (fcp == ExtensionWord) {
      if (!in.Has(8)) break;
      record.kind = StreamRecord::Extension;
      record.head = in.Word();
      record.value = in.Word();
      if (ExtensionKind(record.head) == FigureKind) {
        const auto length = static_cast<int32_t>(ExtensionField(record.head));
        // 32 bytes are the eight words of position, size and box corners; the padded path comes
        // after them.
        const size_t bytes = 32 + static_cast<size_t>(FigurePathPairs(length)) * 8;
        if (!in.Has(bytes)) break;
        for (int i = 0; i < 8; ++i) record.figure.push_back(in.Signed());
        record.path = in.Text(static_cast<uint32_t>(FigurePathPairs(length) * 8));
        record.path.resize(static_cast<size_t>(length));
      } else if (ExtensionKind(record.head) == PageWindowKind) {
        if (!in.Has(8 * PageWindowPairs)) break;
        for (int i = 0; i < 2 * PageWindowPairs; ++i) record.window.push_back(in.Signed());
        // The first window word is its height, from which this page's rows now count down.
        current = record.window[0];
      }
    } else {
      if (!in.Has(8)) break;
      // An advance is joined with the pair after it into one record, and that pair's first word is
      // passed over unchecked. From row 3300, an advance of 300 and then a rule give a single rule
      // at row 3000.
      in.Word();
      const uint32_t word = in.Word();
      const auto rows = static_cast<int32_t>(AdvanceRows(fcp));
      if (word == EndOfPageWord) {
        record.kind = StreamRecord::EndOfPage;
        // Here row holds the advance written before the end word, not the current row; continue
        // skips the assignment below that would overwrite it.
        record.row = rows;
        r.records.push_back(record);
        r.end = in.at();
        current = r.pageRows;
        continue;
      }
      record.kind = StreamRecord::Rule;
      record.advance = rows;
      record.rule = DecodeRule(word);
      current -= rows;
    }
    record.row = current;
    r.records.push_back(record);
    r.end = in.at();
  }
  return r;
}

std::optional<TextSpan> FontDescSpan(std::string_view stream) {
  constexpr size_t at = 1 + 4;  // the header byte and the length word
  if (stream.size() < at) return std::nullopt;
  uint32_t n = 0;
  for (size_t k = 1; k < at; ++k) n = n << 8 | static_cast<unsigned char>(stream[k]);
  // Subtracting avoids an overflowing sum, and the size check above keeps it from going below
  // zero. In a 10-byte stream, a claimed length of 5 fits and 6 does not.
  if (n > stream.size() - at) return std::nullopt;
  return TextSpan{at, n};
}

std::string WithFontDesc(const std::string& stream, const std::string& text) {
  const auto span = FontDescSpan(stream);
  // A stream whose text is absent, empty or longer than MaxFontDescLength comes back unchanged.
  if (!span || span->size == 0 || span->size > static_cast<size_t>(MaxFontDescLength)) return stream;
  // Keeps the header byte, writes a new length word with the new text, and copies all that
  // followed the old text.
  return StreamBuilder().Byte(stream[0]).FontDesc(text).bytes() + stream.substr(span->end());
}

}  // namespace testutil

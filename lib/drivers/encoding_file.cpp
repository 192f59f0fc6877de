// Reading encoding files: a name, a bracketed array of 256 glyph names and
// "def", as a PostScript tokeniser that knows only those tokens.
#include "drivers/encoding_file.h"

#include <cstring>

namespace {

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
// PostScript's delimiters end a name.
bool IsDelimiter(uint8_t c) { return strchr("()<>[]{}/%", c) != nullptr; }

class Tokens {
 public:
  Tokens(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  // Skips white space and comments; false at the end.
  bool More() {
    // Loops because a comment can be followed by more space or another comment. The line end that
    // stops a comment is left for the space loop.
    for (;;) {
      while (p_ < end_ && IsSpace(*p_)) ++p_;
      if (p_ < end_ && *p_ == '%') {
        while (p_ < end_ && *p_ != '\n' && *p_ != '\r') ++p_;
        continue;
      }
      return p_ < end_;
    }
  }
  // Neither Peek nor Step checks the end, so both need a More that has just returned true.
  uint8_t Peek() const { return *p_; }
  void Step() { ++p_; }
  // The regular characters from here on.
  size_t Word(const uint8_t** start) {
    *start = p_;
    while (p_ < end_ && !IsSpace(*p_) && !IsDelimiter(*p_)) ++p_;
    // Zero means a space, a delimiter or the end came first. The word points into the file's bytes
    // and has no terminator, so callers must use the length.
    return static_cast<size_t>(p_ - *start);
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace

// Names are stored as they are read, so a failure can leave the encoding partly overwritten. The
// error text is a literal that the caller must not free.
int ReadEncoding(const uint8_t* data, size_t size, Encoding* encoding, const char** error) {
  auto fail = [&](const char* why) {
    *error = why;
    return -1;
  };
  Tokens t(data, size);
  const uint8_t* word;
  if (!t.More() || t.Peek() != '/') return fail("encoding file does not begin with a name");
  t.Step();
  // More is not called after the slash, so "/ Name" yields an empty word and is refused.
  if (t.Word(&word) == 0) return fail("encoding file does not begin with a name");
  if (!t.More() || t.Peek() != '[') return fail("no \"[\" after the encoding's name");
  t.Step();
  int count = 0;
  for (;;) {
    if (!t.More()) return fail("encoding file ends inside the array");
    if (t.Peek() == ']') {
      t.Step();
      break;
    }
    if (t.Peek() != '/') return fail("the array holds something other than glyph names");
    t.Step();
    size_t length = t.Word(&word);
    if (length == 0) return fail("empty glyph name");
    // The longest name accepted is 127 bytes, which leaves one for the terminator.
    if (length >= kGlyphNameSize) return fail("glyph name too long");
    // Tested before the copy, because a 257th name would be written past the end of the array.
    if (count == 256) return fail("more than 256 glyph names");
    memcpy(encoding->names[count], word, length);
    encoding->names[count][length] = '\0';
    ++count;
  }
  if (count != 256) return fail("fewer than 256 glyph names");
  // The length is compared first, so memcmp reads only bytes of the word, and "define" with its
  // six bytes is refused.
  if (!t.More() || t.Word(&word) != 3 || memcmp(word, "def", 3) != 0)
    return fail("no \"def\" after the array");
  // Trailing space and comments are still accepted, since More skips them.
  if (t.More()) return fail("text after \"def\"");
  *error = nullptr;
  return 0;
}

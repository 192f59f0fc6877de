// Splitting configuration lines into words: blanks, quotes, escapes, comments.
#include "fonts/config_words.h"

namespace {

enum class State { Between, Word, Single, Double, Escape, Octal };

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsOctal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

// The words are collected in place: the write position never passes the
// read position, because quotes and escapes only ever shrink the text.
int SplitWords(char* text, char** words, int maxWords) {
  char* in = text;
  char* out = text;
  int count = 0;
  State state = State::Between;
  State back = State::Word;  // where an escape returns to
  int octalDigits = 0;
  unsigned octalValue = 0;

  for (;;) {
    char c = *in;
    if (c == '\0') break;
    switch (state) {
      case State::Between:
        if (IsBlank(c)) {
          ++in;
          continue;
        }
        if (c == '#') goto done;
        if (count >= maxWords) return -1;
        words[count++] = out;
        state = State::Word;
        continue;  // handle c inside the word
      case State::Word:
        ++in;
        if (IsBlank(c)) {
          *out++ = '\0';
          state = State::Between;
        } else if (c == '\'') {
          state = State::Single;
        } else if (c == '"') {
          state = State::Double;
        } else if (c == '\\') {
          back = State::Word;
          state = State::Escape;
        } else {
          *out++ = c;
        }
        continue;
      case State::Single:
        ++in;
        if (c == '\'')
          state = State::Word;
        else
          *out++ = c;
        continue;
      case State::Double:
        ++in;
        if (c == '"') {
          state = State::Word;
        } else if (c == '\\') {
          back = State::Double;
          state = State::Escape;
        } else {
          *out++ = c;
        }
        continue;
      case State::Escape:
        ++in;
        if (IsOctal(c)) {
          octalDigits = 1;
          octalValue = static_cast<unsigned>(c - '0');
          state = State::Octal;
          continue;
        }
        switch (c) {
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          default: break;
        }
        *out++ = c;
        state = back;
        continue;
      case State::Octal:
        if (IsOctal(c)) {
          ++in;
          octalValue = (octalValue << 3) | static_cast<unsigned>(c - '0');
          if (++octalDigits < 3) continue;
        }
        // A third digit, or a character that is no octal digit (handled
        // next in the state the escape returns to), ends the escape.
        *out++ = static_cast<char>(octalValue & 0xff);
        state = back;
        continue;
    }
  }
  if (state == State::Octal) *out++ = static_cast<char>(octalValue & 0xff);
done:
  if (state != State::Between) *out = '\0';
  return count;
}

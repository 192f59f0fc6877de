// Reading font map lines: words, quoted PostScript and "<" file names.
#include "drivers/font_map.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The PostScript a map line may carry: at most this many words.
constexpr int kMaxCodeWords = 8;

// The carriage return counts as space, so lines ending in CR LF parse like the others. The newline
// is absent because FindMapEntry splits on it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Copies a word that has no terminator into a field of kMapNameSize bytes. Empty words, words over
// 255 bytes and control characters are refused before anything is written. Bytes above 127 pass,
// thanks to the unsigned comparison.
bool CopyName(char* out, const char* text, size_t length) {
  if (length == 0 || length >= kMapNameSize) return false;
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) < ' ' || text[i] == 127) return false;
  memcpy(out, text, length);
  out[length] = '\0';
  return true;
}

bool EndsWith(const char* text, const char* suffix) {
  size_t n = strlen(text), m = strlen(suffix);
  return n >= m && strcmp(text + n - m, suffix) == 0;
}

// A decimal number making up the whole word; false for anything else.
bool ParseNumber(const char* word, size_t length, double* value) {
  // strtod needs a terminated string, and the word is a slice of the line.
  char text[64];
  if (length == 0 || length >= sizeof text) return false;
  memcpy(text, word, length);
  text[length] = '\0';
  // Limiting the characters keeps out forms strtod would accept, such as "inf", "0x10" and "1e3".
  // A word like "1.2.3" passes here and fails below, where strtod stops before its end.
  for (size_t i = 0; i < length; ++i)
    if (strchr("0123456789.+-", text[i]) == nullptr) return false;
  char* end = nullptr;
  *value = strtod(text, &end);
  return end == text + length && std::isfinite(*value);
}

// The PostScript between the quotes: "N SlantFont", "N ExtendFont" and
// "Name ReEncodeFont", in any order.
const char* ParseCode(const char* p, const char* end, MapEntry* entry) {
  // The words are slices of the line, so the operators are compared by length and bytes.
  const char* words[kMaxCodeWords];
  size_t lengths[kMaxCodeWords];
  int count = 0;
  while (p < end) {
    while (p < end && IsSpace(*p)) ++p;
    if (p == end) break;
    if (count == kMaxCodeWords) return "too much PostScript in quotes";
    words[count] = p;
    while (p < end && !IsSpace(*p)) ++p;
    lengths[count] = static_cast<size_t>(p - words[count]);
    ++count;
  }
  auto is = [&](int i, const char* op) {
    return lengths[i] == strlen(op) && memcmp(words[i], op, lengths[i]) == 0;
  };
  // Operands sit at even positions and their operators right after them. In ".167 SlantFont Enc
  // ReEncodeFont", i is 0 and then 2. A repeated operator overwrites the earlier value.
  for (int i = 0; i < count; i += 2) {
    if (i + 1 == count) return "PostScript in quotes without an operator";
    if (is(i + 1, "SlantFont") || is(i + 1, "ExtendFont")) {
      double value;
      if (!ParseNumber(words[i], lengths[i], &value)) return "no number before SlantFont or ExtendFont";
      (is(i + 1, "SlantFont") ? entry->slant : entry->extend) = value;
    } else if (is(i + 1, "ReEncodeFont")) {
      if (!CopyName(entry->encodingName, words[i], lengths[i])) return "bad encoding name";
    } else {
      return "unknown PostScript operator in quotes";
    }
  }
  // Null means success; any other result is the message for the caller's error.
  return nullptr;
}

// A file word after its "<", "<<" or "<[": an encoding or the outline file.
const char* TakeFile(const char* word, size_t length, bool encodingMarked, MapEntry* entry) {
  // The name is copied first because EndsWith needs a terminated string.
  char name[kMapNameSize];
  if (!CopyName(name, word, length)) return "bad file name";
  bool encoding = encodingMarked || EndsWith(name, ".enc");
  char* slot = encoding ? entry->encodingFile : entry->fontFile;
  // An empty slot means no file has been taken yet, which relies on ParseMapLine clearing the
  // entry.
  if (slot[0] != '\0') return encoding ? "two encoding files" : "two font files";
  memcpy(slot, name, length + 1);
  return nullptr;
}

}  // namespace

bool ParseMapLine(const char* line, size_t length, MapEntry* entry, const char** error) {
  // Clearing makes every text empty and the slant 0. The extension needs its own default, since 0
  // would not mean an untransformed font.
  memset(entry, 0, sizeof *entry);
  entry->extend = 1.0;
  *error = nullptr;
  const char* p = line;
  const char* end = line + length;
  while (p < end && IsSpace(*p)) ++p;
  if (p == end || strchr("%#*;", *p) != nullptr) return false;
  auto fail = [&](const char* why) {
    *error = why;
    return false;
  };
  // Counts the words outside quotes and without "<". The count decides what the next such word
  // means, and 0 means that the TFM name is still to come.
  int plainWords = 0;
  while (p < end) {
    if (*p == '"') {
      const char* close = static_cast<const char*>(memchr(p + 1, '"', static_cast<size_t>(end - p - 1)));
      if (close == nullptr) return fail("unbalanced quote");
      if (plainWords == 0) return fail("PostScript before the TFM name");
      if (const char* why = ParseCode(p + 1, close, entry)) return fail(why);
      p = close + 1;
    } else if (*p == '<') {
      ++p;
      bool encodingMarked = false;
      // "<<" is treated exactly like "<". Only "<[" marks the file as an encoding whatever its
      // suffix.
      if (p < end && *p == '<') ++p;
      else if (p < end && *p == '[') {
        ++p;
        encodingMarked = true;
      }
      while (p < end && IsSpace(*p)) ++p;  // "< file" is allowed
      const char* word = p;
      while (p < end && !IsSpace(*p) && *p != '"') ++p;
      if (p == word) return fail("\"<\" without a file name");
      if (plainWords == 0) return fail("a file before the TFM name");
      if (const char* why = TakeFile(word, static_cast<size_t>(p - word), encodingMarked, entry))
        return fail(why);
    } else {
      const char* word = p;
      while (p < end && !IsSpace(*p) && *p != '"' && *p != '<') ++p;
      size_t n = static_cast<size_t>(p - word);
      double flags;
      // The first plain word is the TFM name and the second the PostScript name, unless it is a
      // number. Later ones must be numbers, whose values are dropped. So "cmr10 CMR10 4" is
      // accepted, but "cmr10 4 CMR10" is refused because the number already used the second place.
      if (plainWords == 0) {
        if (!CopyName(entry->tfmName, word, n)) return fail("bad TFM name");
      } else if (plainWords == 1 && !ParseNumber(word, n, &flags)) {
        if (!CopyName(entry->psName, word, n)) return fail("bad PostScript name");
      } else if (!ParseNumber(word, n, &flags)) {
        // pdfTeX's font flags are a number; any other word is out of place.
        return fail("unexpected word");
      }
      ++plainWords;
    }
    while (p < end && IsSpace(*p)) ++p;
  }
  // Checked only after the whole line, because the quoted code and the encoding file can come in
  // either order.
  if (entry->encodingName[0] != '\0' && entry->encodingFile[0] == '\0')
    return fail("ReEncodeFont without an encoding file");
  return true;
}

int FindMapEntry(const uint8_t* data, size_t size, const char* tfmName, MapEntry* entry,
                 int* lineNumber, const char** error) {
  const char* text = reinterpret_cast<const char*>(data);
  const size_t nameLength = strlen(tfmName);
  // An empty name would match the start of any line. This return leaves the line number and error
  // untouched.
  if (nameLength == 0) return 0;
  size_t pos = 0;
  *lineNumber = 0;
  *error = nullptr;
  while (pos < size) {
    ++*lineNumber;
    const char* line = text + pos;
    const void* newline = memchr(line, '\n', size - pos);
    size_t length = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - line)
                                       : size - pos;
    // Steps over the newline. After a last line without one, the position is one past the size,
    // which also ends the loop.
    pos += length + 1;
    size_t start = 0;
    while (start < length && IsSpace(line[start])) ++start;
    // Only the line of this font: its first word is the name.
    if (length - start < nameLength || memcmp(line + start, tfmName, nameLength) != 0) continue;
    // The name must end where ParseMapLine would end the word, so "cmr10" does not match a line
    // for "cmr100" but does match "cmr10<cmr10.pfb".
    if (length - start > nameLength && !IsSpace(line[start + nameLength]) &&
        line[start + nameLength] != '"' && line[start + nameLength] != '<')
      continue;
    if (ParseMapLine(line, length, entry, error)) return 1;
    // A false result without an error means a comment line, and the search goes on. A malformed
    // line for this font stops it, even if a later line would parse.
    if (*error != nullptr) return -1;
  }
  return 0;
}

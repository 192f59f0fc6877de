// Whole decimal numbers from the command line, read the same way by every
// program: digits only, never past a limit (so no overflow).
#pragma once

#include <cstdint>
#include <cstring>

// The whole number the digits from begin to end spell, or -1 when there
// are none, something else is among them, or the number passes `most`.
inline int64_t WholeNumber(const char* begin, const char* end, int64_t most) {
  if (begin == end) return -1;
  int64_t value = 0;
  for (const char* p = begin; p != end; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    if (value > most) return -1;
  }
  return value;
}

// The same for a whole string.
inline int64_t WholeNumber(const char* text, int64_t most) { return WholeNumber(text, text + strlen(text), most); }

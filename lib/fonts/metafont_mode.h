// The METAFONT mode PK fonts are made in and its base resolution, as the
// command lines give them (pagerast1 -M and -B, pagerast --mode and
// --bdpi). Both reach TeX Live's file search and mktexpk's arguments, so
// only plain words and whole numbers are taken.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "base/budgets.h"
#include "base/whole_number.h"

// Whether the text names a mode as modes.mf does: 1 to
// budget::MaxModeNameLength letters and digits (cx, ljfour, hitexlaptop).
inline bool IsMetafontModeName(const char* text) {
  const size_t length = strlen(text);
  if (length == 0 || length > static_cast<size_t>(budget::MaxModeNameLength)) return false;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The mode's base resolution the text gives: a whole number of dots per
// inch from 1 to budget::MaxDeviceDpi; -1 when it is not one.
inline int32_t ModeResolution(const char* text) {
  const int64_t value = WholeNumber(text, budget::MaxDeviceDpi);
  return value < 1 ? -1 : static_cast<int32_t>(value);
}

// The one-line complaints about a value the option cannot take.
inline std::string BadModeName(const char* option, const char* text) {
  return std::string(option) + " wants a METAFONT mode of letters and digits, at most " +
         std::to_string(budget::MaxModeNameLength) + " of them (cx, ljfour), not \"" + text + "\"";
}
inline std::string BadModeResolution(const char* option, const char* text) {
  return std::string(option) + " wants the mode's resolution in dots per inch from 1 to " +
         std::to_string(budget::MaxDeviceDpi) + ", not \"" + text + "\"";
}

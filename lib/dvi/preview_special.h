// preview.sty's tightpage specials. With \usepackage[active,tightpage]{preview}
// the document's header holds the special "!/preview@tightpage true def"
// and every page a special "ps::L B R T ht dp wd": the border preview adds
// on each side (left, bottom, right, top) and TeX's box (height, depth,
// width), seven integers in scaled points. Both passes and the previews'
// front end read them here.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

// The seven integers of a page's special, in scaled points.
struct TightpageBorder {
  int32_t left = 0, bottom = 0, right = 0, top = 0;  // preview's border (negative outwards for left, bottom)
  int32_t height = 0, depth = 0, width = 0;          // TeX's box
};

// Whether a special is the header that turns tightpage boxes on.
inline bool IsTightpageHeader(std::string_view special) {
  constexpr std::string_view kHeader = "!/preview@tightpage true def";
  return special.substr(0, kHeader.size()) == kHeader;
}

// The special's numbers, or nothing when it is not seven integers after
// "ps::" (separated by blanks).
inline std::optional<TightpageBorder> ReadTightpageSpecial(std::string_view special) {
  constexpr std::string_view kPagePrefix = "ps::";
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (special.substr(0, kPagePrefix.size()) != kPagePrefix) return std::nullopt;
  int32_t values[7];
  size_t i = kPagePrefix.size();
  for (int32_t& value : values) {
    while (i < special.size() && blank(special[i])) ++i;
    bool negative = false;
    if (i < special.size() && (special[i] == '-' || special[i] == '+')) negative = special[i++] == '-';
    const size_t digitsStart = i;
    int64_t magnitude = 0;
    while (i < special.size() && special[i] >= '0' && special[i] <= '9') {
      magnitude = magnitude * 10 + (special[i++] - '0');
      if (magnitude > std::numeric_limits<int32_t>::max()) return std::nullopt;
    }
    if (i == digitsStart) return std::nullopt;
    if (i < special.size() && !blank(special[i])) return std::nullopt;
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  }
  while (i < special.size() && blank(special[i])) ++i;
  if (i != special.size()) return std::nullopt;
  return TightpageBorder{values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

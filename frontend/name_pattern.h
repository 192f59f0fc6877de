// The page-number patterns of output file names: %d, %0Nd (N from 1 to 9)
// and %%, and %f (the document's base name) where a caller gives one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace frontend {

// Walks a pattern: literal(text) for each stretch meant as it is (a %f's
// base name among them) and number(width) for each %d (width 0) or %0Nd.
// Returns npos, or the place of the first %-sequence it does not take (%f
// too when base is null).
template <typename Literal, typename Number>
size_t WalkNamePattern(std::string_view pattern, const std::string* base, Literal literal, Number number) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      literal(pattern.substr(i, 1));
    } else if (pattern.compare(i, 2, "%%") == 0) {
      literal(std::string_view("%"));
      i += 1;
    } else if (base != nullptr && pattern.compare(i, 2, "%f") == 0) {
      literal(std::string_view(*base));
      i += 1;
    } else if (pattern.compare(i, 2, "%d") == 0) {
      number(0);
      i += 1;
    } else if (i + 3 < pattern.size() && pattern[i + 1] == '0' && pattern[i + 2] >= '1' && pattern[i + 2] <= '9' &&
               pattern[i + 3] == 'd') {
      number(pattern[i + 2] - '0');
      i += 3;
    } else {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace frontend

// File names of preview runs.
#include "frontend/dvipng_names.h"

#include <cstdio>

namespace frontend {

namespace {

// Walks a pattern: literal(text) for each stretch meant as it is and
// number(width) for %d (width 0) or %0Nd. False at the first other
// %-sequence, with it in `bad`.
template <typename Literal, typename Number>
bool WalkPattern(const std::string& pattern, const std::string& base, Literal literal, Number number,
                 std::string& bad) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      literal(std::string(1, pattern[i]));
    } else if (pattern.compare(i, 2, "%%") == 0) {
      literal("%");
      i += 1;
    } else if (pattern.compare(i, 2, "%f") == 0) {
      literal(base);
      i += 1;
    } else if (pattern.compare(i, 2, "%d") == 0) {
      number(0);
      i += 1;
    } else if (i + 3 < pattern.size() && pattern[i + 1] == '0' && pattern[i + 2] >= '1' && pattern[i + 2] <= '9' &&
               pattern[i + 3] == 'd') {
      number(pattern[i + 2] - '0');
      i += 3;
    } else {
      bad = pattern.substr(i, 2);
      return false;
    }
  }
  return true;
}

}  // namespace

std::string PreviewNames::FileName(long number) const {
  std::string name, unused;
  WalkPattern(
      pattern, base, [&](const std::string& text) { name += text; },
      [&](int width) {
        char digits[32];
        snprintf(digits, sizeof digits, "%0*ld", width, number);
        name += digits;
      },
      unused);
  return name;
}

std::string DviBaseName(const std::string& file) {
  if (file == "-") return "stdin";
  std::string name = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dvi") == 0) name.resize(name.size() - 4);
  return name;
}

bool ChoosePreviewNames(const std::string& option, const std::string& file, PreviewFlavour flavour,
                        PreviewNames& names, std::string& reason) {
  names.base = DviBaseName(file);
  // The defaults are in the current folder; the base name is put in
  // through %f, so that a % in it is never read as a sequence.
  names.pattern = !option.empty() ? option : flavour == PreviewFlavour::Dvipng ? "%f%d.png" : "%f-%d.png";
  int numbers = 0;
  std::string bad;
  if (!WalkPattern(
          names.pattern, names.base, [](const std::string&) {}, [&](int) { ++numbers; }, bad)) {
    reason = "-o " + option + ": " + bad + " is not one of %d, %0Nd (N from 1 to 9), %f and %%";
    return false;
  }
  if (numbers > 1) {
    reason = "-o " + option + ": the page's number may appear once";
    return false;
  }
  names.numbered = numbers == 1;
  return true;
}

}  // namespace frontend

// The colour options, read with the colour reader both passes share.
#include "frontend/colour_options.h"

#include <cstring>

#include "colour/colour_reader.h"

namespace frontend {

// The match is exact, so any other casing such as TRANSPARENT goes to the colour reader. into is
// written only on success; a refused text leaves its earlier value.
bool TakeColour(const char* text, bool background, std::string& into, std::string& reason) {
  const bool transparent = background && (strcmp(text, "Transparent") == 0 || strcmp(text, "transparent") == 0);
  if (!transparent && !colour::ReadColour(text)) {
    reason = std::string("cannot read colour \"") + text + "\" (forms: " + colour::kColourForms + ")";
    return false;
  }
  into = text;
  return true;
}

bool TakeGamma(const char* text, std::string& into, std::string& reason) {
  // Digits with at most one decimal point among them, and not all zeros.
  const size_t length = strlen(text);
  const size_t digits = strspn(text, "0123456789");
  const char* fraction = text + digits;
  const bool point = *fraction == '.';
  const size_t fractionDigits = point ? strspn(fraction + 1, "0123456789") : 0;
  // The parts must account for the whole text and hold a digit: "1.5" gives 1 + (1 + 1) = 3, its
  // length, while "1.2.3" reaches 3 of 5 and "." has no digit. "5." and ".5" both pass.
  const bool wellFormed = digits + (point ? 1 + fractionDigits : 0) == length && digits + fractionDigits > 0;
  // A text made up of zeros and points is zero: "0.00" is refused, but in "0.01" the span stops at
  // 3 of 4.
  if (!wellFormed || strspn(text, "0.") == length) {
    reason = std::string("--gamma wants a positive number, not \"") + text + "\"";
    return false;
  }
  into = text;
  return true;
}

void AddColourArguments(const ColourChoice& choice, std::vector<std::string>& argv) {
  if (!choice.foreground.empty()) argv.insert(argv.end(), {"-f", choice.foreground});
  if (!choice.background.empty()) argv.insert(argv.end(), {"-b", choice.background});
  if (!choice.gamma.empty()) argv.insert(argv.end(), {"-g", choice.gamma});
}

}  // namespace frontend

// Lengths in TeX's units, read into inches.
#include "frontend/dvipng_lengths.h"

#include <cstddef>

namespace frontend {

namespace {

struct Unit {
  const char* name;
  double inches;  // one unit, in inches
};

// A didot point is 1238/1157 points, a cicero 12 of them; 65536 scaled
// points make a point, 72.27 points an inch.
constexpr double kPoint = 1.0 / 72.27;
constexpr double kDidot = 1238.0 / 1157.0 * kPoint;
constexpr Unit kUnits[] = {
    {"in", 1.0},         {"cm", 1.0 / 2.54}, {"mm", 1.0 / 25.4},  {"pt", kPoint},           {"bp", 1.0 / 72.0},
    {"pc", 12 * kPoint}, {"dd", kDidot},     {"cc", 12 * kDidot}, {"sp", kPoint / 65536.0},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ReadLengthInches(std::string_view text, double& inches, std::string& warning, std::string& reason) {
  // An optional sign, digits with at most one point among or before them.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0;
  double scale = 0;  // the weight of the next digit after the point, or 0 before it
  bool digits = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digits = true;
      if (scale == 0) {
        value = value * 10 + (text[i] - '0');
      } else {
        value += (text[i] - '0') * scale;
        scale /= 10;
      }
    } else if (text[i] == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  const std::string notLength =
      "\"" + std::string(text) + "\" is not a length (a number and a unit: in, cm, mm, pt, bp, pc, dd, cc, sp)";
  if (!digits) {
    reason = notLength;
    return false;
  }
  const std::string_view unit = text.substr(i);
  double perUnit = 1.0;
  bool known = false;
  for (const Unit& u : kUnits) {
    if (unit == u.name) {
      perUnit = u.inches;
      known = true;
    }
  }
  if (!known)
    warning = "length \"" + std::string(text) + "\" has no unit of in, cm, mm, pt, bp, pc, dd, cc, sp; taken as inches";
  // A length past a million inches is no page's.
  if (value * perUnit > 1e6) {
    reason = "\"" + std::string(text) + "\" is longer than a million inches";
    return false;
  }
  inches = (negative ? -value : value) * perUnit;
  return true;
}

bool ReadLengthPair(std::string_view text, double& first, double& second, std::string& warning, std::string& reason) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    reason = "\"" + std::string(text) + "\" is not a pair of lengths (two joined by a comma: 3.2in,-1cm)";
    return false;
  }
  std::string secondWarning;
  if (!ReadLengthInches(text.substr(0, comma), first, warning, reason)) return false;
  if (!ReadLengthInches(text.substr(comma + 1), second, secondWarning, reason)) return false;
  if (warning.empty()) warning = secondWarning;
  return true;
}

}  // namespace frontend

// preview.sty's tightpage specials and the boxes they make.
#include "frontend/dvipng_tightpage.h"

#include <limits>

namespace frontend {

namespace {

constexpr std::string_view kHeader = "!/preview@tightpage true def";
constexpr std::string_view kPagePrefix = "ps::";

// Scaled points to pixels, exactly: a pixel is 7227 x 65536 / (100 N)
// scaled points. The products stay far inside 64 bits: |sp| < 2^33 and
// 100 N < 2^24.
constexpr int64_t kSpPerHundredthInch = 7227LL * 65536;

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDivide(int64_t a, int64_t b) { return -FloorDivide(-a, b); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool IsTightpageHeader(std::string_view special) { return special.substr(0, kHeader.size()) == kHeader; }

std::optional<TightpageBorder> ReadTightpageSpecial(std::string_view special) {
  if (special.substr(0, kPagePrefix.size()) != kPagePrefix) return std::nullopt;
  int32_t values[7];
  size_t i = kPagePrefix.size();
  for (int32_t& value : values) {
    while (i < special.size() && IsBlank(special[i])) ++i;
    bool negative = false;
    if (i < special.size() && (special[i] == '-' || special[i] == '+')) negative = special[i++] == '-';
    const size_t digitsStart = i;
    int64_t magnitude = 0;
    while (i < special.size() && special[i] >= '0' && special[i] <= '9') {
      magnitude = magnitude * 10 + (special[i++] - '0');
      if (magnitude > std::numeric_limits<int32_t>::max()) return std::nullopt;
    }
    if (i == digitsStart) return std::nullopt;
    if (i < special.size() && !IsBlank(special[i])) return std::nullopt;
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  }
  while (i < special.size() && IsBlank(special[i])) ++i;
  if (i != special.size()) return std::nullopt;
  return TightpageBorder{values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

PixelBox TightpageBox(const TightpageBorder& b, int pixelsPerInch) {
  const int64_t n = 100LL * pixelsPerInch;
  const auto scaled = [n](int64_t sp) { return sp * n; };
  return {FloorDivide(scaled(b.left), kSpPerHundredthInch),
          FloorDivide(scaled(-(int64_t{b.height} + b.top)), kSpPerHundredthInch),
          CeilDivide(scaled(int64_t{b.width} + b.right), kSpPerHundredthInch),
          CeilDivide(scaled(int64_t{b.depth} - b.bottom), kSpPerHundredthInch)};
}

PixelBox TightpageBoxOnPage(const TightpageBorder& border, int pixelsPerInch, PixelPoint origin) {
  const PixelBox box = TightpageBox(border, pixelsPerInch);
  const int64_t baseline = origin.row + 1;
  return {origin.column + box.left, baseline + box.top, origin.column + box.right, baseline + box.bottom};
}

}  // namespace frontend

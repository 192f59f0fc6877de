// preview.sty's tightpage specials and the boxes they make.
#include "frontend/dvipng_tightpage.h"

#include <limits>

namespace frontend {

namespace {


// Scaled points to pixels, exactly: a pixel is 7227 x 65536 / (100 N)
// scaled points. The products stay far inside 64 bits: |sp| < 2^33 and
// 100 N < 2^24.
constexpr int64_t kSpPerHundredthInch = 7227LL * 65536;

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDivide(int64_t a, int64_t b) { return -FloorDivide(-a, b); }

}  // namespace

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

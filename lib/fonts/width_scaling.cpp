// TeX's integer scaling of fix_word widths by a font's size.
#include "fonts/width_scaling.h"

#include "base/report.h"
#include "fonts/font.h"

namespace {

// TeX's scaling of fix_words by z. The fix_word's low three bytes are
// multiplied by z one byte at a time, so that every partial product stays
// below 2^31 once z has been halved below 2^23; each halving costs one
// place of the final shift. alpha is 16 z, the weight of a top byte of
// 255 (a negative fix_word).
struct Scaler {
  int32_t z;      // reduced scaled size
  int32_t shift;  // right shift after the byte products
  int32_t alpha;  // 16 times the unreduced scaled size
  int64_t wide;   // the unreduced scaled size, for the out-of-range path
  bool exact;     // z outside [0, 2^27): scale in 64 bits instead
};

Scaler MakeScaler(int32_t z) {
  Scaler s{z, 4, 0, z, false};
  if (z < 0 || z >= (1 << 27)) {
    // Here 16 z would overflow or the shift would turn negative. TeX
    // never produces such sizes; the exact product, saturated to 32 bits,
    // keeps the result defined.
    s.exact = true;
    return s;
  }
  s.alpha = 16 * z;
  while (s.z > 8388607) {
    s.z >>= 1;
    --s.shift;
  }
  return s;
}

// The scaled value of a fix_word with its top byte a; a top byte other
// than 0 counts as 255.
int32_t Scale(const Scaler& s, int32_t fixWord) {
  uint32_t bits = static_cast<uint32_t>(fixWord);
  int32_t b = static_cast<int32_t>((bits >> 16) & 0xff);
  int32_t c = static_cast<int32_t>((bits >> 8) & 0xff);
  int32_t d = static_cast<int32_t>(bits & 0xff);
  bool negative = (bits >> 24) != 0;
  if (s.exact) {
    int64_t v = static_cast<int64_t>(bits & 0xffffff) - (negative ? 0x1000000 : 0);
    int64_t r = (v * s.wide) >> 20;
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(r);
  }
  int32_t r = ((((d * s.z) >> 8) + c * s.z) >> 8) + b * s.z;
  r >>= s.shift;
  return negative ? r - s.alpha : r;
}

inline bool BadTopByte(int32_t fixWord) {
  uint32_t a = static_cast<uint32_t>(fixWord) >> 24;
  return a != 0 && a != 255;
}

}  // namespace

int32_t ScaleOneWidth(int32_t fixWord, int32_t z) {
  Scaler s = MakeScaler(z);
  if (fixWord == 0) return 0;
  if (BadTopByte(fixWord)) ReportWarning("bad TFM width! [ScaleOneWidth]");
  return Scale(s, fixWord);
}

void ScaleGlyphWidths(Font* font, int lo, int hi) {
  Scaler s = MakeScaler(font->scaledSize);
  for (int code = lo; code < hi; ++code) {
    Glyph* g = GlyphSlot(font, code);
    if (g == nullptr) continue;
    int32_t w = g->tfmWidth;
    if (w == 0) {
      g->dviWidth = 0;
      continue;
    }
    if (BadTopByte(w)) ReportWarning("\"%s\", glyph %d: bad TFM width", font->path, code);
    g->dviWidth = Scale(s, w);
  }
}

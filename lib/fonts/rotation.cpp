// Quarter turns of glyph rasters and their shape metrics.
#include "fonts/rotation.h"

#include <cstdint>
#include <cstdlib>

#include "base/report.h"
#include "fonts/font.h"

void SetRotation(Glyph* glyph, int rotation) {
  if (rotation < 0 || rotation > 3) ReportFatal(0, "bad rotation value %d", rotation);
  if (glyph->raster == nullptr) {
    glyph->rotation = static_cast<int16_t>(rotation);
    return;
  }
  while (glyph->rotation != rotation) {
    RotateQuarter(glyph);
    glyph->rotation = static_cast<int16_t>((glyph->rotation + 3) & 3);
  }
}

namespace {

// Transposes an 8 by 8 block of dots held as eight bytes, the first in the
// most significant byte, the leftmost dot in each byte's top bit: dot
// (row r, column c) goes to (row c, column r).
inline uint64_t Transpose8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

}  // namespace

// The old top row becomes the new rightmost column and the old left
// column the new top row: old pixel (i, j) goes to (j, h - 1 - i).
//
// The turn works on blocks of 8 by 8 dots. Byte k of a new row holds new
// columns 8k to 8k + 7, which are the old rows h - 1 - 8k down to
// h - 8 - 8k; the bytes of those eight old rows at byte column b, read as
// one block and transposed, are byte k of the new rows 8b to 8b + 7.
// Old rows above the raster (past its top for the last k) read as blank,
// which leaves the new rows' padding bits 0.
void RotateQuarter(Glyph* glyph) {
  const int32_t h = glyph->height;
  const int32_t w = glyph->width;
  const size_t oldRow = (static_cast<size_t>(w) + 7) / 8;
  const size_t newRow = (static_cast<size_t>(h) + 7) / 8;
  auto* turned = static_cast<uint8_t*>(calloc(static_cast<size_t>(w) * newRow + 1, 1));
  if (turned == nullptr) ReportFatal(-1, "out of memory");

  const uint8_t* old = glyph->raster;
  for (size_t k = 0; k < newRow; ++k) {
    const uint8_t* rows[8];
    for (int t = 0; t < 8; ++t) {
      const int64_t i = int64_t{h} - 1 - 8 * static_cast<int64_t>(k) - t;
      rows[t] = i >= 0 ? old + static_cast<size_t>(i) * oldRow : nullptr;
    }
    for (size_t b = 0; b < oldRow; ++b) {
      uint64_t x = 0;
      for (int t = 0; t < 8; ++t)
        if (rows[t] != nullptr) x |= uint64_t{rows[t][b]} << (56 - 8 * t);
      if (x == 0) continue;
      x = Transpose8(x);
      const size_t j0 = 8 * b;
      const size_t count = static_cast<size_t>(w) - j0 < 8 ? static_cast<size_t>(w) - j0 : 8;
      uint8_t* dest = turned + j0 * newRow + k;
      for (size_t s = 0; s < count; ++s, dest += newRow)
        *dest = static_cast<uint8_t>(x >> (56 - 8 * s));
    }
  }

  const int32_t oldY = glyph->yOrigin;
  glyph->height = w;
  glyph->width = h;
  glyph->yOrigin = glyph->xOrigin;
  glyph->xOrigin = h - 1 - oldY;
  NoteRasterBytes(static_cast<int64_t>(w) * static_cast<int64_t>(newRow) -
                  static_cast<int64_t>(h) * static_cast<int64_t>(oldRow));
  free(glyph->raster);
  glyph->raster = turned;
}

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

// The old top row becomes the new rightmost column and the old left
// column the new top row: old pixel (i, j) goes to (j, h - 1 - i).
void RotateQuarter(Glyph* glyph) {
  const int32_t h = glyph->height;
  const int32_t w = glyph->width;
  const size_t oldRow = (static_cast<size_t>(w) + 7) / 8;
  const size_t newRow = (static_cast<size_t>(h) + 7) / 8;
  auto* turned = static_cast<uint8_t*>(calloc(static_cast<size_t>(w) * newRow + 1, 1));
  if (turned == nullptr) ReportFatal(-1, "out of memory");

  const uint8_t* old = glyph->raster;
  for (int32_t i = 0; i < h; ++i) {
    const uint8_t* row = old + static_cast<size_t>(i) * oldRow;
    const size_t col = static_cast<size_t>(h - 1 - i);
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (col & 7));
    uint8_t* dest = turned + col / 8;
    for (size_t byte = 0; byte < oldRow; ++byte) {
      unsigned v = row[byte];
      while (v != 0) {
        // Highest set bit first: pixel j = 8 * byte + (7 - bit number).
        int top = 31 - __builtin_clz(v);
        v &= ~(1u << top);
        size_t j = byte * 8 + static_cast<size_t>(7 - top);
        if (j < static_cast<size_t>(w)) dest[j * newRow] |= bit;
      }
    }
  }

  const int32_t oldY = glyph->yOrigin;
  glyph->height = w;
  glyph->width = h;
  glyph->yOrigin = glyph->xOrigin;
  glyph->xOrigin = h - 1 - oldY;
  free(glyph->raster);
  glyph->raster = turned;
}

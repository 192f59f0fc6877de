// Test-only helpers for the raster font drivers: opening a font through a
// driver, dumping glyphs as text, and a writer of PXL files (nothing else
// writes them any more) fed with decoded glyphs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/font.h"

namespace pxlwrite {

// One directory entry and its rows in the raster layout of the glyph cache
// ((width + 7) / 8 bytes a row).
struct PxlGlyph {
  int32_t width = 0, height = 0;    // written as 16-bit fields
  int32_t xOffset = 0, yOffset = 0;
  int32_t tfmWidth = 0;
  std::vector<uint8_t> rows;        // empty: raster pointer 0
  int64_t pointerOverride = -1;     // >= 0: write this raster pointer instead
};

struct PxlFont {
  std::array<PxlGlyph, 128> glyphs;
  uint32_t checksum = 0;
  int32_t magnification = 1000;
  int32_t designSize = 10 << 20;
  int32_t id = 1001;
  uint8_t padding = 0;  // value of the bytes that fill rows out to whole words
};

// The bytes of a PXL file: the id word, every raster with its rows padded
// to 32-bit words, the directory of 128 entries of 16 bytes (raster
// pointers in words from the start of the file) and the five-word trailer.
std::string WritePxl(const PxlFont& font);

// The glyphs 0-127 of an opened font (loaded through the glyph cache, with
// rasters when the font has them) as PXL data.
PxlFont FromFont(Font* font);

// A new Font for path opened by the driver, or null (errno kept) when the
// open fails.
Font* OpenFont(const FontOps& ops, const std::string& path, bool rasters);

// The raster as rows of '*' and '.', one line each.
std::string Art(const Glyph* glyph);

// Rows of '*' and '.' as raster bytes ((width + 7) / 8 a row).
std::vector<uint8_t> Bits(const std::vector<std::string>& art);

}  // namespace pxlwrite

// Fonts, glyphs, the raster layout and the glyph cache.
//
// Raster layout, produced by every driver: rows from top to bottom, each
// (width + 7) / 8 bytes with nothing between rows, the most significant bit
// the leftmost pixel, a set bit ink, the bits beyond width zero. A glyph of
// zero height or width has no raster.
#pragma once

#include <cstddef>
#include <cstdint>

struct Font;

// Whether a font type stands in for missing fonts, and with what.
enum class FontFallback {
  kNone,        // an ordinary type
  kBoxes,       // draws each glyph's box
  kWhiteSpace,  // leaves white space
};

// A font type's driver. open owns fd from the call on; openBytes opens the
// same font from the file's bytes, which stay the caller's.
struct FontOps {
  const char* name;  // type name in the configuration file
  FontFallback fallback;
  double resolutionFactor;  // dpi multiplier giving a template's resolution number
  int (*open)(Font* font, int fd);
  int (*openBytes)(Font* font, const uint8_t* data, size_t size);
  int (*getgly)(Font* font, int lo, int hi);
  int (*rasterise)(Font* font, int lo, int hi);
  void (*free)(Font* font);
};

constexpr int FONT_RASTERS = 1;

constexpr uint16_t GLYPH_VALID = 1;
constexpr int32_t GLYPH_NO_ESCAPEMENT = static_cast<int32_t>(0x89abcdefu);

struct Glyph {
  uint16_t flags;     // GLYPH_VALID
  int16_t rotation;   // quarter turns counterclockwise of raster and shape metrics
  uint8_t* raster;    // bitmap, or null
  int32_t height;     // rows
  int32_t width;      // columns
  int32_t yOrigin;    // reference row, from the top row
  int32_t xOrigin;    // reference column, from the left column
  int32_t tfmWidth;   // fix_word, units of the design size
  int32_t dviWidth;   // tfmWidth scaled by scaledSize, DVI units
  int32_t dx, dy;     // escapements in dots * 2^16, or GLYPH_NO_ESCAPEMENT
  int32_t pixelWidth; // free for the program (pass one: width in dots)
  int32_t code;
  uintptr_t driverData;  // free for the driver
};

struct Font {
  int flags;  // FONT_RASTERS
  const FontOps* ops;
  int32_t clientIndex;  // free for the program (pass one: stream font number)
  void* details;        // driver's private record, or null once released
  char* path;
  int32_t scaledSize;
  int32_t designSize;
  char* name;
  int32_t magnification;
  int32_t fileDesignSize;
  uint32_t checksum;
  int32_t spaceThreshold;
  int32_t backspaceThreshold;
  int32_t verticalThreshold;
  int32_t hppp, vppp;
  int32_t minCode, endCode;  // glyph range [minCode, endCode)
  Glyph** glyphs;            // endCode - minCode slots, indexed by code - minCode
};

// True when code lies in the font's glyph range.
inline bool InGlyphRange(const Font* font, int32_t code) {
  return code >= font->minCode && code < font->endCode;
}

// The slot of a code inside the range.
inline Glyph*& GlyphSlot(Font* font, int32_t code) { return font->glyphs[code - font->minCode]; }

// Records the range and makes an empty glyph table; 0, or -1 without memory.
int SetGlyphRange(Font* font, int32_t lowest, int32_t end);

// A pool record for code, with no escapement, no raster and zero fields.
Glyph* NewGlyph(int32_t code);

// Loads the metrics of the code's group of four; the code must lie in the
// range and its slot must be empty. Test GLYPH_VALID on the result.
Glyph* LoadGlyph(Font* font, int32_t code);

// The glyph's raster in the given rotation (0-3), or null for an empty glyph.
uint8_t* GetRaster(Glyph* glyph, Font* font, int rotation);

// The font's name, with " scaled %d" unless its magnification is 1000.
const char* FontDisplayName(const Font* font);

void FreeRaster(Glyph* glyph);

// Bytes of a glyph's raster in its present rotation.
inline int64_t RasterBytesOf(const Glyph* glyph) {
  return int64_t{(glyph->width + 7) / 8} * glyph->height;
}
// The raster bytes all glyphs hold (see MaxRasterBytes in base/budgets.h),
// and the change a turn of a raster or its release makes to them.
int64_t RasterBytesHeld();
void NoteRasterBytes(int64_t change);
void FreeGlyph(Font* font, Glyph* glyph);
void FreeFont(Font* font);

void ZeroBytes(void* area, ptrdiff_t count);
// Overlap-safe copy.
void CopyBytes(const void* source, void* destination, ptrdiff_t count);

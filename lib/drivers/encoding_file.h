// Encoding files (.enc): a PostScript array of 256 glyph names that
// re-encodes an outline font.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kGlyphNameSize = 128;  // room for any glyph name

// The glyph name of each code; ".notdef" where the code has no glyph.
struct Encoding {
  char names[256][kGlyphNameSize];
};

// Reads "/Name [ /glyph ... ] def" with exactly 256 names, PostScript
// comments anywhere. 0, or -1 with *error saying what is wrong.
int ReadEncoding(const uint8_t* data, size_t size, Encoding* encoding, const char** error);

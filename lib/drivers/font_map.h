// Font map files (the dvips and pdfTeX psfonts.map format): which outline
// file, encoding, slant and extension serve a TFM name.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kMapNameSize = 256;  // room for any name or file of a map line

// One map line, parsed. Empty texts are absent; slant 0 and extend 1 are
// the untransformed font.
struct MapEntry {
  char tfmName[kMapNameSize];
  char psName[kMapNameSize];
  char fontFile[kMapNameSize];      // the outline file, e.g. cmr10.pfb
  char encodingFile[kMapNameSize];  // e.g. 8r.enc
  char encodingName[kMapNameSize];  // the vector named before ReEncodeFont
  double slant;
  double extend;
};

// Parses one line (without its newline). True with the entry filled for a
// font line; false for a comment or blank line (*error null) and for a
// malformed line (*error says what is wrong).
bool ParseMapLine(const char* line, size_t length, MapEntry* entry, const char** error);

// Looks the TFM name up in a whole map file: 1 with the entry of the first
// line naming it, 0 when no line does, -1 when that line is malformed
// (*error says why and *lineNumber counts from 1). Lines of other fonts
// are not parsed.
int FindMapEntry(const uint8_t* data, size_t size, const char* tfmName, MapEntry* entry,
                 int* lineNumber, const char** error);

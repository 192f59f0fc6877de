// What the "vf" font type offers besides its record: a virtual font's
// local fonts and character packets, read from a VF file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fonts/font.h"

// One fnt_def of a VF file. scaledSize is a fix_word relative to the
// virtual font's own size; designSize a fix_word in points.
struct VfLocalFont {
  int32_t number;
  uint32_t checksum;
  int32_t scaledSize;
  int32_t designSize;
  char* name;  // area and name, terminated
};

// The DVI code that stands for one character.
struct VfPacket {
  const uint8_t* dvi;  // inside the VfFile's bytes; null when the code has no packet
  uint32_t length;
  int32_t tfmWidth;    // fix_word
  int32_t pushDepth;   // deepest nesting of its own push commands
};

// Every code a packet may stand for; the page stream's codes.
constexpr int32_t VfCodes = 256;

struct VfFile {
  uint8_t* bytes;  // a copy of the file, which the packets point into
  size_t size;
  uint32_t checksum;
  int32_t designSize;  // fix_word, points
  VfLocalFont* fonts;
  int32_t fontCount;
  int32_t minCode, endCode;  // the codes with packets lie in [minCode, endCode)
  VfPacket packets[VfCodes];
};

// Reads and checks a whole VF file: the preamble, the font definitions, the
// packets (each command and its parameters inside the packet, a font number
// defined by the file, no more pops than pushes, dimensions below 16 design
// sizes) and the postamble. 0 with *out filled (it owns a copy of the
// bytes), or -1 with a one-line reason in reason.
int ReadVfFile(const uint8_t* data, size_t size, VfFile* out, char* reason, size_t reasonSize);

// Releases what ReadVfFile filled in.
void FreeVfFile(VfFile* file);

// The VfFile of a font opened by the "vf" type, or null for other fonts.
const VfFile* VirtualFontFile(const Font* font);

// The local font of a VF font number, or null.
const VfLocalFont* FindVfLocalFont(const VfFile* file, int32_t number);

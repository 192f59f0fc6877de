// Passing over a font definition among the pages, byte for byte.
#include "dvi/skip_font_def.h"

#include "base/bigendian_input.h"

void SkipFontDef(FILE* stream) {
  ReadSigned4(stream);  // checksum
  ReadSigned4(stream);  // scaled size
  ReadSigned4(stream);  // design size
  int area = ReadUnsigned1(stream);
  int name = ReadUnsigned1(stream);
  for (int i = area + name; i > 0; --i) ReadSigned1(stream);
}

// Walking a DVI postamble: its parameters and its font definitions.
#pragma once

#include <cstdint>
#include <cstdio>

struct PostambleInfo {
  int32_t pagePointer;
  int32_t numerator;
  int32_t denominator;
  int32_t dviMag;
  int32_t maxHeight;
  int32_t maxWidth;
  int32_t maxStack;   // signed 16-bit as read
  int32_t pageCount;  // signed 16-bit as read
};

struct FontDef {
  const char* name;  // area and name, terminated; valid during the call
  int32_t areaLength;
  int32_t nameLength;
  int32_t number;
  int32_t checksum;
  int32_t scaledSize;
  int32_t designSize;
};

using PostambleHandler = void (*)(const PostambleInfo* info);
using FontDefHandler = void (*)(const FontDef* def);

// Finds the postamble, reads it and hands every font definition over.
void ScanPostamble(FILE* stream, PostambleHandler onPostamble, FontDefHandler onFontDef);

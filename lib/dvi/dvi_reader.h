// The process-wide state of the DVI file being read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dvi/units.h"
#include "base/int_table.h"

struct Font;

struct DviPosition {
  int32_t h, v;    // DVI units from the page's top-left corner
  int32_t hh, vv;  // device dots, accumulated with drift correction
  int32_t w, x, y, z;
};

struct DviInfo {
  Conversion* conversion;  // the process-wide TheConversion
  int32_t userMag;         // thousandths; set before ReadDviInfo
  int32_t maxDrift;        // dots; set before ReadDviInfo
  int32_t numerator;
  int32_t denominator;
  int32_t dviMag;
  int32_t maxHeight;  // l of the postamble
  int32_t maxWidth;   // u of the postamble
  DviPosition* stack;
  int32_t stackSize;  // entries the stack has room for (the postamble's s)
  int32_t stackTop;   // index of the next free entry
  DviPosition pos;
  DviPosition startPos;
  IntTable* fonts;  // DVI font number -> Font*
  FILE* input;
};

extern DviInfo Dvi;

using FontLoader = Font* (*)(const char* name, int32_t scaledSize, int32_t designSize);
using RuleHandler = void (*)(int32_t heightDots, int32_t widthDots);
using PageHandler = void (*)(const int32_t counts[10]);

// Reads the postamble and every font definition, checks the preamble and
// leaves Dvi.input at the first page. Every failure ends the run.
void ReadDviInfo(FILE* input, FontLoader loader, int32_t dpi, int32_t hOffset, int32_t vOffset);

// The Font of a DVI font number; an undefined number ends the run.
Font* FindDviFont(int32_t number);

// Reads set_rule/put_rule parameters and hands the rounded-up dot sizes
// to handler; with advance, moves h and hh by the width.
void DviRule(RuleHandler handler, bool advance);

// Reads bop parameters, resets the position and the stack, calls handler.
void DviBeginPage(PageHandler handler);

struct PostambleInfo;
struct FontDef;

// The two handlers ReadDviInfo gives ScanPostamble, and its last step;
// exposed for tests.
void OnPostamble(const PostambleInfo* info);
void OnFontDef(const FontDef* def);
void CheckPreamble();

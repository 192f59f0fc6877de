// The font types: every driver's record and the one list the font search
// looks type names up in. A new font format is a driver file that defines
// its record, declared here and listed in registry.cpp.
#pragma once

#include <span>

#include "fonts/font.h"

extern const FontOps PkOps;     // drivers/pk.cpp
extern const FontOps GfOps;     // drivers/gf.cpp
extern const FontOps PxlOps;    // drivers/pxl.cpp
extern const FontOps BoxOps;    // drivers/metric_types.cpp, as the next three
extern const FontOps BlankOps;
extern const FontOps TfmOps;
extern const FontOps InvisOps;
extern const FontOps Type1Ops;   // drivers/type1.cpp: outline fonts through FreeType
extern const FontOps VfOps;     // drivers/vf.cpp: virtual fonts, for the first pass only

// Every font type, in the order their names are looked up.
std::span<const FontOps* const> FontTypes();

// The registered type of that exact name (case counts), or null.
const FontOps* FindFontType(const char* name);

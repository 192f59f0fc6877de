// The font configuration file and the font search.
#pragma once

#include <cstdint>

#include "fonts/font.h"

// Reads the configuration file (path, else $TEXFONTDESC, else the default)
// once; a second call is fatal.
void FontConfigInit(const char* path);

// Finds and opens a font for metrics only / with rasters. Null when none
// is found, with errno set and *path the first path tried (or null).
Font* FindFont(const char* name, int32_t scaledSize, int32_t designSize, const char* engine,
               const char** path);
Font* FindRasterFont(const char* name, int32_t scaledSize, int32_t designSize,
                     const char* engine, const char** path);

// Parses one configuration file into search entries.
void ReadFontConfig(const char* path);

// Expands a path template into out (1024 bytes).
void ExpandPathTemplate(char* out, const char* pathTemplate, const char* fontName, int number);

// Copies the name without its trailing digits into out (size bytes).
void FontBaseName(const char* name, char* out, int size);

// A new copy of text; fatal when memory runs out.
char* SaveString(const char* text);

// Forgets the configuration and its entries so that FontConfigInit may run
// again; for tests and fuzzing harnesses only.
void ResetFontConfig();

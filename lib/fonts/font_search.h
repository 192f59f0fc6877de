// The font configuration file and the font search.
#pragma once

#include <cstdint>

#include "fonts/font.h"

// Reads the configuration file (path, else $TEXFONTDESC, else the default
// file, or the installed configuration when the default file does not
// exist) once; a second call is fatal.
void FontConfigInit(const char* path);

// The configuration installed with the programs when TEXFONTDESC is unset
// and the default file does not exist: share/pagerast/texlive.fontdesc
// beside the running program's bin/ folder, else the path the build
// configured, whichever exists first; else null.
const char* InstalledFontConfig();

// For tests only: look for the installed configuration at path alone
// (null: as the programs do).
void SetInstalledFontConfig(const char* path);

// Whether the first entry FindRasterFont asks for the engine's fonts is a
// TeX Live one (fallback and vf entries are never asked first): every
// search then starts by setting TeX Live's file search up. Reads the
// configuration first if it has not been read.
bool RasterSearchStartsWithTexLive(const char* engine);

// Finds and opens a font for metrics only / with rasters. Null when none
// is found, with errno set and *path the first path tried (or null).
Font* FindFont(const char* name, int32_t scaledSize, int32_t designSize, const char* engine,
               const char** path);
// FindFont also finds virtual fonts (the "vf" type); FindMetricFont and
// FindRasterFont pass over "vf" entries: the first for a virtual font's
// own TFM metrics (it asks only the TFM-based types), the second because a virtual font has no shapes and
// the second pass only ever draws the real fonts it uses. The path of a
// VF file tried and not found is never the one *path returns.
Font* FindMetricFont(const char* name, int32_t scaledSize, int32_t designSize,
                     const char* engine, const char** path);
// mayMake false: a PK file TeX Live lacks is not made (the first pass
// could not make it).
Font* FindRasterFont(const char* name, int32_t scaledSize, int32_t designSize,
                     const char* engine, const char** path, bool mayMake = true);

// A new font of the given type as the search makes it before the driver's
// open: copies of path and name, the sizes, the magnification 1000 s / d
// rounded, the movement thresholds from s, and flags (FONT_RASTERS or 0);
// every other field 0. Null, with errno ENOMEM, when memory runs out.
Font* NewFont(const FontOps* ops, const char* path, const char* name, int32_t scaledSize,
              int32_t designSize, int flags);

// Releases a font that no driver holds (its open failed or never ran).
void DiscardFont(Font* font);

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

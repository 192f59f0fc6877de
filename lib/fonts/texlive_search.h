// Asking TeX Live's own file search (kpathsea) for a font's file, with
// missing PK files made on demand by mktexpk.
#pragma once

#include <cstddef>
#include <cstdint>

struct FontOps;

// Sets TeX Live's file search up now instead of at the first question, so
// that a program may do it while it waits for something else; false when
// it cannot be set up. Later calls do nothing.
bool TexLiveSetUp();

// Whether TeX Live can look for files of this font type: pk and gf glyph
// files, TFM files for the metric types, VF files, and for type1 the font
// map psfonts.map.
bool TexLiveSearches(const FontOps* type);

// Finds the font's file of the given type at `dpi` dots per inch (glyph
// files; any resolution within `slop` of it is taken, the nearest first)
// and writes its path into out (size bytes). Glyph files are looked for
// among TeX Live's PK files of the device's METAFONT mode (RunDevice: cx
// at 300 by default; the device of the first glyph file asked for serves
// the whole process), named NAME.DPIpk or dpiDPI/NAME.pk. A missing PK
// file of a font with a METAFONT source is made with mktexpk in that mode
// and its base resolution when
// mayMake allows and MKTEXPK is not 0; each one made is reported in one
// line, and one that cannot be made in one warning, once a run: a font and
// resolution mktexpk could not make is not asked for again. False when
// nothing is found; `wanted` then names the file looked for. A name TeX
// Live could not hold (IsTexFontName) is refused with one warning a run
// and never reaches TeX Live.
bool TexLiveFind(const FontOps* type, const char* name, int32_t dpi, int slop, bool mayMake, char* out,
                 size_t size, char* wanted, size_t wantedSize);

// Whether the name is one a TeX font can have: a letter or digit, then
// letters, digits and "_ . + -". TeX Live's own names are all of this
// kind; anything else ($VAR, ~user, a leading "-", blanks, control
// characters) would be expanded by its file search or taken for an option
// of mktexpk.
bool IsTexFontName(const char* name);

// How many PK files mktexpk failed to make in this run so far.
int TexLiveFailedMakes();

// Whether TeX Live has the font's METAFONT source (name.mf), from which
// mktexpk makes its PK files. A font without one has no PK file but what
// another program made; the search then asks for its outline first. True
// too when the name is not for TeX Live (empty, a path) or kpathsea cannot
// start, so that such a font is searched for in the configuration's order.
bool TexLiveHasMetafontSource(const char* name);

// The files an outline font draws on besides its map.
enum class TexLiveFile { kTfm, kType1, kEncoding };

// Finds a file of that kind by its name (cmr10.pfb, 8r.enc, cmr10 for a
// TFM file) and writes its path into out (size bytes); false when TeX Live
// has none or the name is not a TeX font name.
bool TexLiveFindFile(TexLiveFile kind, const char* name, char* out, size_t size);

// Finds a figure file as dvips does, along TeX Live's path for pictures
// (TEXPICTS, which is TEXINPUTS unless set), and writes its path into out
// (size bytes); false when TeX Live has none. The caller checks the name
// first: kpathsea expands "$", "~" and braces in it.
bool TexLiveFindFigure(const char* name, char* out, size_t size);

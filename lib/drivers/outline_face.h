// Outline files shared by the fonts drawn from them: each is read and
// parsed by FreeType once per process, however many fonts (sizes, encodings,
// slants) draw on it, and its glyph names are indexed once.
#pragma once

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

struct OutlineFace;

// The face of the outline file at path when one is held and the file is
// still the one read (same file, size and time); it then has one more user.
// Null when none is held.
OutlineFace* FindOutlineFace(const char* path);

// Holds a face made from bytes (the file at path, read whole): both are
// the record's from now on, and released with its last user. It has one
// user. Null, with nothing held and the face and bytes released, when
// memory runs out.
OutlineFace* AddOutlineFace(const char* path, uint8_t* bytes, FT_Face face);

// One user more.
void HoldOutlineFace(OutlineFace* outline);

// One user fewer; the last frees the face and its bytes.
void ReleaseOutlineFace(OutlineFace* outline);

FT_Face FaceOf(const OutlineFace* outline);

// The glyph of that name, as FT_Get_Name_Index gives it (the first glyph
// of the name; 0 for none), from an index made on the first call. -1 when
// memory for the index runs out.
int64_t GlyphByName(OutlineFace* outline, const char* name);

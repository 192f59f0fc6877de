// Standard complaints about malformed DVI files. Each prints its first line
// as a warning and then ends the run with the follow-up
// "(are you sure %s is a DVI file?)".
#pragma once

#include <cstdint>

struct Font;

[[noreturn]] void ComplainUndefinedFont(int32_t number);
[[noreturn]] void ComplainFontRedefined(int32_t number);
[[noreturn]] void ComplainUnexpected(const char* what);
[[noreturn]] void ComplainEndOfFile();
[[noreturn]] void ComplainMissing(const char* what);
[[noreturn]] void ComplainNoPostamble();
// The file is a DVI variant with this identification byte (3: pTeX's
// vertical DVI; 5 to 7: XeTeX's .xdv), named as such; ends the run.
[[noreturn]] void ComplainForeignDvi(int identification);
[[noreturn]] void ComplainMismatch(const char* what);
[[noreturn]] void ComplainUndefinedOpcode(int opcode);

// The DVI follow-up line on its own; ends the run.
[[noreturn]] void ComplainDviFollowUp();

// A character missing from a font: a warning, or (before any font
// selection, when the font has no path) fatal.
void ComplainNoChar(int32_t code, const Font* font);
